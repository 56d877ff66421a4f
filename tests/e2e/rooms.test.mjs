// The swarm room panel in headless Chromium against the real sidecar: it
// opens docked left; a post from the page and one an agent makes through
// the tool server show once each, in order, in every page on the room; an
// artifact's name is text; the history comes back after a sidecar restart;
// a video's analysis (a stand-in model service) lands in the room.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, openPage, tempDir, ROOT } from './lib/harness.mjs';

const require = createRequire(`${ROOT}/sidecar/package.json`);
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');

// The agents' token, as the sidecar derives it from its launch secret.
const mcpToken = (secret) => crypto.createHmac('sha256', secret).update('quenk-mcp-tools').digest('hex');

async function agent(sc) {
  const c = new Client({ name: 'e2e-agent', version: '1' });
  await c.connect(new StreamableHTTPClientTransport(new URL(`${sc.origin}/mcp`), { requestInit: { headers: { Authorization: `Bearer ${mcpToken(sc.secret)}` } } }));
  return c;
}

// The first opening asks the user's name for the swarm memory, unless the
// user declined before (as here, for tests about other things).
const noNameQuestion = () => localStorage.setItem('quenk-swarm-memory-dismissed', '1');

const openRoom = async (page) => {
  await page.waitForFunction(() => window.__quenkCore && window.__quenkCore.grid && window.__quenkBoot && window.__quenkBoot.done.includes('panels'));
  await page.evaluate(() => window.__quenkCore.grid.room(true));
  await page.waitForSelector('#swarm-room.open');
};
const texts = (page) => page.$$eval('#swarm-room .swarm-msg .swarm-msg-body', (ns) => ns.map((n) => n.textContent.trim()));

test('the room panel: docked left, posts from the page and from an agent once and in order, names as text, history after a restart', async (t) => {
  const home = tempDir('qd-room-home-');
  let sc = await startSidecar({ home });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const a = await openPage(browser, `${sc.origin}/?room=t1`);
  const b = await openPage(browser, `${sc.origin}/?room=t1`);
  for (const p of [a.page, b.page]) await openRoom(p);

  const box = await a.page.locator('#swarm-room').boundingBox();
  assert.deepEqual([box.x, Math.round(box.width)], [0, 380], 'docked left, 380 px wide');

  await a.page.locator('#swarm-room .swarm-room-input').fill('hello **team**');
  await a.page.keyboard.press('Enter');
  for (const p of [a.page, b.page]) await p.waitForFunction(() => document.querySelectorAll('#swarm-room .swarm-msg').length === 1);
  assert.equal(await a.page.locator('#swarm-room .swarm-msg strong').textContent(), 'team');

  const c = await agent(sc);
  const saved = JSON.parse((await c.callTool({ name: 'swarm_artifact_save', arguments: { room: 't1', name: '<script>alert(1)</script>.md', content: '# Report' } })).content[0].text);
  await c.callTool({ name: 'swarm_room_post', arguments: { room: 't1', text: 'Found **it**', author: 'Claude', vendor: 'claude', kind: 'artifact', artifacts: [saved] } });
  await c.callTool({ name: 'swarm_room_post', arguments: { room: 'elsewhere', text: 'not for this room' } });
  await c.close();
  for (const p of [a.page, b.page]) {
    await p.waitForFunction(() => document.querySelectorAll('#swarm-room .swarm-msg').length === 2);
    assert.deepEqual(await texts(p), ['hello team', 'Found it']);
  }
  assert.equal(await a.page.locator('#swarm-room .swarm-msg-author').nth(1).textContent(), 'Claude');
  assert.equal(await a.page.locator('#swarm-room .swarm-artifact-name').textContent(), '<script>alert(1)</script>.md');
  assert.equal(await a.page.locator('#swarm-room script').count(), 0);

  // The same history asked again adds nothing.
  await a.page.evaluate(() => window.__quenkCore.grid.room(false));
  await a.page.evaluate(() => window.__quenkCore.grid.room(true));
  await a.page.waitForTimeout(500);
  assert.equal(await a.page.locator('#swarm-room .swarm-msg').count(), 2);

  // A restart on the same port and home: the history comes back.
  const port = sc.port;
  await sc.stop();
  sc = await startSidecar({ home, port });
  const c2 = await openPage(browser, `${sc.origin}/?room=t1`);
  await openRoom(c2.page);
  await c2.page.waitForFunction(() => document.querySelectorAll('#swarm-room .swarm-msg').length === 2);
  assert.deepEqual(await texts(c2.page), ['hello team', 'Found it']);
  for (const x of [a, b, c2]) assert.deepEqual(x.errors, []);
});

