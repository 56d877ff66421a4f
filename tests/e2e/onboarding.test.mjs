// First run and provider keys in headless Chromium against the real
// sidecar: nothing opens by itself; on a first-launch storage the chooser
// opens when asked for and, once answered, stays closed unless forced; choosing
// a card stores the profile and tells the page; the icon tour walks the
// buttons on the page; an OpenAI key saved in the settings reaches the
// sidecar's key store (its file here: no Secret Service runs) and nowhere
// in the page, which shows only the masked form.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { shareSidecarAndBrowser, waitFor, waitShellPrompt } from './lib/harness.mjs';
import { quietContext, newPage } from './lib/spine-page.mjs';

// No session bus: the key store falls back to its file.
const app = shareSidecarAndBrowser(test, { env: { DBUS_SESSION_BUS_ADDRESS: '' } });

async function openApp({ firstRun = false, storage = {} } = {}) {
  const context = firstRun
    ? await app.browser.newContext({ viewport: { width: 1400, height: 900 } })
    : await quietContext(app.browser, { storage: { 'zq-splash-seen': '1', ...storage } });
  if (firstRun) await context.addInitScript(() => { try { localStorage.setItem('zq-splash-seen', '1'); } catch { /* no storage */ } });
  const { page, errors } = await newPage(context);
  await page.goto(`${app.sc.origin}/`);
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready, null, { timeout: 20000 });
  return { context, page, errors };
}

const chooserShown = (page) => page.evaluate(() => !!document.getElementById('quenk-profile-chooser'));
const storageDump = (page) => page.evaluate(() => {
  const all = {};
  for (const s of [localStorage, sessionStorage]) for (let i = 0; i < s.length; i += 1) all[s.key(i)] = s.getItem(s.key(i));
  return JSON.stringify(all);
});

