// The chat view's MCP button in the whole page against the real sidecar and
// the fake agent CLIs: Codex prints its servers in the terminal and the view
// lists them; Claude gets "/mcp" as a prompt, and while its menu is up the
// sidecar's refusal shows; OpenCode has no MCP button.
import test from 'node:test';
import assert from 'node:assert/strict';
import { typeLine } from './lib/harness.mjs';
import { openFullPage, waitFor, viewErrors, newTabRunning } from './agent-skin/full-page.mjs';

const submits = (fake) => fake().records.filter((r) => r.kind === 'submit').map((r) => r.text);
const mcpButton = (page) => page.locator('#agent-skin .as-mcp-btn');


test('MCP: Codex\'s servers listed from its terminal, Claude asked for its list, none for OpenCode', async (t) => {
  const { page, errors, fake } = await openFullPage(t, { env: { FAKE_BUSY_MS: '300', FAKE_MENU_ON: 'approve' } });
  await page.waitForTimeout(300);

  // ---- Codex: the list it prints becomes the pop-over ----
  await typeLine(page, 'codex');
  await page.waitForSelector('#agent-skin.open', { timeout: 10000 });
  await waitFor(() => mcpButton(page).isVisible(), 'the MCP button for codex');
  assert.equal(await mcpButton(page).getAttribute('title'), 'MCP servers: status, connect, authorize');
  await mcpButton(page).click();
  await page.waitForSelector('#agent-skin .as-mcp-pop:not([hidden])', { timeout: 10000 });
  assert.ok(submits(fake).includes('/mcp'), 'Codex got /mcp');
  assert.equal(await page.locator('#agent-skin .as-mcp-pop .as-pop-title').textContent(), 'MCP servers');
  assert.equal(await page.locator('#agent-skin .as-mcp-pop .as-pop-sub').textContent(),
    '1 of 2 connected · 1 need sign-in: run codex mcp login fake-tracker in a terminal');
  const rows = await page.$$eval('#agent-skin .as-mcp-row', (els) => els.map((e) => [
    e.querySelector('.as-sdot').className.replace('as-sdot ', ''), e.querySelector('.as-mcp-name').textContent, e.querySelector('.as-mcp-status').textContent,
  ]));
  assert.deepEqual(rows, [['as-sdot-ok', 'fake-docs', 'connected · 3 tools'], ['as-sdot-warn', 'fake-tracker', 'auth required · 0 tools']]);
  // A press elsewhere in the view closes it.
  await page.locator('#agent-skin .as-log').click({ position: { x: 20, y: 20 } });
  assert.equal(await page.locator('#agent-skin .as-mcp-pop').isVisible(), false);

  // ---- Claude: refused while its menu is up, then sent as a prompt ----
  await newTabRunning(page, 'claude');
  await page.waitForSelector('#agent-skin.open', { timeout: 10000 });
  await waitFor(() => mcpButton(page).isVisible(), 'the MCP button for claude');
  await page.locator('#agent-skin .as-input').fill('please approve this');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#agent-skin .as-tray:not([hidden])', { timeout: 15000 });
  await mcpButton(page).click();
  await page.waitForSelector('#agent-skin .as-notice:not([hidden])', { timeout: 5000 });
  assert.equal(await page.locator('#agent-skin .as-notice-text').textContent(), 'answer the question on screen first');
  assert.equal(submits(fake).filter((s) => s === '/mcp').length, 1, 'nothing typed into the menu');
  await page.locator('#agent-skin .as-notice .as-btn').click();
  assert.equal(await page.locator('#agent-skin .as-notice').isVisible(), false);
  await page.locator('#agent-skin .as-opt').first().click();
  await page.waitForSelector('#agent-skin .as-tray', { state: 'hidden', timeout: 10000 });
  await waitFor(async () => (await page.locator('#agent-skin .as-pill-text').textContent()) === 'Ready', 'Ready');
  await mcpButton(page).click();
  await waitFor(() => submits(fake).filter((s) => s === '/mcp').length === 2, 'Claude got /mcp');
  await page.waitForTimeout(1200);
  assert.equal(await page.locator('#agent-skin .as-notice').isVisible(), false, 'no complaint when the agent took it');
  assert.equal(await page.locator('#agent-skin .as-mcp-pop').isVisible(), false, 'Claude shows its own list');

  // ---- OpenCode: the view opens, without an MCP button ----
  await newTabRunning(page, 'opencode');
  await page.waitForSelector('#agent-skin.open', { timeout: 10000 });
  await page.waitForFunction(() => document.querySelector('#agent-skin .as-input').placeholder === 'Message OpenCode', null, { timeout: 10000 });
  await page.waitForTimeout(800);
  assert.equal(await mcpButton(page).isVisible(), false);
  assert.deepEqual(viewErrors(errors), []);
});
