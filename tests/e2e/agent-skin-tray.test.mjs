// The agent chat view on recorded and hand-made digests, in headless
// Chromium over a stub sidecar: the choice tray from fixture menus ("n
// more" key counts, kept nodes for an unchanged menu, effort scales,
// answers), a refused prompt coming back, the looks, and agent texts and
// links that must stay inert.
//
// QUENK_SHOTS_DIR=<folder> also saves screenshots there.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { shareSkinPage } from './agent-skin/build-page.mjs';
import { tour } from './agent-chat/fixtures.mjs';

const SHOTS = process.env.QUENK_SHOTS_DIR || '';
const shared = shareSkinPage(test, 'qd-skin-page-');

async function openView(digest) {
  const context = await shared.browser.newContext({ viewport: { width: 1300, height: 860 } });
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String((e && e.stack) || e)));
  await page.goto(`${shared.sc.origin}/skin.html`);
  await page.waitForFunction(() => window.__skinReady === true);
  await page.evaluate((d) => { window.__skinTest.setDigest(d); window.__skinTest.open('t1'); }, digest);
  return { page, errors, close: () => context.close() };
}

const posts = (page) => page.evaluate(() => window.__skinTest.posts.slice());
const live = (menu, state = 'choice') => ({ ok: true, agent: 'claude', live: { vendor: 'claude', state, menu } });
const nine = (extra) => ({
  question: 'Select a session to resume', kind: 'list', moreBelow: 3,
  options: Array.from({ length: 9 }, (_, i) => ({ n: i + 1, label: `Session ${i + 1}`, description: `${i + 1} h ago`, selected: i === 2, group: i < 4 ? 'Recent (4)' : 'Older' })),
  ...extra,
});

test('tray: 9 options with 3 more below and the third selected sends 9 downs; an unchanged menu keeps its nodes', async () => {
  const { page, errors, close } = await openView(live(nine()));
  try {
    await page.waitForSelector('#agent-skin .as-tray:not([hidden]) .as-lopt');
    assert.equal(await page.locator('#agent-skin .as-tray-kind').textContent(), 'Claude');
    assert.deepEqual(await page.$$eval('#agent-skin .as-group', (els) => els.map((e) => e.textContent)), ['Recent', 'Older']);
    assert.equal(await page.locator('#agent-skin .as-filter').count(), 1, 'more than 8 options get a filter');
    await page.evaluate(() => { window.__firstOpt = document.querySelector('#agent-skin .as-lopt'); });
    await page.evaluate(() => window.__skinTest.refresh());
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.__firstOpt === document.querySelector('#agent-skin .as-lopt')), true, 'same signature, same node');
    await page.locator('#agent-skin .as-more').click();
    await page.waitForFunction(() => window.__skinTest.posts.length >= 9);
    await page.waitForTimeout(200);
    const sent = await posts(page);
    assert.deepEqual(sent, Array.from({ length: 9 }, () => ['key', { key: 'down' }]));
    // The filter hides what does not match, and the group names while it is not empty.
    await page.locator('#agent-skin .as-filter').fill('session 7');
    assert.deepEqual(await page.$$eval('#agent-skin .as-lopt:not([hidden]) .as-lopt-label', (els) => els.map((e) => e.textContent)), ['Session 7']);
    assert.equal(await page.locator('#agent-skin .as-group:not([hidden])').count(), 0);
    // A changed selection is a new signature: redrawn.
    await page.evaluate((d) => { d.live.menu.options[2].selected = false; d.live.menu.options[3].selected = true; window.__skinTest.setDigest(d); window.__skinTest.refresh(); }, live(nine()));
    await page.waitForFunction(() => window.__firstOpt !== document.querySelector('#agent-skin .as-lopt'));
    assert.deepEqual(errors, []);
  } finally { await close(); }
});