test('a first-launch storage opens nothing by itself; the chooser asked for, skipped, stores "all" and is not shown again unless forced', async () => {
  const { context, page, errors } = await openApp({ firstRun: true });
  await waitShellPrompt(page);
  assert.equal(await chooserShown(page), false, 'nothing opens by itself');
  await page.evaluate(() => window.__quenkProfileOnboarding());
  await page.waitForSelector('#quenk-profile-chooser .qo-chooser');
  const shown = await page.evaluate(() => ({
    kicker: document.querySelector('.qo-chooser-kicker').textContent,
    heading: document.querySelector('.qo-chooser-heading').textContent,
    cards: [...document.querySelectorAll('.qo-profile-card')].map((c) => c.dataset.profile),
    titles: [...document.querySelectorAll('.qo-profile-title')].map((c) => c.textContent),
    focused: document.activeElement && document.activeElement.dataset.profile,
    buttons: [...document.querySelectorAll('.qo-chooser-actions button')].map((b) => b.textContent),
  }));
  assert.deepEqual(shown, {
    kicker: 'First launch setup',
    heading: 'Choose the Quenkdesk cockpit you want',
    cards: ['cloud', 'mobile', 'ai-engineer', 'web', 'all'],
    titles: ['Cloud user', 'Mobile development', 'AI engineer', 'Web development', 'All tools'],
    focused: 'cloud',
    buttons: ['Replay icon tour', 'Skip and show all'],
  });
  await page.evaluate(() => {
    window.__profileEvents = [];
    window.addEventListener('quenk:profile-change', (e) => window.__profileEvents.push(e.detail));
  });
  await page.click('text=Skip and show all');
  assert.equal(await chooserShown(page), false);
  assert.deepEqual(await page.evaluate(() => ({
    profile: localStorage.getItem('quenk_user_profile_v1'),
    answered: localStorage.getItem('quenk_profile_onboarded_v1'),
    events: window.__profileEvents,
  })), { profile: 'all', answered: '1', events: [{ profile: 'all' }] });

  // Answered: asking again without forcing shows nothing, also after a reload.
  for (let i = 0; i < 2; i += 1) {
    await page.reload();
    await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready, null, { timeout: 20000 });
    await page.evaluate(() => window.__quenkProfileOnboarding());
    assert.equal(await chooserShown(page), false);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('on a first launch the terminal behind the chooser gets the keys once a click outside the dialog closes it', async () => {
  const { context, page, errors } = await openApp({ firstRun: true });
  await waitShellPrompt(page);
  await page.evaluate(() => window.__quenkProfileOnboarding());
  await page.waitForSelector('#quenk-profile-chooser .qo-chooser');
  // The terminal attached behind the dialog; the keys stay in the dialog.
  assert.equal(await page.evaluate(() => !!document.activeElement.closest('#quenk-profile-chooser')), true);
  await page.mouse.click(700, 880);
  assert.equal(await chooserShown(page), false);
  assert.equal(await page.evaluate(() => localStorage.getItem('quenk_user_profile_v1')), 'all');
  await page.keyboard.type('echo chooser-$((6*7))');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__quenkTerm.bufferLines().some((l) => l.trim() === 'chooser-42'), null, { timeout: 15000 });
  assert.deepEqual(errors, []);
  await context.close();
});

test('the chooser opened again picks a card, focuses the stored one, and Escape keeps the stored profile', async () => {
  const { context, page, errors } = await openApp({ storage: { quenk_user_profile_v1: 'vibe-mobile', quenk_profile_onboarded_v1: '1' } });
  assert.equal(await chooserShown(page), false);
  await page.evaluate(() => {
    window.__profileEvents = [];
    window.addEventListener('quenk:profile-change', (e) => window.__profileEvents.push(e.detail));
    window.__quenkProfileOnboarding({ forceReplay: true });
  });
  await page.waitForSelector('.qo-profile-card');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.profile), 'mobile');
  await page.keyboard.press('Escape');
  assert.equal(await chooserShown(page), false);
  await page.evaluate(() => window.__quenkProfileOnboarding({ forceReplay: true }));
  await page.click('.qo-profile-card[data-profile="ai-engineer"]');
  assert.deepEqual(await page.evaluate(() => ({
    profile: localStorage.getItem('quenk_user_profile_v1'), events: window.__profileEvents,
  })), { profile: 'ai-engineer', events: [{ profile: 'mobile' }, { profile: 'ai-engineer' }] });
  assert.equal(await page.evaluate(() => window.__profileEvents.length), 2);
  // Without forceReplay an answered chooser stays closed.
  assert.equal(await page.evaluate(() => window.__quenkProfileOnboarding()), false);
  // "Replay icon tour" keeps the stored profile and starts the tour even
  // when it was done before.
  await page.evaluate(() => { localStorage.setItem('quenk_onboarded_v1', '1'); window.__quenkProfileOnboarding({ forceReplay: true }); });
  await page.click('text=Replay icon tour');
  await page.waitForSelector('#quenk-tour-card .qo-tour-title');
  assert.equal(await chooserShown(page), false);
  assert.equal(await page.textContent('#quenk-tour-card .qo-tour-title'), 'Welcome to Quenkdesk');
  assert.equal(await page.evaluate(() => localStorage.getItem('quenk_user_profile_v1')), 'ai-engineer');
  await page.click('#quenk-tour-backdrop', { position: { x: 5, y: 5 } });
  assert.equal(await page.evaluate(() => !!document.getElementById('quenk-tour-card')), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the icon tour walks the buttons on the page in order, skips a vanished one and ends marked done', async () => {
  const { context, page, errors } = await openApp();
  await page.evaluate(() => window.__quenkTourReset());
  assert.equal(await page.evaluate(() => window.__quenkTour()), true);
  const card = () => page.evaluate(() => {
    const c = document.getElementById('quenk-tour-card');
    return c && {
      count: c.querySelector('.qo-tour-count').textContent,
      title: c.querySelector('.qo-tour-title').textContent,
      buttons: [...c.querySelectorAll('button')].map((b) => b.textContent),
    };
  });
  const first = await card();
  const n = Number(/of (\d+)/.exec(first.count)[1]);
  assert.deepEqual(first, { count: `Step 1 of ${n}`, title: 'Welcome to Quenkdesk', buttons: ['Skip tour', 'Next'] });
  const titles = [first.title];
  // The steps are the buttons laid out on this page, in the tour's order.
  const expected = await page.evaluate(() => [
    ['#btn-new-tab', 'New tab'], ['#btn-toggle-tasks', 'Tasks panel'], ['#btn-paste-image', 'Paste image'],
    ['#btn-screenshot', 'Screenshot'], ['#btn-record-session', 'Record session'], ['#btn-voice', 'Voice input'],
    ['#btn-swarm', 'Grid view'], ['#btn-swarm-room', 'SwarmRoom'], ['#btn-quenk-arena', 'Arena (Battle mode)'],
    ['#btn-model-radar', 'Model Radar'], ['#btn-inline-media', 'Inline media'], ['#btn-toggle-panel', 'Media panel'],
    ['#btn-ai', 'AI Assistant (Ctrl+K)'], ['#btn-forge', 'Forge'], ['#btn-cli-updates', 'CLI updates'], ['#btn-theme', 'Theme'],
    ['#btn-settings', 'Settings'],
  ].filter(([sel]) => { const e = document.querySelector(sel); return e && e.getClientRects().length; }).map(([, title]) => title));
  assert.equal(n, expected.length + 1);
  // The spotlight sits on the button with 6 px around it.
  await page.keyboard.press('ArrowRight');
  const spot = await page.evaluate(() => {
    const s = document.querySelector('.qo-tour-spotlight').getBoundingClientRect();
    const b = document.getElementById('btn-new-tab').getBoundingClientRect();
    return [s.left - b.left, s.top - b.top, s.width - b.width, s.height - b.height].map(Math.round);
  });
  assert.deepEqual(spot, [-6, -6, 12, 12]);
  titles.push((await card()).title);
  await page.keyboard.press('ArrowLeft');
  assert.equal((await card()).title, 'Welcome to Quenkdesk');
  await page.keyboard.press('Enter');
  // A button that leaves the page before its turn is skipped.
  const gone = expected.length > 2 ? expected[1] : null;
  if (gone) await page.evaluate(() => { document.getElementById('btn-toggle-tasks').hidden = true; });
  for (;;) {
    const c = await card();
    if (!c) break;
    if (titles[titles.length - 1] !== c.title) titles.push(c.title);
    if (c.title === expected[expected.length - 1]) assert.deepEqual(c.buttons, ['Skip tour', 'Back', 'Done']);
    await page.click('.qo-tour-next');
  }
  assert.deepEqual(titles, ['Welcome to Quenkdesk', ...expected.filter((x) => x !== gone)]);
  assert.deepEqual(await page.evaluate(() => ({
    done: localStorage.getItem('quenk_onboarded_v1'),
    left: document.querySelectorAll('.qo-tour-backdrop, .qo-tour-spotlight, .qo-tour-card').length,
  })), { done: '1', left: 0 });
  // Done once: not again unless forced; Escape ends a forced replay.
  assert.equal(await page.evaluate(() => window.__quenkTour()), false);
  assert.equal(await page.evaluate(() => window.__quenkTour({ forceReplay: true })), true);
  await page.keyboard.press('Escape');
  assert.equal(await card(), null);
  assert.deepEqual(errors, []);
  await context.close();
});

