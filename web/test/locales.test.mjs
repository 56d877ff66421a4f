// Every shipped locale file must carry exactly the keys of the English one,
// with the same placeholders, so a feature's text never falls back to its
// raw key in one language.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const dir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'locales');
const files = fs.readdirSync(dir).filter((f) => f.endsWith('.json')).sort();
const load = (f) => JSON.parse(fs.readFileSync(path.join(dir, f), 'utf8'));
const placeholders = (s) => [...new Set([...String(s).matchAll(/\{(\w+)\}/g)].map((m) => m[1]))].sort();
const META = { 'en.json': { name: 'English', code: 'en', version: 1 }, 'fr.json': { name: 'Français', code: 'fr', version: 1 } };

test('the shipped locales are English and French', () => {
  assert.deepEqual(files, ['en.json', 'fr.json']);
});

test('every locale has the same keys and placeholders as English', () => {
  const en = load('en.json');
  const enKeys = Object.keys(en).filter((k) => k !== '_meta').sort();
  assert.ok(enKeys.length >= 238, `only ${enKeys.length} keys`);
  for (const f of files) {
    const d = load(f);
    assert.deepEqual(d._meta, META[f], `${f} _meta`);
    const keys = Object.keys(d).filter((k) => k !== '_meta').sort();
    assert.deepEqual(keys.filter((k) => !(k in en)), [], `${f}: keys missing in en.json`);
    assert.deepEqual(enKeys.filter((k) => !(k in d)), [], `${f}: keys missing`);
    for (const k of keys) {
      assert.equal(typeof d[k], 'string', `${f} ${k}`);
      assert.ok(d[k].trim().length > 0, `${f} ${k} is empty`);
      assert.match(k, /^[a-z][a-z0-9_]*\.[a-z0-9_.-]+$/i, `${f} ${k}: namespace.name`);
      assert.deepEqual(placeholders(d[k]), placeholders(en[k]), `${f} ${k}: placeholders`);
    }
  }
});

test('the placeholder texts keep their exact wording', () => {
  const en = load('en.json');
  const fr = load('fr.json');
  const cases = [
    ['onb.step2_create', 'Click {section} → Create → copy the key.', 'Cliquez sur {section} → Créer → copiez la clé.'],
    ['secrets.banner_file', '⚠ {name} · {location} · {note}', '⚠ {name} · {location} · {note}'],
    ['spike.alert_burst', '{vendor} burned 25%+ of daily quota in one turn', '{vendor} a brûlé 25 %+ du quota quotidien en un tour'],
    ['common.tokens_in_out', '{in} in / {out} out', '{in} en / {out} sortie'],
  ];
  for (const [k, e, f] of cases) {
    assert.equal(en[k], e, k);
    assert.equal(fr[k], f, k);
  }
});

// Every key that the markup or the page code asks for exists in every
// locale file, so no visible text shows its raw key in one language.
test('every key the markup and the page code use exists in both locale files', () => {
  const web = path.resolve(dir, '..');
  const en = load('en.json');
  const namespaces = new Set(Object.keys(en).filter((k) => k !== '_meta').map((k) => k.split('.')[0]));
  const used = new Map(); // key -> first place
  const note = (key, where) => { if (!used.has(key)) used.set(key, where); };

  const markup = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
  for (const m of markup.matchAll(/data-i18n(?:-placeholder)?="([^"]+)"/g)) note(m[1].trim(), 'index.html');
  for (const m of markup.matchAll(/data-i18n-attr="([^"]+)"/g)) {
    for (const part of m[1].split(';')) if (part.includes(':')) note(part.slice(part.indexOf(':') + 1).trim(), 'index.html');
  }

  const sources = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (/\.m?js$/.test(e.name)) sources.push(p);
    }
  };
  walk(path.join(web, 'src'));
  assert.ok(sources.length > 20);
  // Any quoted "namespace.name" of a known namespace: calls of t/tr, keys in
  // tables, data-i18n attributes that code sets.
  const literal = /['"`](?:title:|placeholder:|aria-label:)?([a-z][a-z0-9_]*\.[a-z0-9_]+)['"`]/g;
  for (const file of sources) {
    const text = fs.readFileSync(file, 'utf8');
    for (const m of text.matchAll(literal)) {
      if (namespaces.has(m[1].split('.')[0])) note(m[1], path.relative(web, file));
    }
    for (const m of text.matchAll(/i18n(?:Attr|Placeholder)?:\s*'([^']+)'/g)) {
      for (const part of m[1].split(';')) note(part.includes(':') ? part.slice(part.indexOf(':') + 1).trim() : part.trim(), path.relative(web, file));
    }
  }
  assert.ok(used.size > 100, `only ${used.size} keys found in use`);
  for (const f of files) {
    const d = load(f);
    const missing = [...used].filter(([k]) => !(k in d)).map(([k, where]) => `${k} (${where})`);
    assert.deepEqual(missing, [], `${f}: keys in use but missing`);
  }
});

test('off a Mac every locale names the platform\'s keys and no Mac app', async () => {
  const { createI18n, platformKeys } = await import('../src/core/i18n.js');
  const cases = [
    ['AI Assistant (⌘K)', 'AI Assistant (Ctrl+K)'],
    ['Show tabs (⌘⇧H)', 'Show tabs (Ctrl+Shift+H)'],
    ['Search across all tabs… (⇧⌘F)', 'Search across all tabs… (Ctrl+Shift+F)'],
    ['Click for options · ⌘-click to {verb}', 'Click for options · Ctrl-click to {verb}'],
    ['⌘-clic : {target}', 'Ctrl-clic : {target}'],
    ['↑↓ · ↵ jump · ⌘⌫ close · ⌘↵ reveal · esc', '↑↓ · ↵ jump · Ctrl+Backspace close · Ctrl+Enter reveal · esc'],
    ['Enter sends, ⇧Enter new line', 'Enter sends, Shift+Enter new line'],
    ['no keys here ↵', 'no keys here ↵'],
  ];
  for (const [mac, linux] of cases) {
    assert.equal(platformKeys(mac, false), linux);
    assert.equal(platformKeys(mac, true), mac);
  }
  for (const f of files) {
    const d = load(f);
    const i18n = createI18n({ mac: false, fetch: async () => ({ ok: true, json: async () => d }) });
    await i18n.load(f.replace('.json', ''));
    for (const k of Object.keys(d).filter((key) => key !== '_meta')) {
      const text = i18n.t(k);
      assert.doesNotMatch(text, /[⌘⌥⌃⇧]|Finder/, `${f} ${k}: ${text}`);
    }
    const onMac = createI18n({ mac: true, fetch: async () => ({ ok: true, json: async () => d }) });
    await onMac.load(f.replace('.json', ''));
    assert.match(onMac.t('tabs.show_tabs_title'), /⌘⇧H/);
  }
});