test('tray: numbered options, effort scale, answer box, digits and Escape', async () => {
  const menu = {
    question: 'Which file should I change?',
    options: [{ n: 1, label: 'src/app.js', current: true }, { n: 2, label: 'Something else', input: true, description: 'Type a path' }],
    effort: { levels: ['low', 'medium', 'high', 'xhigh'], level: 'high' },
    hint: 'Enter to confirm',
  };
  const { page, errors, close } = await openView(live(menu));
  try {
    await page.waitForSelector('#agent-skin .as-opt');
    assert.equal(await page.locator('#agent-skin .as-tray-kind').textContent(), 'Claude is asking');
    assert.deepEqual(await page.$$eval('#agent-skin .as-effort .as-seg', (els) => els.map((e) => [e.textContent, e.classList.contains('lit')])),
      [['Low', true], ['Medium', true], ['High', true], ['Extra high', false]]);
    assert.equal(await page.locator('#agent-skin .as-tray-hint').textContent(), 'Enter to confirm');
    assert.equal(await page.locator('#agent-skin .as-current').textContent(), 'current');
    // Focus nowhere: "2" opens the answer box of option 2, its text is sent with it.
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    await page.keyboard.press('2');
    await page.waitForSelector('#agent-skin .as-answer-input');
    await page.locator('#agent-skin .as-answer-input').fill('lib/other.js');
    await page.keyboard.press('Enter');
    await page.locator('#agent-skin .as-seg', { hasText: 'Medium' }).click();
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    await page.keyboard.press('1');
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__skinTest.posts.length >= 4);
    assert.deepEqual(await posts(page), [
      ['choose', { n: 2, text: 'lib/other.js' }], ['effort', { level: 'medium' }], ['choose', { n: 1 }], ['key', { key: 'esc' }],
    ]);
    if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'agent-skin-effort.png') });
    assert.deepEqual(errors, []);
  } finally { await close(); }
});

test('composer: a refused prompt comes back; Shift+Enter makes a new line', async () => {
  const { page, errors, close } = await openView(live(null, 'ready'));
  try {
    await page.waitForFunction(() => document.querySelector('#agent-skin .as-pill-text')?.textContent === 'Ready');
    // From here on the digest poll stays unanswered: the state that follows comes from the send's reply alone.
    await page.evaluate(() => window.__skinTest.holdPolls());
    await page.evaluate(() => window.__skinTest.reply('send', { ok: false, error: 'answer its question first', live: { vendor: 'claude', state: 'choice' } }));
    const input = page.locator('#agent-skin .as-input');
    await input.click();
    await page.keyboard.type('first line');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('second');
    assert.equal(await input.inputValue(), 'first line\nsecond');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__skinTest.posts.length === 1);
    await page.waitForFunction(() => document.querySelector('#agent-skin .as-input').value === 'first line\nsecond');
    assert.deepEqual(await posts(page), [['send', { text: 'first line\nsecond', files: [] }]]);
    assert.equal(await page.locator('#agent-skin .as-pending').count(), 0);
    assert.equal(await page.locator('#agent-skin .as-pill-text').textContent(), 'Waiting for you', 'the reply\'s live state is applied');
    assert.deepEqual(errors, []);
  } finally { await close(); }
});

test('agent texts, titles and links stay inert; a recorded conversation draws with header, plan and looks', async () => {
  const evil = '<img src=x onerror=window.__pwned=1>';
  const digest = {
    ...tour,
    ok: true,
    agent: 'claude',
    version: 'v1',
    meta: { title: `Fix ${evil}`, cwd: '/home/ann/proj', model: 'opus', effort: 'high' },
    live: { vendor: 'claude', state: 'choice', status: evil, hints: [{ keys: 'ctrl+o', action: evil }], menu: { question: `Do you want to proceed? ${evil}`, details: [evil], options: [{ n: 1, label: evil, description: evil }] } },
    sharedWith: [{ id: 't9', title: evil }],
    remote: { connected: true, url: 'javascript:window.__pwned=1' },
    todos: [{ status: 'completed', text: 'Read the failing test' }, { status: 'in_progress', text: evil }, { status: 'pending', text: 'Run the suite' }],
  };
  const { page, errors, close } = await openView(digest);
  try {
    await page.waitForSelector('#agent-skin .as-tray:not([hidden])');
    await page.waitForSelector('#agent-skin .as-log [data-key]');
    assert.equal(await page.locator('#agent-skin .as-title').textContent(), `Fix ${evil}`);
    assert.equal(await page.locator('#agent-skin .as-sub').textContent(), 'opus  ·  high effort  ·  ~/proj');
    assert.equal(await page.locator('#agent-skin .as-opt-label').first().textContent(), evil);
    assert.match(await page.locator('#agent-skin .as-notice-text').textContent(), /also open in “<img src=x onerror=window.__pwned=1>”/);
    assert.equal(await page.locator('#agent-skin .as-plan-pill').textContent(), 'Plan 1/3');
    // Remote control with a script URL: no link, no QR code of it.
    await page.locator('#agent-skin .as-remote-btn').click();
    await page.waitForSelector('#agent-skin .as-remote-pop:not([hidden])');
    assert.equal(await page.locator('#agent-skin .as-remote-pop a').count(), 0);
    assert.equal(await page.locator('#agent-skin .as-remote-pop svg').count(), 0);
    await page.mouse.click(600, 400);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#agent-skin img[src="x"]').length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    // A real remote URL shows as a QR code made in the page and a link.
    await page.evaluate((d) => { window.__skinTest.setDigest({ ...d, remote: { connected: true, url: 'https://claude.ai/code/session_01' } }); window.__skinTest.refresh(); }, digest);
    await page.waitForTimeout(300);
    await page.locator('#agent-skin .as-remote-btn').click();
    await page.waitForSelector('#agent-skin .as-remote-pop .as-qr svg');
    assert.equal(await page.locator('#agent-skin .as-remote-pop a').getAttribute('href'), 'https://claude.ai/code/session_01');
    if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'agent-skin-remote.png') });
    await page.mouse.click(600, 400);
    // Looks: a style from the pop-over is applied and stored.
    await page.locator('#agent-skin .as-skin-btn').click();
    await page.locator('#agent-skin .as-style-opt[data-style="paper"]').click();
    assert.equal(await page.evaluate(() => document.getElementById('agent-skin').dataset.style), 'paper');
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('agentSkin.skin')).style), 'paper');
    await page.locator('#agent-skin .as-skin-pop button', { hasText: 'A+' }).click();
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('agentSkin.skin')).size), 15);
    if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'agent-skin-skin.png') });
    await page.locator('#agent-skin .as-style-opt[data-style="classic"]').click();
    await page.mouse.click(600, 300);
    // Find in the chat.
    await page.evaluate(() => window.__skinTest.view.openFind());
    await page.keyboard.type('test');
    assert.match(await page.locator('#agent-skin .as-find-count').textContent(), /^1\/\d+$/);
    await page.keyboard.press('Escape');
    if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'agent-skin-tour.png') });
    assert.deepEqual(errors, []);
  } finally { await close(); }
});