// A 1x1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

test('history: artifacts per room, a delete and Delete all on a second press only; the tool server registered 3.5 s after start', async (t) => {
  const home = tempDir('qd-room-hist-');
  fs.mkdirSync(path.join(home, '.codex')); // a Codex set up here
  const sc = await startSidecar({ home });
  t.after(() => sc.stop());
  const c = await agent(sc);
  await c.callTool({ name: 'swarm_room_post', arguments: { room: 'r1', text: 'first room' } });
  const pic = JSON.parse((await c.callTool({ name: 'swarm_artifact_save', arguments: { room: 'r2', name: 'shot.png', content: PNG, encoding: 'base64' } })).content[0].text);
  await c.callTool({ name: 'swarm_artifact_save', arguments: { room: 'r2', name: 'report.md', content: '# Report\n'.repeat(300) } });
  await c.callTool({ name: 'swarm_room_post', arguments: { room: 'r2', text: 'second room', artifacts: [pic] } });
  await c.close();
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/?room=r1`, { init: noNameQuestion });
  await openRoom(page);
  const rooms = async () => (await (await fetch(`${sc.origin}/api/rooms`, { headers: sc.auth })).json()).rooms.map((r) => r.id).sort();

  // The automatic install wrote both CLIs' entries into this HOME.
  await page.waitForFunction(() => localStorage.getItem('zq-mcp-install-last'), null, { timeout: 15000 });
  assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('zq-mcp-install-last'))).version, 'video-routing-v2');
  const codexToml = fs.readFileSync(path.join(home, '.codex', 'config.toml'), 'utf8');
  assert.match(codexToml, new RegExp(`url = "${sc.origin}/mcp"\\nbearer_token_env_var = "QUENK_MCP_TOKEN"`));
  assert.equal(JSON.parse(fs.readFileSync(path.join(home, '.claude.json'), 'utf8')).mcpServers.quenkdesk.url, '${QUENK_MCP_URL}');

  const pop = page.locator('#swarm-room .swarm-room-history-popover');
  await page.locator('#swarm-room .swarm-room-history').click();
  await pop.locator('.swarm-room-history-row').nth(1).waitFor();
  assert.equal(await pop.locator('.swarm-room-history-count').textContent(), 'Past rooms (2)');
  const row = (id) => pop.locator(`.swarm-room-history-row[data-room="${id}"]`);
  assert.equal(await row('r1').getAttribute('class'), 'swarm-room-history-row current');

  await row('r2').locator('.swarm-room-history-files').click();
  await row('r2').locator('.swarm-room-history-artifact').nth(1).waitFor();
  const listed = await row('r2').locator('.swarm-room-history-artifact').evaluateAll((ns) => ns.map((n) => [n.querySelector('.swarm-room-history-artifact-name').textContent, n.querySelector('small').textContent, !!n.querySelector('img')]));
  assert.deepEqual(listed.sort(), [['report.md', '3 KB', false], ['shot.png', '70 B', true]]);
  await row('r1').locator('.swarm-room-history-files').click();
  await row('r1').locator('.swarm-room-history-empty').waitFor();
  assert.equal(await row('r1').locator('.swarm-room-history-empty').textContent(), 'No artifacts.');

  // One press only arms; the second deletes that room.
  const del = row('r2').locator('.swarm-room-history-delete');
  await del.click();
  assert.deepEqual([await del.textContent(), await del.getAttribute('class')], ['Sure?', 'swarm-room-history-delete armed']);
  assert.deepEqual(await rooms(), ['r1', 'r2']);
  await del.click();
  await row('r2').waitFor({ state: 'detached' });
  assert.deepEqual(await rooms(), ['r1']);
  assert.equal(await pop.locator('.swarm-room-history-count').textContent(), 'Past rooms (1)');
  assert.equal(await page.locator('#swarm-room .swarm-msg').count(), 1, 'another room went: the shown one stays');

  const all = pop.locator('.swarm-room-history-delete-all');
  await all.click();
  assert.equal(await all.textContent(), '⚠ Click again to confirm');
  assert.deepEqual(await rooms(), ['r1']);
  await all.click();
  await pop.locator('.swarm-room-history-empty').waitFor();
  assert.equal(await pop.locator('.swarm-room-history-empty').textContent(), 'No past rooms yet.');
  assert.deepEqual(await rooms(), []);
  await page.waitForFunction(() => document.querySelectorAll('#swarm-room .swarm-msg').length === 0);

  // A press outside closes the pop-over.
  await page.mouse.click(900, 500);
  await pop.waitFor({ state: 'hidden' });
  assert.deepEqual(errors, []);
});

test('Live mode and the memory: the name asked at the first opening is saved and signs posts; the budget is clamped; Cancel turns Live off', async (t) => {
  const sc = await startSidecar({ home: tempDir('qd-room-live-') });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/?room=l1`);
  await openRoom(page);
  const dialog = page.locator('.swarm-memory-dialog');
  await dialog.waitFor();
  assert.equal(await dialog.locator('.swarm-dialog-title').textContent(), 'SwarmRoom Memory');
  assert.equal(await dialog.locator('input').getAttribute('placeholder'), 'Your name or handle');
  await page.keyboard.type('Ada');
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'detached' });
  const memory = await (await fetch(`${sc.origin}/api/swarm/memory`, { headers: sc.auth })).json();
  assert.equal(memory.preferredName, 'Ada');

  await page.locator('#swarm-room .swarm-room-input').fill('hi all');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('#swarm-room .swarm-msg').length === 1);
  assert.equal(await page.locator('#swarm-room .swarm-msg-author').textContent(), 'Ada');

  // An agent's post counts for the Nodes view; the person's does not.
  const c = await agent(sc);
  await c.callTool({ name: 'swarm_room_post', arguments: { room: 'l1', text: 'Looks  good\n to me', author: 'Codex', vendor: 'codex', kind: 'review' } });
  await c.close();
  await page.waitForFunction(() => document.querySelectorAll('#swarm-room .swarm-msg').length === 2);
  const act = await page.evaluate(() => window.__quenkCore.grid.roomActivity());
  assert.deepEqual(Object.keys(act.vendors), ['codex']);
  assert.deepEqual([act.vendors.codex.status, act.vendors.codex.turns, act.vendors.codex.lastText], ['reviewing', 1, 'Looks good to me']);
  assert.deepEqual(act.recent.map((r) => r.line), ['Ada: [say] hi all', 'Codex: [review] Looks good to me']);

  const live = page.locator('#swarm-room .swarm-room-live');
  const state = () => page.evaluate(() => [localStorage.getItem('quenk-swarm-live'), localStorage.getItem('quenk-swarm-turn-limit')]);
  assert.equal(await live.getAttribute('title'), 'SwarmRoom Live on — 3 turns per agent before pause');
  await live.click();
  const budget = page.locator('.swarm-live-dialog');
  await budget.waitFor();
  assert.equal(await budget.locator('.swarm-dialog-text').textContent(), 'How many short turns should each agent take before pausing for you?');
  assert.equal(await budget.locator('input').inputValue(), '3');
  await budget.locator('input').fill('12');
  await page.keyboard.press('Enter');
  await budget.waitFor({ state: 'detached' });
  assert.deepEqual(await state(), [null, '8']);
  assert.equal(await live.getAttribute('title'), 'SwarmRoom Live on — 8 turns per agent before pause');

  await live.click();
  await budget.waitFor();
  await page.keyboard.press('Escape');
  await budget.waitFor({ state: 'detached' });
  assert.deepEqual(await state(), ['0', '8']);
  assert.equal(await live.getAttribute('title'), 'SwarmRoom Live off — click to enable team-chat behavior');
  assert.equal(await live.getAttribute('aria-pressed'), 'false');
  await live.click();
  assert.deepEqual(await state(), ['1', '8']);
  assert.equal(await page.locator('.swarm-memory-dialog').count(), 0, 'the name is known: nothing is asked');
  assert.deepEqual(errors, []);
});

