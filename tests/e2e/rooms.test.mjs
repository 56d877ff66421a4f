// The swarm room panel in headless Chromium against the real sidecar: it
// opens docked left; a post from the page and one an agent makes through
// the tool server show once each, in order, in every page on the room; an
// artifact's name is text; the history comes back after a sidecar restart.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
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
