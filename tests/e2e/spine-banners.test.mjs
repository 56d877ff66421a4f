// The page's first-run splash, toast, release-feed banner, chip fallback and
// shorts mode, in headless Chromium against the real sidecar. Time is moved
// with Playwright's clock; the release feed is intercepted.
import test from 'node:test';
import assert from 'node:assert/strict';
import { shareSidecarAndBrowser } from './lib/harness.mjs';
import { quietContext, newPage, jsonReply } from './lib/spine-page.mjs';

const FEED = 'https://quenkdesk.dev/releases/latest.json';
const PREFIX = 'https://github.com/quenkdesk/quenkdesk/releases/';
const SITE = 'https://quenkdesk.dev/';

const app = shareSidecarAndBrowser(test);

// A fake clock that moves only when the test moves it (runFor): time that
// passes between two steps on a busy machine fires no timer of the page.
async function installPausedClock(page) {
  const start = Date.now();
  await page.clock.install({ time: start });
  await page.clock.pauseAt(start + 60_000);
}

// Opens the page with a fake clock, a fixed sidecar version and a feed reply
// that the test may change between loads (feed.reply).
async function openWithFeed(context, feed, current = '1.9.9') {
  const { page, errors } = await newPage(context);
  await page.clock.install();
  await page.route('**/api/sidecar/hello', (route) => route.fulfill(jsonReply({ ok: true, version: current })));
  await page.route(FEED, (route) => route.fulfill(feed.reply));
  await page.goto(`${app.sc.origin}/`);
  await page.waitForFunction(() => document.readyState === 'complete' && window.__quenkBoot && window.__quenkBoot.ready);
  return { page, errors };
}

async function bannerAfterLoad(page) {
  await page.clock.runFor(8100);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  await page.clock.runFor(100);
  return page.evaluate(() => {
    const b = document.getElementById('quenk-update-banner');
    if (!b) return null;
    const a = b.querySelector('a');
    return { text: b.textContent, href: a.href, target: a.target, rel: a.rel, bold: b.querySelector('b').textContent };
  });
}

const FEED_CASES = [
  ['newer tag with a release link', jsonReply({ version: 'v2.0.0', url: `${PREFIX}tag/v2.0.0`, notes: 'x' }), '2.0.0', `${PREFIX}tag/v2.0.0`],
  ['link outside the release host', jsonReply({ version: '2.1.0', url: 'https://elsewhere.invalid/q.tgz' }), '2.1.0', SITE],
  ['two-part version', jsonReply({ version: '2.0' }), null],
  ['same version', jsonReply({ version: '1.9.9' }), null],
  ['older version', jsonReply({ version: 'v1.2.0' }), null],
  ['server error', jsonReply({ version: '3.0.0' }, 500), null],
  ['malformed JSON', jsonReply('{"version": "3.0'), null],
];

test('the release banner appears only for a newer, well-formed feed version', async () => {
  for (const [label, reply, tag, href] of FEED_CASES) {
    const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1' } });
    const { page, errors } = await openWithFeed(context, { reply });
    const banner = await bannerAfterLoad(page);
    if (tag === null) {
      assert.equal(banner, null, label);
    } else {
      assert.ok(banner, label);
      assert.equal(banner.bold, `Quenkdesk ${tag}`, label);
      assert.match(banner.text, /is available \(you have 1\.9\.9\)/, label);
      assert.equal(banner.href, href, label);
      assert.equal(banner.target, '_blank');
      assert.match(banner.rel, /noopener/);
    }
    assert.deepEqual(errors, [], label);
    await context.close();
  }
});

test('a dismissed release stays dismissed until a newer one is published', async () => {
  const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1' } });
  const feed = { reply: jsonReply({ version: 'v2.0.0' }) };
  let { page } = await openWithFeed(context, feed);
  assert.ok(await bannerAfterLoad(page));
  await page.click('#quenk-update-banner button[aria-label="Dismiss"]');
  assert.equal(await page.evaluate(() => document.getElementById('quenk-update-banner')), null);
  assert.equal(await page.evaluate(() => localStorage.getItem('quenk-update-dismissed-version')), '2.0.0');
  await page.close();

  ({ page } = await openWithFeed(context, feed));
  assert.equal(await bannerAfterLoad(page), null);
  await page.close();

  feed.reply = jsonReply({ version: 'v2.0.1' });
  ({ page } = await openWithFeed(context, feed));
  const again = await bannerAfterLoad(page);
  assert.equal(again && again.bold, 'Quenkdesk 2.0.1');
  await context.close();
});

