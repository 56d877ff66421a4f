import test from 'node:test';
import assert from 'node:assert/strict';
import { createI18n, pickStartLocale, interpolate } from '../src/core/i18n.js';
import { createStorage } from './helpers/fake-env.mjs';

test('the start locale: stored choice, else browser language, else English', () => {
  const cases = [
    [null, 'fr-CA', 'fr'],
    [null, 'de-DE', 'en'],
    [null, 'FR', 'fr'],
    [null, undefined, 'en'],
    ['fr', 'en-US', 'fr'],
    ['en', 'fr-FR', 'en'],
    ['xx', 'fr-BE', 'fr'],
    ['xx', 'de', 'en'],
  ];
  for (const [stored, lang, want] of cases) assert.equal(pickStartLocale(stored, lang), want, `${stored} ${lang}`);
});

test('placeholders are replaced by their values, or by nothing', () => {
  const cases = [
    ['{vendor} usage spike', { vendor: 'Codex' }, 'Codex usage spike'],
    ['{in} in / {out} out', { in: 12, out: 0 }, '12 in / 0 out'],
    ['{vendor} usage spike', {}, ' usage spike'],
    ['{a}{b}', { a: null, b: undefined }, ''],
    ['{vendor} usage spike', undefined, '{vendor} usage spike'],
    ['{vendor} usage spike', 'text', '{vendor} usage spike'],
    ['{not a word}', {}, '{not a word}'],
  ];
  for (const [text, vars, want] of cases) assert.equal(interpolate(text, vars), want, text);
});

function fakeFetch(files, log = []) {
  return async (url) => {
    log.push(url);
    const f = files[url];
    if (f === undefined) return { ok: false, status: 404, json: async () => ({}) };
    if (f instanceof Error) throw f;
    if (typeof f === 'function') return f();
    return { ok: true, status: 200, json: async () => (typeof f === 'string' ? JSON.parse(f) : f) };
  };
}

const EN = { _meta: { code: 'en' }, 'common.cancel': 'Cancel', 'spike.alert_generic': '{vendor} usage spike' };
const FR = { _meta: { code: 'fr' }, 'common.cancel': 'Annuler', 'spike.alert_generic': '{vendor} pic d\'utilisation' };

test('t: dictionary text, else the key itself', async () => {
  const i = createI18n({ fetch: fakeFetch({ '/locales/en.json': EN }) });
  assert.equal(i.t('common.cancel'), 'common.cancel');
  await i.load('en');
  const cases = [
    ['common.cancel', undefined, 'Cancel'],
    ['common.missing', undefined, 'common.missing'],
    ['spike.alert_generic', { vendor: 'Claude' }, 'Claude usage spike'],
    ['spike.alert_generic', {}, ' usage spike'],
    ['_meta', undefined, '_meta'],
  ];
  for (const [k, vars, want] of cases) assert.equal(i.t(k, vars), want, k);
});

test('setLocale stores only supported codes; failures keep the previous dictionary', async () => {
  const storage = createStorage();
  const log = [];
  const i = createI18n({ storage, fetch: fakeFetch({ '/locales/en.json': EN, '/locales/fr.json': FR }, log) });
  await i.setLocale('fr');
  assert.equal(i.getLocale(), 'fr');
  assert.equal(storage.getItem('zq-locale'), 'fr');
  assert.equal(i.t('common.cancel'), 'Annuler');
  await i.setLocale('de');
  assert.equal(storage.getItem('zq-locale'), 'fr');
  assert.equal(i.getLocale(), 'fr');
  assert.deepEqual(log, ['/locales/fr.json']);

  const broken = createI18n({ storage: createStorage(), fetch: fakeFetch({ '/locales/en.json': EN, '/locales/fr.json': '{"bad json' }) });
  await broken.load('en');
  await broken.load('fr');
  assert.equal(broken.t('common.cancel'), 'Cancel');
  const offline = createI18n({ fetch: fakeFetch({ '/locales/en.json': new Error('offline') }) });
  await offline.load('en');
  assert.equal(offline.t('common.cancel'), 'common.cancel');
  const unsupported = createI18n({ fetch: fakeFetch({ '/locales/en.json': EN }) });
  assert.equal(await unsupported.load('xx'), 'en');
  assert.equal(unsupported.t('common.cancel'), 'Cancel');
});

test('a slow earlier load never replaces a later choice', async () => {
  let release;
  const slowEn = () => new Promise((r) => { release = () => r({ ok: true, json: async () => EN }); });
  const i = createI18n({ fetch: fakeFetch({ '/locales/en.json': slowEn, '/locales/fr.json': FR }) });
  const first = i.load('en');
  await i.load('fr');
  release();
  await first;
  assert.equal(i.getLocale(), 'fr');
  assert.equal(i.t('common.cancel'), 'Annuler');
});

test('the start load uses the stored code', async () => {
  const log = [];
  const i = createI18n({ storage: createStorage({ 'zq-locale': 'fr' }), language: 'en-US', fetch: fakeFetch({ '/locales/fr.json': FR }, log) });
  await i.loadStart();
  assert.deepEqual(log, ['/locales/fr.json']);
  assert.equal(i.getLocale(), 'fr');
});