test('MCP for Codex: its list read off the screen once it shows, else a notice that leads to the terminal; a refused /mcp says so', async () => {
  const codex = { ok: true, agent: 'codex', live: { vendor: 'codex', state: 'ready' } };
  const list = '› /mcp\n\n🔌  MCP Tools\n\n  • docs: connected (3 tools)\n  • db: failed to start (1 tool)\n';
  // [screens in the order they are read, screens read, what shows]
  const cases = [
    [['› /mcp', '› /mcp', list], 3, 'list'],
    [['› /mcp'], 6, 'notice'],
  ];
  for (const [screens, reads, shows] of cases) {
    const { page, errors, close } = await openView(codex);
    try {
      await page.waitForSelector('#agent-skin .as-mcp-btn:not([hidden])');
      await page.evaluate((s) => window.__skinTest.setScreens(s), screens);
      await page.locator('#agent-skin .as-mcp-btn').click();
      if (shows === 'list') {
        await page.waitForSelector('#agent-skin .as-mcp-pop:not([hidden])', { timeout: 8000 });
        assert.equal(await page.locator('#agent-skin .as-mcp-pop .as-pop-sub').textContent(), '1 of 2 connected');
        assert.deepEqual(await page.$$eval('#agent-skin .as-mcp-row .as-sdot', (els) => els.map((e) => e.className)), ['as-sdot as-sdot-ok', 'as-sdot as-sdot-error']);
      } else {
        await page.waitForSelector('#agent-skin .as-notice:not([hidden])', { timeout: 10000 });
        assert.equal(await page.locator('#agent-skin .as-notice-text').textContent(), 'Codex showed its MCP servers in the terminal.');
        await page.locator('#agent-skin .as-notice .as-btn', { hasText: 'Show terminal' }).click();
      }
      await page.waitForTimeout(1500);
      const calls = await page.evaluate(() => window.__skinTest.calls.slice());
      assert.equal(calls.filter((c) => c[0] === 'screen').length, reads, `${shows}: screens read`);
      assert.deepEqual(calls.filter((c) => c[0] === 'onShowTerminal'), shows === 'notice' ? [['onShowTerminal', 't1']] : []);
      assert.deepEqual((await posts(page)).filter((p) => p[0] === 'send'), [['send', { text: '/mcp' }]]);
      assert.deepEqual(errors, []);
    } finally { await close(); }
  }
  // A refusal without its own words gets the view's.
  const { page, close } = await openView(codex);
  try {
    await page.waitForSelector('#agent-skin .as-mcp-btn:not([hidden])');
    await page.evaluate(() => window.__skinTest.reply('send', { ok: false }));
    await page.locator('#agent-skin .as-mcp-btn').click();
    await page.waitForSelector('#agent-skin .as-notice:not([hidden])');
    assert.equal(await page.locator('#agent-skin .as-notice-text').textContent(), 'Could not open the MCP list now');
    await page.waitForTimeout(1000);
    assert.equal(await page.evaluate(() => window.__skinTest.calls.filter((c) => c[0] === 'screen').length), 0, 'no screen read after a refusal');
  } finally { await close(); }
});