test('the automatic install on a Codex file it cannot edit: the file is left alone, the page says so and tries again next start', async (t) => {
  const home = tempDir('qd-room-badcfg-');
  fs.mkdirSync(path.join(home, '.codex'));
  const bad = 'model = "gpt\n[[';
  fs.writeFileSync(path.join(home, '.codex', 'config.toml'), bad);
  const sc = await startSidecar({ home });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`);
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes('MCP'), null, { timeout: 15000 });
  assert.equal(await page.locator('#toast').textContent(), 'Quenkdesk MCP install needs attention — open Settings → Install quenkdesk MCP');
  assert.equal(await page.evaluate(() => localStorage.getItem('zq-mcp-install-last')), null);
  assert.equal(fs.readFileSync(path.join(home, '.codex', 'config.toml'), 'utf8'), bad);
  assert.equal(fs.existsSync(path.join(home, '.codex', 'config.toml.quenk-backup')), false);
  assert.ok(JSON.parse(fs.readFileSync(path.join(home, '.claude.json'), 'utf8')).mcpServers.quenkdesk, 'the other CLI is registered all the same');
  assert.deepEqual(errors, []);
});

test('pictures dropped on the room input or pasted into it wait as thumbnails and are posted with the message; other files are ignored', async (t) => {
  const home = tempDir('qd-room-home-');
  const sc = await startSidecar({ home });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/?room=pics`, { init: noNameQuestion });
  await openRoom(page);
  // A 1x1 PNG, dropped, then pasted; a text file dropped beside them.
  const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  await page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([bytes], 'dot.png', { type: 'image/png' }));
    dt.items.add(new File(['plain words'], 'notes.txt', { type: 'text/plain' }));
    const row = document.querySelector('#swarm-room .swarm-room-input-row');
    row.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    row.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    const paste = new DataTransfer();
    paste.items.add(new File([bytes], 'pasted.png', { type: 'image/png' }));
    document.querySelector('#swarm-room .swarm-room-input').dispatchEvent(new ClipboardEvent('paste', { clipboardData: paste, bubbles: true, cancelable: true }));
  }, PNG);
  await page.waitForFunction(() => document.querySelectorAll('#swarm-room .swarm-room-thumb img').length === 2, null, { timeout: 10000 });
  // One is taken off again; the other goes with the post.
  await page.locator('#swarm-room .swarm-room-thumb-remove').first().click();
  assert.equal(await page.locator('#swarm-room .swarm-room-thumb').count(), 1);
  await page.locator('#swarm-room .swarm-room-input').focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('#swarm-room .swarm-msg').length === 1);
  assert.equal(await page.locator('#swarm-room .swarm-room-thumbs').isVisible(), false, 'the waiting list is emptied');
  // As an agent reads the room through the tool server.
  const c = await agent(sc);
  const listened = JSON.parse((await c.callTool({ name: 'swarm_room_listen', arguments: { room: 'pics' } })).content[0].text);
  await c.close();
  const msgs = listened.messages || listened;
  assert.equal(msgs.length, 1, JSON.stringify(listened));
  assert.equal(msgs[0].text, '(image)');
  assert.equal(msgs[0].media.length, 1);
  const [m] = msgs[0].media;
  assert.equal(m.type, 'image');
  assert.ok(path.isAbsolute(m.path) && fs.existsSync(m.path), `the picture is saved where the message says: ${m.path}`);
  assert.equal(fs.readFileSync(m.path).toString('base64'), PNG);
  await page.waitForFunction(() => document.querySelector('#swarm-room .swarm-msg img'), null, { timeout: 5000 });
  assert.deepEqual(errors, []);
});

