// The page's spine in headless Chromium against the real sidecar: boot
// order, power scheduler, translations.
import test from 'node:test';
import assert from 'node:assert/strict';
import { shareSidecarAndBrowser } from './lib/harness.mjs';
import { quietContext, newPage } from './lib/spine-page.mjs';

const app = shareSidecarAndBrowser(test);

const BOOT_STEPS = ['globals', 'error-report', 'power', 'native-update-check', 'transport', 'window', 'panels', 'plugins', 'locale',
  'app', 'release-check', 'agents-busy', 'usage-tracking', 'memory-ui', 'onboarding', 'analytics', 'voice', 'forge'];

test('the page boots every step in order without page errors', async () => {
  const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1' } });
  const { page, errors } = await newPage(context);
  await page.goto(`${app.sc.origin}/`);
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready && document.documentElement.lang === 'en' && window.t('common.cancel') === 'Cancel');
  const boot = await page.evaluate(() => window.__quenkBoot);
  assert.deepEqual(boot.done, BOOT_STEPS);
  assert.deepEqual(boot.failed, []);
  const dom = await page.evaluate(() => ({
    bodyClass: document.body.className,
    ids: ['status-dot', 'status-text', 'tab-bar', 'tab-strip', 'terminal-container', 'toast', 'shorts-frame',
      'settings-modal', 'ai-panel', 'tb-menu', 'btn-shorts-mode'].filter((id) => !document.getElementById(id)),
    regions: ['.toolbar', '.tb-brand', '.tb-scroll', '.status', '.main'].filter((s) => !document.querySelector(s)),
    globals: ['showToast', 't', 'setLocale', 'getLocale', 'applyI18nToDom', 'setShortsMode', 'toggleShortsMode'].filter((g) => typeof window[g] !== 'function'),
    bundle: document.querySelector('script[type="module"]').getAttribute('src'),
  }));
  // No workspace profile chosen yet: every tool shows.
  assert.match(dom.bodyClass, /\bpersona-all\b/);
  assert.doesNotMatch(dom.bodyClass, /\bpersona-cloud\b/);
  assert.deepEqual(dom.ids, []);
  assert.deepEqual(dom.regions, []);
  assert.deepEqual(dom.globals, []);
  assert.match(dom.bundle, /^\/bundle\.js\?v=[0-9a-f]{12}$/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the power scheduler lists its jobs, follows lite mode and pauses while hidden', async () => {
  const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1', 'quenk-lite': '0' } });
  const { page, errors } = await newPage(context);
  await page.goto(`${app.sc.origin}/`);
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready);
  const info = await page.evaluate(() => window.__quenkPower.info());
  assert.equal(info.idleAfterMs, 60000);
  const names = info.jobs.map((j) => j.name);
  for (const n of ['version-check', 'agents-busy', 'cli-status']) assert.ok(names.includes(n), `${n} in ${names}`);
  const vc = info.jobs.find((j) => j.name === 'version-check');
  assert.deepEqual([vc.ms, vc.lite, vc.idle, vc.hidden], [21600000, 21600000, 64800000, null]);
  const cli = info.jobs.find((j) => j.name === 'cli-status');
  assert.deepEqual([cli.ms, cli.lite, cli.hidden], [300000, 900000, null]);

  const lite = await page.evaluate(() => {
    window.__quenkPower.setLite(true);
    const job = window.__quenkPower.info().jobs.find((j) => j.name === 'agents-busy');
    return { cls: document.documentElement.classList.contains('quenk-lite'), delay: job.delay, state: window.__quenkPower.state(), stored: localStorage.getItem('quenk-lite') };
  });
  assert.equal(lite.cls, true);
  assert.equal(lite.stored, '1');
  // No agent is shown as busy: the check rests (an agent's output wakes it).
  assert.equal(lite.delay, 30000);
  const anim = await page.evaluate(() => getComputedStyle(document.querySelector('.toast')).transitionDuration);
  assert.match(anim, /^0\.001s/);

  const hidden = await page.evaluate(() => {
    window.__quenkPower.interval(() => {}, 1000, { name: 'tasks-tick', lite: 5000, idle: 5000, hidden: 30000 });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
    return { attr: document.documentElement.dataset.power, jobs: window.__quenkPower.info().jobs.map((j) => [j.name, j.paused]) };
  });
  assert.equal(hidden.attr, 'hidden');
  for (const [name, paused] of hidden.jobs) assert.equal(paused, name !== 'tasks-tick', name);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a stored French choice turns the markup French on reload; live texts stay', async () => {
  const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1' } });
  const { page, errors } = await newPage(context);
  await page.goto(`${app.sc.origin}/`);
  await page.waitForFunction(() => window.getLocale && document.documentElement.lang === 'en' && window.t('common.cancel') === 'Cancel');
  const en = await page.evaluate(() => document.getElementById('btn-new-tab').title);
  assert.equal(en, 'New tab');
  await page.evaluate(() => localStorage.setItem('zq-locale', 'fr'));
  await page.reload();
  await page.waitForFunction(() => document.documentElement.lang === 'fr' && window.t('common.cancel') === 'Annuler');
  const fr = await page.evaluate(() => ({
    newTab: document.getElementById('btn-new-tab').title,
    tasks: document.getElementById('btn-toggle-tasks').getAttribute('aria-label'),
    ai: document.getElementById('ai-input').placeholder,
    heading: document.querySelector('#settings-modal h2').textContent,
    locale: window.getLocale(),
  }));
  assert.deepEqual(fr, {
    newTab: 'Nouvel onglet',
    tasks: 'Afficher ou masquer les tâches',
    ai: 'Posez votre question...',
    heading: 'Paramètres',
    locale: 'fr',
  });
  // A status written by live code is never turned back by a locale load.
  const status = await page.evaluate(async () => {
    const el = document.getElementById('status-text');
    el.textContent = 'Live status';
    await window.setLocale('en');
    return { text: el.textContent, lang: document.documentElement.lang, stored: localStorage.getItem('zq-locale') };
  });
  assert.notEqual(status.text, 'Connecting...');
  assert.notEqual(status.text, 'Connexion...');
  assert.equal(status.lang, 'en');
  assert.equal(status.stored, 'en');
  assert.deepEqual(errors, []);
  await context.close();
});
