// Quitting the real desktop window while a program runs in a tab asks first,
// as closing that tab does: closing the main window through the window
// manager shows the page's dialog listing the busy tab; Cancel keeps the
// program running, Quit ends the app in order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { openWindow, skipWindow } from './lib/window.mjs';
import { startWindowManager } from './lib/window-manager.mjs';
import { hasProgram, sleep } from './lib/app.mjs';

const skip = skipWindow() || (!hasProgram('openbox') ? 'needs openbox' : !hasProgram('wmctrl') ? 'needs wmctrl' : false);

// Both requests ask, also on a busy machine: the program in front of the
// shell reaches the page's tab records when it starts (however late the
// shell starts it), the page waits for the sidecar's fresh list, and the
// native side waits on for a page whose web process is busy.
test('quitting with a program running in a tab asks first, again after Cancel', {
  skip, timeout: 180000,
}, async (t) => {
  await startWindowManager(t);
  const win = await openWindow();
  t.after(() => win.close());
  await win.ready();
  t.diagnostic('ready');
  await win.input('sleep 300\r');
  await win.waitFor('sleep to run', () => window.__quenkTerm.bufferLines().some((l) => l.includes('sleep 300')));
  const dialog = () => {
    const d = document.querySelector('.quit-confirm [role="alertdialog"]');
    return d ? d.textContent : null;
  };

  execFileSync('wmctrl', ['-c', 'Quenkdesk']);
  const text = await win.waitFor('the quit dialog', dialog, [], 20000);
  assert.match(text, /sleep/);
  t.diagnostic('dialog shown');
  // Cancel: the app and the program run on, past the native side's wait
  // for the page's answer.
  await win.run(() => { document.querySelector('.quit-confirm .tab-confirm-cancel').click(); return true; });
  t.diagnostic('cancelled');
  await sleep(6000);
  assert.equal(win.child.exitCode, null, 'still running after Cancel');
  assert.equal(await win.run(dialog), null);

  execFileSync('wmctrl', ['-c', 'Quenkdesk']);
  const again = await win.waitFor('the quit dialog again', dialog, [], 20000);
  assert.match(again, /sleep/);
  t.diagnostic('dialog shown again');
  // Quit: pressed once this job has answered (the program ends at once).
  await win.run(() => {
    setTimeout(() => document.querySelector('.quit-confirm .tab-confirm-ok').click(), 200);
    return true;
  });
  const result = await win.exited;
  assert.deepEqual(result, { code: 0, signal: null });
});