test('video analysis: the dialog checks the address and the key, then the context lands in the room for the chosen agent', async (t) => {
  const { startFakeHttps } = require(path.join(ROOT, 'tests', 'fakes', 'fake-https.cjs'));
  const fake = await startFakeHttps();
  t.after(() => fake.stop());
  fake.script({ 'POST /v1beta/models/gemini-3-flash-preview:generateContent': [
    { status: 200, body: { candidates: [{ content: { parts: [{ text: '00:05 the <img src=x onerror=window.__pwned=1> login form fails' }] } }] } },
  ] });
  const home = tempDir('qd-video-home-');
  const sc = await startSidecar({
    home,
    script: path.join(ROOT, 'tests', 'e2e', 'rooms', 'sidecar-with-video.cjs'),
    env: { VIDEO_STAND_IN: `https://127.0.0.1:${fake.port}`, VIDEO_STAND_IN_CA: fake.caFile, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent' },
  });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const toasts = [];
  const { page, errors } = await openPage(browser, `${sc.origin}/`, {
    init: noNameQuestion,
    beforeGoto: async (p) => { await p.exposeFunction('__noteToast', (s) => toasts.push(s)); },
  });
  await page.evaluate(() => {
    const box = document.getElementById('toast');
    new MutationObserver(() => { if (box.textContent) window.__noteToast(box.textContent); }).observe(box, { childList: true, subtree: true, characterData: true });
  });
  await openRoom(page);
  const toastSeen = async (re) => {
    for (let i = 0; i < 150 && !toasts.some((s) => re.test(s)); i += 1) await page.waitForTimeout(100);
    assert.ok(toasts.some((s) => re.test(s)), `${re} in ${JSON.stringify(toasts)}`);
  };

  await page.click('#swarm-room .swarm-room-video');
  await page.waitForSelector('#swarm-video-dialog.open');
  await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains('swarm-video-url'));
  const targets = await page.$$eval('#swarm-video-dialog .swarm-video-target option', (os) => os.map((o) => o.textContent));
  assert.deepEqual(targets, ['Room only', 'Claude', 'Codex', 'Antigravity', 'Grok', 'Cursor', 'OpenCode', 'Copilot']);
  await page.click('#swarm-video-dialog .swarm-video-go');
  await toastSeen(/^Paste a YouTube or public video URL first$/);
  await page.fill('#swarm-video-dialog .swarm-video-url', 'ftp://example.com/a.mp4');
  await page.keyboard.press('Enter');
  await toastSeen(/^Video URL must start with http:\/\/ or https:\/\/$/);
  // No key yet: the settings open.
  await page.fill('#swarm-video-dialog .swarm-video-url', 'https://youtu.be/dQw4w9WgXcQ');
  await page.click('#swarm-video-dialog .swarm-video-go');
  await toastSeen(/^Add a Google AI API key in Settings first$/);
  await page.waitForSelector('#settings-modal.open');
  await page.keyboard.press('Escape');

  const saved = await page.evaluate(async () => (await (await window.apiFetch('/api/secrets/set', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ service: 'gemini', api_key: 'AIzaSyFAKE-e2e-0123456789abcdef' }),
  })).json()).ok);
  assert.equal(saved, true);
  if (!(await page.isVisible('#swarm-video-dialog.open'))) await page.click('#swarm-room .swarm-room-video');
  await page.selectOption('#swarm-video-dialog .swarm-video-target', 'codex');
  await page.click('#swarm-video-dialog .swarm-video-go');
  await toastSeen(/^Video context saved: video-context-.*\.md$/);
  await page.waitForSelector('#swarm-video-dialog:not(.open)', { state: 'attached' });
  const msg = await page.waitForSelector('#swarm-room .swarm-msg.kind-evidence');
  assert.match(await msg.textContent(), /→ @codex/);
  assert.match(await msg.textContent(), /the <img src=x onerror=window.__pwned=1> login form fails/);
  assert.equal(await page.evaluate(() => window.__pwned), undefined, 'the model\'s text is shown as text');
  assert.equal(await page.$$eval('#swarm-room .swarm-msg.kind-evidence .swarm-artifact, #swarm-room .swarm-msg.kind-evidence [class*="artifact"]', (ns) => ns.length > 0), true);
  assert.deepEqual(errors, []);
});