test('the splash shows on the first run only and loads the player only then', async () => {
  const context = await quietContext(app.browser);
  const { page, errors } = await newPage(context);
  const players = [];
  page.on('request', (r) => { if (r.url().includes('lottie.min.js') || r.url().includes('splash.json')) players.push(r.url()); });
  await installPausedClock(page);
  await page.goto(`${app.sc.origin}/`);
  assert.equal(await page.evaluate(() => !!document.getElementById('splash')), true);
  assert.equal(await page.evaluate(() => localStorage.getItem('zq-splash-seen')), '1');
  await page.clock.runFor(3600);
  await page.waitForFunction(() => !document.getElementById('splash'));
  assert.ok(players.some((u) => u.endsWith('/lottie.min.js')), players.join());
  players.length = 0;
  await page.reload();
  assert.equal(await page.evaluate(() => !!document.getElementById('splash')), false);
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready);
  assert.deepEqual(players, []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('toasts: a later toast replaces the text, the earliest timer hides it', async () => {
  const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1' } });
  const { page } = await newPage(context);
  await installPausedClock(page);
  await page.goto(`${app.sc.origin}/`);
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready);
  const state = () => page.evaluate(() => {
    const el = document.getElementById('toast');
    return [el.textContent, el.classList.contains('show')];
  });
  await page.evaluate(() => window.showToast('first'));
  assert.deepEqual(await state(), ['first', true]);
  await page.clock.runFor(2000);
  await page.evaluate(() => window.showToast('second <b>not markup</b>'));
  assert.deepEqual(await state(), ['second <b>not markup</b>', true]);
  assert.equal(await page.evaluate(() => document.querySelector('#toast b')), null);
  await page.clock.runFor(501);
  assert.deepEqual(await state(), ['second <b>not markup</b>', false]);
  await page.evaluate(() => window.showToast('short', 300));
  await page.clock.runFor(301);
  assert.deepEqual(await state(), ['short', false]);
  await context.close();
});

test('placeholder usage chips fill the status area when no tracker mounted any', async () => {
  // Both trackers switched off: neither mounts a chip.
  const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1', 'zq-usage-claude-enabled': '0', 'zq-usage-codex-enabled': '0' } });
  const { page } = await newPage(context);
  await page.clock.install();
  await page.goto(`${app.sc.origin}/`);
  await page.waitForFunction(() => document.readyState === 'complete');
  await page.clock.runFor(1600);
  const chips = await page.evaluate(() => Array.from(document.querySelectorAll('.toolbar .status .cu-chip')).map((c) => [c.id, c.dataset.provider, c.title]));
  assert.deepEqual(chips.slice(0, 3).map((c) => c[0]), ['cu-chip-claude', 'cu-chip-codex', 'cu-chip-gemini']);
  if (await page.evaluate(() => !!document.querySelector('.cu-chip.loading'))) {
    assert.deepEqual(chips[0], ['cu-chip-claude', 'claude', 'Claude usage (community)']);
    assert.deepEqual(chips[2], ['cu-chip-gemini', 'gemini', 'Antigravity usage (community)']);
  }
  await context.close();
});

test('shorts mode moves the page into the phone frame and back, and survives a reload', async () => {
  const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1' } });
  const { page, errors } = await newPage(context);
  await page.goto(`${app.sc.origin}/`);
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready);
  const layout = () => page.evaluate(() => Array.from(document.body.children).map((e) => e.id || e.className).filter((x) => typeof x === 'string' && x).join(' | '));
  const before = await layout();
  await page.click('#btn-shorts-mode');
  await page.waitForFunction(() => document.getElementById('shorts-app-root') && document.getElementById('shorts-app-root').children.length === 3);
  const inside = await page.evaluate(() => ({
    kids: Array.from(document.getElementById('shorts-app-root').children).map((e) => e.id || e.className),
    body: document.body.classList.contains('shorts-mode'),
    pressed: document.getElementById('btn-shorts-mode').getAttribute('aria-pressed'),
    stored: localStorage.getItem('quenk-shorts-mode'),
    size: [document.getElementById('shorts-app-root').style.width, document.getElementById('shorts-app-root').style.height],
    clock: document.getElementById('shorts-clock').textContent,
  }));
  assert.deepEqual(inside.kids, ['tab-bar', 'toolbar', 'main']);
  assert.equal(inside.body, true);
  assert.equal(inside.pressed, 'true');
  assert.equal(inside.stored, '1');
  assert.deepEqual(inside.size, ['390px', '792px']);
  assert.match(inside.clock, /^\d{1,2}:\d\d$/);
  // Without the office panel (a plug-in) the click opens nothing but marks the entry.
  assert.equal(await page.evaluate(() => {
    document.querySelector('#shorts-nav [data-view="office"]').click();
    return document.querySelector('#shorts-nav .active').dataset.view;
  }), 'office');

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.body.classList.contains('shorts-mode'));
  assert.equal(await layout(), before);
  assert.equal(await page.evaluate(() => localStorage.getItem('quenk-shorts-mode')), null);

  await page.keyboard.press('Control+Shift+M');
  await page.waitForFunction(() => document.getElementById('shorts-app-root'));
  await page.reload();
  await page.waitForFunction(() => document.body.classList.contains('shorts-mode') && document.getElementById('shorts-app-root'));
  await page.evaluate(() => window.setShortsMode(true));
  await page.evaluate(() => window.toggleShortsMode());
  await page.waitForFunction(() => !document.getElementById('shorts-app-root'));
  assert.equal(await layout(), before);
  assert.deepEqual(errors, []);
  await context.close();
});