test('with no button on the page the tour is one centred card that Enter finishes', async () => {
  const { context, page, errors } = await openApp();
  await page.evaluate(() => {
    document.querySelector('header.toolbar').remove();
    for (const b of document.querySelectorAll('[id^="btn-"]')) b.remove();
    window.__quenkTourReset();
    window.__quenkTour();
  });
  const c = await page.evaluate(() => {
    const card = document.getElementById('quenk-tour-card');
    const r = card.getBoundingClientRect();
    return {
      count: card.querySelector('.qo-tour-count').textContent,
      buttons: [...card.querySelectorAll('button')].map((b) => b.textContent),
      spot: !document.querySelector('.qo-tour-spotlight').hidden,
      centre: [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)],
    };
  });
  assert.deepEqual(c, { count: 'Step 1 of 1', buttons: ['Skip tour', 'Done'], spot: false, centre: [700, 450] });
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => [!!document.getElementById('quenk-tour-card'), localStorage.getItem('quenk_onboarded_v1')]), [false, '1']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('an OpenAI key saved in the settings goes to the key store; the page keeps only the masked form', async () => {
  const key = `sk-proj-e2e${Date.now().toString(36)}Qx7LmN2pR5tV`;
  const { context, page, errors } = await openApp();
  await page.click('#btn-settings');
  await page.waitForSelector('#settings-modal.open');
  const banner = await waitFor(() => page.evaluate(() => {
    const b = document.getElementById('secrets-storage-banner');
    return b && !b.hidden && b.textContent;
  }), 'the key store banner');
  assert.equal(banner, '⚠ Local file · ~/.quenk/secrets.json · no Secret Service on the session bus · falling back to plaintext file (readable only by you)');
  await waitFor(() => page.evaluate(() => document.getElementById('openai-key-status').textContent), 'the OpenAI status line', 15000,
    { done: (s) => s === 'no key saved' });

  // An empty save asks for a key and sends nothing.
  await page.click('#btn-openai-save');
  await waitFor(() => page.evaluate(() => document.getElementById('toast').textContent), 'the empty-save toast', 5000,
    { done: (s) => s === 'Paste an OpenAI API key first' });

  await page.fill('#set-openai-key', key);
  await page.click('#btn-openai-save');
  await waitFor(() => page.evaluate(() => document.getElementById('toast').textContent), 'the saved toast', 5000,
    { done: (s) => s === 'OpenAI key saved' });
  const masked = `sk-…${key.slice(-4)}`;
  const line = await waitFor(() => page.evaluate(() => ({
    text: document.getElementById('openai-key-status').textContent,
    code: (document.querySelector('#openai-key-status code') || {}).textContent,
    input: document.getElementById('set-openai-key').value,
  })), 'the saved status', 15000, { done: (s) => s.code === masked });
  assert.deepEqual(line, { text: `saved${masked}`, code: masked, input: '' });

  // The key is in the store's file (0600) and nowhere in the page.
  const file = path.join(app.sc.home, '.quenk', 'secrets.json');
  assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).services.openai, key);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.ok(!(await storageDump(page)).includes(key), 'the key is in page storage');
  assert.ok(!(await page.content()).includes(key), 'the key is in the page');
  const cookies = await context.cookies();
  assert.ok(!JSON.stringify(cookies).includes(key));
  assert.ok(!app.sc.logs().includes(key), 'the key is in the sidecar output');

  // A reload shows the saved status from the store.
  await page.reload();
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready, null, { timeout: 20000 });
  await waitFor(() => page.evaluate(() => (document.querySelector('#openai-key-status code') || {}).textContent), 'the status after reload', 15000,
    { done: (s) => s === masked });

  // Clear removes it from the store.
  await page.click('#btn-settings');
  await page.click('#btn-openai-clear');
  await waitFor(() => page.evaluate(() => document.getElementById('openai-key-status').textContent), 'the cleared status', 15000,
    { done: (s) => s === 'no key saved' });
  assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).services.openai, undefined);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a key the store refuses shows "Save failed" and stays in the input', async () => {
  const { context, page, errors } = await openApp();
  await page.route('**/api/secrets/set', (route) => route.fulfill({ status: 503, contentType: 'application/json', body: '{"ok":false}' }));
  await page.click('#btn-settings');
  await page.fill('#set-gemini-key', 'AIza-refused-0123456789');
  await page.click('#btn-gemini-save');
  await waitFor(() => page.evaluate(() => document.getElementById('toast').textContent), 'the failure toast', 5000,
    { done: (s) => s === 'Save failed' });
  assert.equal(await page.inputValue('#set-gemini-key'), 'AIza-refused-0123456789');
  assert.deepEqual(errors, []);
  await context.close();
});