test('outside media in a room load through the sidecar\'s proxy; a video-site link shows its picture and frames nothing', async (t) => {
  const sc = await startSidecar({ home: tempDir('qd-room-media-') });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page } = await openPage(browser, `${sc.origin}/?room=m1`, { init: noNameQuestion });
  await openRoom(page);
  const c = await agent(sc);
  await c.callTool({ name: 'swarm_room_post', arguments: {
    room: 'm1', text: 'look', media: [
      { url: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ', title: 'demo' },
      { url: 'https://example.com/shot.png' },
      { url: '/api/images/own.png' },
    ],
  } });
  await c.close();
  await page.waitForSelector('#swarm-room .swarm-msg .swarm-media-site');
  const shown = await page.$$eval('#swarm-room .swarm-msg img', (ns) => ns.map((n) => n.getAttribute('src')));
  assert.deepEqual(shown, [
    `/api/proxy?url=${encodeURIComponent('https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg')}`,
    `/api/proxy?url=${encodeURIComponent('https://example.com/shot.png')}`,
    '/api/images/own.png',
  ]);
  assert.equal(await page.locator('#swarm-room iframe').count(), 0);
  assert.equal(await page.getAttribute('#swarm-room .swarm-media-site', 'href'), 'https://www.youtube.com/watch?v=dQw4w9WgXcQ');
});