// A stand-in for the window shell's bridge, recording updater calls.
function fakeBridge({ update, installFails, port }) {
  window.__updaterCalls = [];
  const rec = (name, result, fail) => () => {
    window.__updaterCalls.push(name);
    return fail ? Promise.reject(new Error(`${name} failed`)) : Promise.resolve(result);
  };
  window.desktopBridge = {
    core: { invoke: (cmd) => (cmd === 'quenk_sidecar_port' ? Promise.resolve(port) : Promise.reject({ code: 'not-allowed', message: `command ${cmd} not allowed` })) },
    updater: { check: rec('check', update), downloadAndInstall: rec('downloadAndInstall', null, installFails) },
    process: { relaunch: rec('relaunch', null) },
  };
}

const NATIVE_CASES = [
  ['no bridge', null, null],
  ['nothing new', { update: { available: false } }, null],
  ['update with notes', { update: { available: true, version: '2.0.0', body: 'Faster tabs. '.repeat(30) } }, 'Quenkdesk 2.0.0 available'],
  ['update without notes', { update: { available: true, version: '2.0.1', body: '' } }, 'Quenkdesk 2.0.1 available'],
];

test('the native updater banner offers an update, installs and restarts, or shows the failure', async () => {
  for (const [label, bridge, title] of NATIVE_CASES) {
    const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1' } });
    if (bridge) await context.addInitScript(fakeBridge, { ...bridge, port: app.sc.port });
    const { page } = await newPage(context);
    await page.clock.install();
    await page.route(FEED, (route) => route.fulfill(jsonReply({ version: '0.0.1' })));
    await page.goto(`${app.sc.origin}/`);
    await page.waitForFunction(() => document.readyState === 'complete');
    await page.clock.runFor(5100);
    const banner = await page.evaluate(() => {
      const b = document.querySelector('#quenk-update-banner.native-update-banner');
      return b && { title: b.querySelector('.nub-title').textContent, notes: b.querySelector('.nub-notes').textContent, role: b.getAttribute('role') };
    });
    if (!title) { assert.equal(banner, null, label); await context.close(); continue; }
    assert.equal(banner.title, title, label);
    assert.equal(banner.role, 'status');
    assert.ok(banner.notes.length <= 200, label);
    if (!bridge.update.body) assert.equal(banner.notes, 'Tap Install to update.');
    await context.close();
  }

  for (const installFails of [false, true]) {
    const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1' } });
    await context.addInitScript(fakeBridge, { update: { available: true, version: '2.0.0', body: 'n' }, installFails, port: app.sc.port });
    const { page } = await newPage(context);
    await page.clock.install();
    await page.route(FEED, (route) => route.fulfill(jsonReply({ version: '0.0.1' })));
    await page.goto(`${app.sc.origin}/`);
    await page.waitForFunction(() => document.readyState === 'complete');
    await page.clock.runFor(5100);
    await page.click('#quenk-update-banner button:has-text("Install")');
    await page.waitForFunction(() => window.__updaterCalls.includes('downloadAndInstall'));
    await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    const calls = await page.evaluate(() => window.__updaterCalls);
    if (!installFails) {
      assert.deepEqual(calls, ['check', 'downloadAndInstall', 'relaunch']);
    } else {
      await page.waitForFunction(() => /Failed/.test(document.getElementById('quenk-update-banner').textContent));
      assert.equal(await page.evaluate(() => document.querySelector('#quenk-update-banner button').disabled), true);
      await page.clock.runFor(3100);
      assert.equal(await page.evaluate(() => document.getElementById('quenk-update-banner')), null);
      assert.deepEqual(calls.filter((c) => c === 'relaunch'), []);
    }
    await context.close();
  }
});
