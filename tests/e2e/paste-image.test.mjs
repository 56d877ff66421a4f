// A picture alone in the clipboard, pasted into the terminal (Ctrl+V and
// Ctrl+Shift+V both paste): an agent CLI's tab gets Ctrl+V's byte so the CLI
// reads the clipboard itself; a shell gets the saved picture's path typed.
// Headless Chromium on a real sidecar; the agent is a stand-in `claude`
// script that prints the bytes it reads.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { shareSidecarAndBrowser, tempDir, typeLine } from './lib/harness.mjs';
import { quietContext, newPage } from './lib/spine-page.mjs';
import { watchSent, openShellTab } from './lib/terminal-page.mjs';

const home = tempDir('qd-paste-image-home-');
const app = shareSidecarAndBrowser(test, { home });

// Named `claude` so the sidecar sees Claude Code in front of the tab.
const bin = tempDir('qd-paste-image-bin-');
const AGENT = path.join(bin, 'claude');
fs.writeFileSync(AGENT, `
if (process.stdin.isTTY) process.stdin.setRawMode(true);
process.stdout.write('agent ready\\r\\n');
process.stdin.on('data', (b) => {
  process.stdout.write('GOT ' + b.toString('hex') + '\\r\\n');
  if (b.includes(4)) process.exit(0);
});
`);

const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

async function openTerminal() {
  // The chat view stays closed: the paste goes to the terminal itself.
  const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1', 'agentSkin.auto': '0' } });
  const { page, errors } = await newPage(context);
  const { typed: frames } = watchSent(page);
  await page.goto(`${app.sc.origin}/`);
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready, null, { timeout: 20000 });
  await openShellTab(page);
  return { context, page, errors, frames };
}

// What a paste of a picture alone looks like to the page.
function pastePicture(page) {
  return page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([bytes], 'shot.png', { type: 'image/png' }));
    document.querySelector('#terminal-container .xterm-helper-textarea')
      .dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  }, PNG);
}

const screenHas = (page, re) => page.waitForFunction((src) => new RegExp(src, 'm').test(window.__quenkTerm.bufferLines().join('\n')),
  re.source, { timeout: 15000 });

test('a picture pasted in a shell tab has its saved path typed', async () => {
  const { context, page, errors, frames } = await openTerminal();
  await pastePicture(page);
  await screenHas(page, /\.png' ?$/);
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('📎 Pasted image path → '));
  assert.ok(!frames.includes('\x16'));
  assert.ok(!frames.some((f) => f.includes('\x1b[200~\x1b[201~')), 'no empty paste');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a picture pasted in an agent CLI\'s tab reaches the CLI as Ctrl+V', async () => {
  const { context, page, errors, frames } = await openTerminal();
  await typeLine(page, `node ${AGENT}`);
  await screenHas(page, /^agent ready/);
  await page.waitForFunction(() => {
    const tab = window.__quenkCore.tabs.findTab(window.__quenkTerm.activeTabId());
    return tab && tab.liveAgent === 'claude';
  }, null, { timeout: 15000 });
  await pastePicture(page);
  await screenHas(page, /^GOT 16$/);
  assert.ok(!frames.some((f) => f.includes('.png')), 'no path typed into the agent');
  await page.evaluate(() => window.transportSend({ type: 'input', sessionId: window.__quenkTerm.activeTabId(), data: '\x04' }));
  assert.deepEqual(errors, []);
  await context.close();
});
