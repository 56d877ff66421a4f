// The grid's Nodes view in headless Chromium against the real sidecar and
// fake agent CLIs: a card per agent identity plus you and the shell, an
// edge from a room message addressed from Codex to Claude, a dragged card
// that keeps its place until "Auto align", the wheel's zoom bounds, the
// card menus, and a double click that opens the card's terminal.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, openPage, tempDir, waitFor } from './lib/harness.mjs';

const require = createRequire(import.meta.url);
const { makeFakeBin } = require('../fake-agent/make-bin.js');

test('Nodes view: cards, room edges, drag and align, zoom bounds, menus, open a terminal', async (t) => {
  const home = tempDir('qd-nodes-home-');
  const bin = makeFakeBin(path.join(home, 'fakebin'));
  const sc = await startSidecar({ home, env: { PATH: `${bin}${path.delimiter}${process.env.PATH}`, FAKE_READY_MS: '300' } });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`, { viewport: { width: 1500, height: 950 }, offline: true });
  await page.waitForFunction(() => document.querySelectorAll('#tab-strip .tab').length === 1, null, { timeout: 20000 });

  for (const cmd of ['claude', 'codex', 'codex']) {
    await page.evaluate((c) => window.createTab('Shell', { command: c, focus: false }), cmd);
  }
  await waitFor(() => page.evaluate(() => window.__quenkTabs.getTabs().filter((x) => x.liveAgent).length === 3), 'three agents running', 30000);
  const ids = await page.evaluate(() => Object.fromEntries(window.__quenkTabs.getTabs().map((x) => [x.liveAgent || 'shell', x.id])));

  await page.evaluate(() => window.__quenkCore.grid.toggle(true));
  await page.selectOption('#swarm-view-select', 'topology');
  await page.waitForSelector('#swarm-topology:not([hidden]) .swarm-topology-node');
  assert.equal(await page.evaluate(() => document.body.classList.contains('has-topo-fs')), true, 'the Nodes view opens full screen');
  const cards = await page.$$eval('.swarm-topology-node', (els) => els.map((e) => e.dataset.nodeId));
  // You, one Claude, one Codex (two Codex tabs on one model give one card), the shell.
  assert.equal(cards.length, 4, JSON.stringify(cards));
  assert.ok(cards.includes('__you__') && cards.includes(ids.claude) && cards.includes(ids.shell));

  // A room message from Codex to Claude draws that edge.
  await page.evaluate(() => window.transportSend({ type: 'room-post', roomId: 'main', author: 'Codex', vendor: 'codex', to: 'claude', text: 'over to you @claude', kind: 'say' }));
  await page.evaluate(() => window.__quenkCore.grid.room(true));
  const edgeFrom = (a, b) => page.evaluate(([x, y]) => {
    const pos = (id) => {
      const n = document.querySelector(`.swarm-topology-node[data-node-id="${id}"]`);
      return { x: parseFloat(n.style.left) + 252, y: parseFloat(n.style.top) + 63 };
    };
    const from = pos(x);
    const to = { x: pos(y).x - 252, y: pos(y).y };
    return [...document.querySelectorAll('.topo-edge')].some((p) => p.getAttribute('d').startsWith(`M ${from.x} ${from.y} `) && p.getAttribute('d').endsWith(` ${to.x} ${to.y}`));
  }, [a, b]);
  const codexCard = cards.find((id) => id !== '__you__' && id !== ids.claude && id !== ids.shell);
  await waitFor(() => edgeFrom(codexCard, ids.claude), 'the Codex → Claude edge', 15000);
  await waitFor(() => page.evaluate(() => document.querySelector('.topo-stream-body').textContent.includes('over to you')), 'the message in the live stream', 10000);

  // Drag the shell card; it stays through redraws until Auto align.
  const shell = page.locator(`.swarm-topology-node[data-node-id="${ids.shell}"]`);
  const before = await shell.boundingBox();
  await page.mouse.move(before.x + 40, before.y + 20);
  await page.mouse.down();
  await page.mouse.move(before.x - 160, before.y + 120, { steps: 6 });
  await page.mouse.up();
  await page.waitForTimeout(1500); // the rings job redraws every second
  const moved = await shell.boundingBox();
  assert.ok(Math.abs(moved.x - (before.x - 200)) < 3 && Math.abs(moved.y - (before.y + 100)) < 3, JSON.stringify({ before, moved }));
  await page.click('#btn-swarm-topo-align');
  const aligned = await shell.boundingBox();
  assert.ok(Math.abs(aligned.x - before.x) < 3 && Math.abs(aligned.y - before.y) < 3);

  // The wheel zooms between 0.4 and 2.
  const canvas = page.locator('.topo-canvas');
  const box = await canvas.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let i = 0; i < 12; i += 1) await page.mouse.wheel(0, -400);
  const scaleOf = () => page.evaluate(() => Number(/scale\(([\d.]+)\)/.exec(document.querySelector('.topo-layer').style.transform)[1]));
  assert.equal(await scaleOf(), 2);
  for (let i = 0; i < 12; i += 1) await page.mouse.wheel(0, 400);
  assert.equal(await scaleOf(), 0.4);
  await page.click('#btn-swarm-topo-align');

  // Menus: a card's, the operator's, the empty graph's.
  const menu = async (target) => {
    await page.click(target, { button: 'right' });
    const items = await page.$$eval('.term-ctx-menu .term-ctx-item', (els) => els.map((e) => e.textContent));
    await page.keyboard.press('Escape');
    await page.evaluate(() => document.querySelectorAll('.term-ctx-menu').forEach((m) => m.remove()));
    return items;
  };
  const claudeName = await page.locator(`.swarm-topology-node[data-node-id="${ids.claude}"] .topo-name`).textContent();
  assert.deepEqual(await menu(`.swarm-topology-node[data-node-id="${ids.claude}"]`),
    [`Open terminal and type: ${claudeName}`, `Focus: ${claudeName}`, 'Spawn agent...', 'Auto align nodes']);
  assert.equal((await menu('.swarm-topology-node[data-node-id="__you__"]'))[0], 'Current operator');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.body.classList.contains('has-topo-fs')), false, 'Escape leaves full screen');

  // A double click opens the card's terminal: the grid closes on that tab.
  await page.dblclick(`.swarm-topology-node[data-node-id="${ids.claude}"]`);
  await waitFor(() => page.evaluate(() => !document.body.classList.contains('swarm-active')), 'the grid closed', 10000);
  assert.equal(await page.evaluate(() => window.__quenkTabs.getActiveTabId()), ids.claude);
  assert.deepEqual(errors, []);
});
