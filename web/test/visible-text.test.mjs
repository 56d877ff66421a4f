// Every text the page shows goes through the translations. This check reads
// the page's code and fails on a visible text written as a plain literal:
// a text, title, placeholder or aria-label given to an element, an option
// label, a toast. Names of products and vendors, symbols and units are
// allowed as they are; a text through t() / tr() / translateOr() is fine.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const src = path.join(web, 'src');

// Texts that read the same in every language.
const ALLOWED = new Set([
  'Claude', 'Claude Code', 'Codex', 'Gemini', 'Antigravity', 'Grok', 'OpenCode', 'Cursor', 'Cursor Agent', 'Copilot',
  'Ollama', 'Mistral', 'Qwen', 'DeepSeek', 'OpenAI', 'Anthropic', 'Google', 'GitHub', 'Quenkdesk', 'xterm.js',
  'OK', 'Esc', 'Enter', 'Tab', 'Ctrl+C', 'Ctrl+V', 'Shift', 'Alt', 'Ctrl', 'PID', 'CPU', 'RAM', 'API', 'CLI', 'URL',
  'Shell', 'Aa',
  // Cloud and developer tools a workspace profile keeps apart.
  'AWS', 'Azure', 'Google Cloud', 'Kubernetes', 'gcloud', 'kubectl', 'Terraform', 'Helm', 'Docker', 'Pulumi', 'Ansible',
]);

// Files that are tables of names (fonts, colour themes): shown as they are.
const NAME_TABLES = new Set(['settings/font-list.js', 'settings/presets.js']);

// A literal is visible text when, once placeholders ${…} and {…} are taken
// out, it still holds a word of two letters or more that is no allowed name
// and no unit.
const UNITS = /^(?:px|ms|s|m|h|d|k|M|B|KB|MB|GB|TB|kB|x|fps|tok|tokens?)$/;
// The literal without its ${…} parts (which may hold braces of their own).
function withoutInterpolations(raw) {
  let out = '';
  let depth = 0;
  for (let i = 0; i < raw.length; i += 1) {
    if (depth === 0 && raw[i] === '$' && raw[i + 1] === '{') { depth = 1; i += 1; out += ' '; continue; }
    if (depth > 0) {
      if (raw[i] === '{') depth += 1;
      else if (raw[i] === '}') depth -= 1;
      continue;
    }
    out += raw[i];
  }
  return out;
}

const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const NAMES_RE = new RegExp(`(?<!\\p{L})(?:${[...ALLOWED].sort((a, b) => b.length - a.length).map(escapeRe).join('|')})(?!\\p{L})`, 'gu');

function isVisibleText(raw) {
  const s = withoutInterpolations(raw).replace(/\{\w+\}/g, ' ').trim();
  if (!s || ALLOWED.has(s)) return false;
  // A translation key, a command or an identifier ("/mcp", "quenk-window-").
  if (/^[a-z][a-z0-9_]*\.[a-z0-9_.]+$/.test(s) || /^\/[\w./-]*$|^[a-z][\w]*-[\w-]*-$/.test(s)) return false;
  const rest = s.replace(NAMES_RE, ' ');
  const words = rest.match(/\p{L}{2,}/gu) || [];
  return words.some((w) => !UNITS.test(w));
}

// A literal handed to a sink that shows it. Each pattern's group 1 is the
// literal's body (its quote is group 0's first quote).
const STR = String.raw`'((?:[^'\\\n]|\\.)*)'|"((?:[^"\\\n]|\\.)*)"|` + '`((?:[^`\\\\]|\\\\.)*)`';
const SINKS = [
  // el(..., { text: '…', title: '…', placeholder: '…', 'aria-label': '…', label: '…' })
  new RegExp(String.raw`(?:^|[{,\s])(?:text|title|placeholder|label|['"]aria-label['"]|ariaLabel|confirmText|cancelText|message|heading)\s*:\s*(?:${STR})`, 'g'),
  // node.textContent = '…' (also innerText, title, placeholder, ariaLabel)
  new RegExp(String.raw`\.(?:textContent|innerText|title|placeholder|ariaLabel|label)\s*=\s*(?:${STR})`, 'g'),
  // setAttribute('title' | 'aria-label' | 'placeholder', '…')
  new RegExp(String.raw`setAttribute\(\s*['"](?:title|aria-label|placeholder|alt)['"]\s*,\s*(?:${STR})`, 'g'),
  // toast('…'), confirm('…') and the like, setText(node, '…'), option('value', '…')
  new RegExp(String.raw`\b(?:toast|showToast|notify|confirm|alert|prompt)\(\s*(?:${STR})`, 'g'),
  new RegExp(String.raw`\bsetText\(\s*[\w.\[\]]+\s*,\s*(?:${STR})`, 'g'),
  new RegExp(String.raw`\boption\(\s*(?:'[^']*'|"[^"]*"|[\w.]+)\s*,\s*(?:${STR})`, 'g'),
  // Text drawn on a canvas: ctx.fillText('…', x, y), strokeText, and a
  // drawing helper text(ctx, '…', x, y)
  new RegExp(String.raw`\b(?:fillText|strokeText)\(\s*(?:${STR})`, 'g'),
  new RegExp(String.raw`\btext\(\s*ctx\s*,\s*(?:${STR})`, 'g'),
  // A ternary or || between two texts, e.g. text: ok ? 'On' : 'Off'
  new RegExp(String.raw`(?:(?:text|title|placeholder)\s*:|setText\(\s*[\w.\[\]]+\s*,)\s*[^,\n{}]*?\?\s*(?:${STR})\s*:\s*(?:${STR})`, 'g'),
];

export function literalTexts(code) {
  const found = [];
  // Comments are no visible text.
  const body = code.replace(/\/\*[\s\S]*?\*\//g, (m) => m.replace(/[^\n]/g, ' ')).replace(/(^|[^:'"`\\])\/\/[^\n]*/g, '$1');
  const lines = body.split('\n');
  for (const re of SINKS) {
    for (const m of body.matchAll(re)) {
      const line = body.slice(0, m.index).split('\n').length;
      // A table row that names its text's translation key ({ key: 'ns.name', text: '…' }).
      if (/\b(?:key|\w+Key):\s*['"][a-z][a-z0-9_]*\.[a-z0-9_.]+['"]/.test(lines[line - 1] || '')) continue;
      for (const lit of m.slice(1)) {
        if (lit !== undefined && isVisibleText(lit)) found.push({ line, text: lit });
      }
    }
  }
  return found;
}

function sources(dir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...sources(p));
    else if (/\.m?js$/.test(e.name)) out.push(p);
  }
  return out;
}

test('the check finds literal visible texts and lets translated ones pass', () => {
  const cases = [
    ["el('button', { text: 'Close idle' })", ['Close idle']],
    ["el('span', { title: `Shells · ${n}` })", ['Shells · ${n}']],
    ["node.textContent = 'No usage yet';", ['No usage yet']],
    ["toast(`Image not attached: ${e}`)", ['Image not attached: ${e}']],
    ["setText(send, n ? `Send to ${n}` : 'Send')", ['Send to ${n}', 'Send']],
    ["option('tiles', 'Tiles')", ['Tiles']],
    ["b.setAttribute('aria-label', 'Remove image')", ['Remove image']],
    ["el('b', { text: ok ? 'On' : 'Off' })", ['On', 'Off']],
    ["el('button', { text: tr('grid.sort', 'Sort') })", []],
    ["toast(t('usage.none'))", []],
    ["el('span', { text: 'Claude' })", []],
    ["el('span', { text: '×', title: '' })", []],
    ["el('span', { text: `${pct}%` })", []],
    ["el('span', { text: `${n} ms` })", []],
    ["// toast('just a comment')", []],
    ["if (!window.confirm('Close 3 tabs?')) return;", ['Close 3 tabs?']],
    ["{ id: 'reset', key: 'settings.reset_section', text: 'Reset' },", []],
    ["el('span', { class: 'Swarm title' })", []],
    ["option('tiles', 'grid.view_tiles', 'Tiles')", []],
    ["el('code', { text: '/usage' })", []],
    ["el('span', { text: 'limit' })", ['limit']],
    ["el('b', { text: `${a} — ${say('k.x', 'x {w}', { w })}` })", []],
    ["ctx.fillText('WINNER?', x, y)", ['WINNER?']],
    ["ctx.strokeText(`Round ${n}`, x, y)", ['Round ${n}']],
    ["text(ctx, 'LIKE THIS?', w / 2, h / 2, { font })", ['LIKE THIS?']],
    ["ctx.fillText(tr('arena.x', 'WINNER?'), x, y)", []],
    ["text(ctx, '💀', 0, 0, { font })", []],
    ["ctx.fillText(`${c.score ?? '—'}/10`, x, y)", []],
    ["el('b', { text: `${a} at ${say('k.x', 'x {w}', { w })}` })", ['${a} at ${say(\'k.x\', \'x {w}\', { w })}']],
  ];
  for (const [code, want] of cases) {
    assert.deepEqual([...new Set(literalTexts(code).map((f) => f.text))], want, code);
  }
});

// Areas whose texts have not moved to the translations yet, with the number
// of literal texts each still has. The number may only go down: a new
// literal anywhere fails, and so does a file that has fewer than listed
// (lower its number, or drop it once it reaches 0).
const PENDING = {
  'settings/dialog.js': 5, // the Live Preview's sample terminal lines
  'tabs/actions.js': 1,
};

test('no visible text in the page code is a plain literal', () => {
  const files = sources(src);
  assert.ok(files.length > 20);
  const problems = [];
  for (const file of files) {
    const rel = path.relative(src, file).split(path.sep).join('/');
    if (NAME_TABLES.has(rel)) continue;
    const found = literalTexts(fs.readFileSync(file, 'utf8'));
    const budget = PENDING[rel] || 0;
    if (found.length > budget) {
      problems.push(`${rel}: ${found.length} literal text(s)${budget ? ` (at most ${budget})` : ''}:\n${found.map((f) => `    ${f.line}: ${f.text}`).join('\n')}`);
    } else if (found.length < budget) {
      problems.push(`${rel}: ${found.length} literal text(s), listed with ${budget}: lower its number`);
    }
  }
  assert.deepEqual(problems, []);
});
