// Terminal input in headless Chromium against the real sidecar: shortcuts,
// paste with and without bracketed paste, file drops, find and all-tabs
// search, the cloud delete guard, and session recording with the log viewer.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { shareSidecarAndBrowser, waitFor as waitUntil } from './lib/harness.mjs';
import { openTerminal as openPage, screen, waitScreen as waitScreenText, waitPrompt } from './lib/terminal-page.mjs';

const app = shareSidecarAndBrowser(test);

// Every text the toast shows, in order (a later toast replaces the text).
const TOAST_LOG = `
  window.__toasts = [];
  document.addEventListener('DOMContentLoaded', () => {
    const node = document.getElementById('toast');
    if (node) new MutationObserver(() => window.__toasts.push(node.textContent)).observe(node, { childList: true, characterData: true, subtree: true });
  });`;

// A fresh page with a new shell tab of its own; `frames` collects the
// "input" data the page sends, `sent` every message.
async function openTerminal({ init } = {}) {
  const { typed, ...rest } = await openPage(app, { init: [init, TOAST_LOG], acceptDownloads: true });
  return { ...rest, frames: typed };
}

const waitScreen = (page, re, timeout = 15000) => waitScreenText(page, re, { timeout });

// Polls a condition on what the test collected (no fixed delays).
const waitFor = (cond, what, timeout = 10000) => waitUntil(cond, what, timeout, { every: 25 });

const toastText = (page) => page.evaluate(() => document.getElementById('toast')?.textContent || '');

// Waits until the toast has shown a text matching `re` (a later toast may
// already have replaced it).
async function waitToast(page, re) {
  try {
    await page.waitForFunction((src) => window.__toasts.some((t) => new RegExp(src).test(t)), re.source, { timeout: 10000 });
  } catch {
    throw new Error(`no toast matched ${re}: ${JSON.stringify(await page.evaluate(() => window.__toasts))}`);
  }
}

test('keys: Ctrl+C interrupts, Ctrl+W asks to close the tab, keys no shortcut claims reach the shell', async () => {
  const { context, page, errors, frames } = await openTerminal();
  try {
    await page.keyboard.type('sleep 100\n');
    await waitScreen(page, /sleep 100\s*$/);
    await page.keyboard.press('Control+C');
    await page.keyboard.type('echo done-$((40+2))\n');
    await waitScreen(page, /^done-42$/);
    assert.ok(frames.includes('\x03'));

    // Ctrl+W opens the close confirmation and sends nothing to the shell;
    // Escape keeps the tab and gives the keys back to the terminal.
    const tab = await page.evaluate(() => window.__quenkTerm.activeTabId());
    const before = frames.length;
    await page.keyboard.press('Control+W');
    await page.waitForFunction(() => document.querySelectorAll('.close-tab-confirm [role="alertdialog"]').length === 1);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.close-tab-confirm'));
    await page.keyboard.type('echo after-$((1+1))\n');
    await waitScreen(page, /^after-2$/);
    assert.ok(!frames.slice(before).includes('\x17'));
    assert.equal(await page.evaluate(() => window.__quenkTerm.activeTabId()), tab);

    // Readline's keys that no shortcut claims reach the shell; so does Ctrl+W
    // once no tab feature handles closing.
    for (const [key, byte, actions] of [
      ['Control+R', '\x12'],
      ['Control+D', '\x04'],
      ['Control+W', '\x17', { closeActiveTab: null }],
    ]) {
      if (actions) await page.evaluate((a) => window.__quenkInput.setInputActions(a), actions);
      await page.keyboard.type('echo x');
      await page.keyboard.press(key);
      await waitFor(() => frames.includes(byte), `${key} reaches the shell`);
      await page.keyboard.press('Control+C');
    }
    assert.equal(await page.evaluate(() => document.querySelector('.close-tab-confirm')), null);
    await page.keyboard.type('echo again-$((2+1))\n');
    await waitScreen(page, /^again-3$/);

    // Ctrl+C with a selection copies and does not interrupt.
    await page.evaluate(() => window.__quenkTerm.term.selectAll());
    const count = frames.length;
    await page.keyboard.press('Control+C');
    await page.waitForFunction(async () => (await navigator.clipboard.readText()).includes('again-3'));
    assert.ok(!frames.slice(count).includes('\x03'));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('an Escape that closes page UI is not typed into the shell', async () => {
  const { context, page, errors, frames } = await openTerminal();
  const focusTerminal = () => page.focus('#terminal-container .xterm-helper-textarea');
  const gone = (sel) => page.waitForFunction((s) => !document.querySelector(s), sel);
  const cases = [
    ['tab menu', async () => {
      await page.click('#tab-strip .tab.active', { button: 'right' });
      await page.waitForSelector('.tab-context-menu');
    }, () => gone('.tab-context-menu')],
    ['terminal menu', async () => {
      await page.click('#terminal-container', { button: 'right' });
      await page.waitForSelector('.term-ctx-menu');
    }, () => gone('.term-ctx-menu')],
    ['new-tab picker', async () => {
      await page.click('#btn-new-tab-menu');
      await page.waitForSelector('.term-ctx-menu');
    }, () => gone('.term-ctx-menu')],
    ['shorts mode', async () => {
      await page.keyboard.press('Control+Shift+M');
      await page.waitForFunction(() => document.body.classList.contains('shorts-mode'));
    }, () => page.waitForFunction(() => !document.body.classList.contains('shorts-mode'))],
  ];
  try {
    for (const [name, open, closed] of cases) {
      await open();
      await focusTerminal();
      const n = frames.length;
      await page.keyboard.press('Escape');
      await closed();
      assert.deepEqual(frames.slice(n), [], `${name}: the Escape reached the shell`);
    }
    await focusTerminal();
    await page.keyboard.type('echo after-$((3+4))\n');
    await waitScreen(page, /^after-7$/);
    assert.ok(!frames.some((f) => f.includes('\x1b')), 'no escape was sent');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('paste: multi-line text runs nothing until Enter with bracketed paste, line by line without', async () => {
  const { context, page, errors, frames } = await openTerminal();
  try {
    await page.evaluate(() => navigator.clipboard.writeText('echo A$((1+1))\necho B$((2+2))'));
    await page.keyboard.press('Control+V');
    await waitScreen(page, /^echo B\$\(\(2\+2\)\)$/);
    assert.ok(frames.some((f) => f.startsWith('\x1b[200~') && f.endsWith('\x1b[201~')));
    assert.doesNotMatch(await screen(page), /^A2$/m);
    await page.keyboard.press('Enter');
    await waitScreen(page, /^A2\nB4$/);

    // The context menu's Paste takes the same way (bracketed, guarded).
    await page.evaluate(() => navigator.clipboard.writeText('echo M$((3+4))'));
    const n = frames.length;
    await page.click('#terminal-container', { button: 'right', position: { x: 1250, y: 700 } });
    const menu = await page.evaluate(() => {
      const m = document.querySelector('.term-ctx-menu');
      const r = m.getBoundingClientRect();
      return {
        items: [...m.children].map((c) => (c.classList.contains('term-ctx-sep') ? '-' : c.querySelector('.term-ctx-label').textContent + (c.classList.contains('disabled') ? ' (off)' : ''))),
        inside: r.right <= innerWidth - 8 && r.bottom <= innerHeight - 8,
      };
    });
    assert.deepEqual(menu.items, ['Switch to desktop view (experimental)', '-', 'New Tab', 'New Window', '-',
      'Split Pane Vertically (off)', 'Split Pane Horizontally (off)', '-', 'Copy (off)', 'Copy as Formatted HTML (off)',
      'Blur selection permanently (off)', 'Learn redaction pattern (off)', 'Paste', 'Select All', '-', 'Clear Buffer', 'Find…', '-', 'Close Tab']);
    assert.equal(menu.inside, true);
    await page.locator('.term-ctx-menu .term-ctx-item', { hasText: /^Paste/ }).click();
    await page.waitForFunction((k) => document.querySelectorAll('.term-ctx-menu').length === 0 && k >= 0, n);
    await waitScreen(page, /echo M\$\(\(3\+4\)\)$/);
    assert.ok(frames.slice(n).some((f) => f === '\x1b[200~echo M$((3+4))\x1b[201~'));
    await page.keyboard.press('Enter');
    await waitScreen(page, /^M7$/);

    await page.keyboard.type("bind 'set enable-bracketed-paste off'\n");
    // The prompt after the bind line, not the one still showing while the
    // typed line is on its way to the shell.
    await waitScreen(page, /enable-bracketed-paste off'\n.*[#$] ?$/);
    await page.evaluate(() => navigator.clipboard.writeText('echo C$((3+3))\necho D$((4+4))'));
    const m = frames.length;
    await page.keyboard.press('Control+V');
    await waitScreen(page, /^C6$/);
    assert.ok(frames.slice(m).every((f) => !f.includes('\x1b[200~')));
    assert.doesNotMatch(await screen(page), /^D8$/m);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// Drops files built in the page (a browser gives names, not paths).
function dropFiles(page, names) {
  return page.evaluate((list) => {
    const dt = new DataTransfer();
    for (const name of list) dt.items.add(new File(['x'], name, { type: 'text/plain' }));
    const target = document.getElementById('terminal-container');
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
    }
  }, names);
}

test('drop in a browser: a hostile file name is refused, others are typed quoted', async () => {
  const { context, page, errors, frames } = await openTerminal();
  try {
    await dropFiles(page, ['evil\x1b[2J\rrm -rf x.txt']);
    await waitToast(page, /control characters/);
    assert.ok(!frames.some((f) => f.includes('evil')));

    await dropFiles(page, ["it's here.txt"]);
    await waitScreen(page, /'it'\\''s here\.txt' $/);
    assert.ok(frames.includes("\x1b[200~'it'\\''s here.txt' \x1b[201~"));
    assert.equal(await page.evaluate(() => document.getElementById('drop-overlay').classList.contains('show')), false);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// A stand-in window shell: the sidecar port, drop events, and commands that
// the app does not offer yet. `answer` is script run first for every other
// command (it may return a promise).
const FAKE_BRIDGE = (port, answer = '') => `
  (() => {
    const listeners = {};
    window.__fireNative = (name, payload) => (listeners[name] || []).forEach((fn) => fn({ event: name, id: 1, payload }));
    window.__nativeCalls = [];
    window.desktopBridge = {
      core: {
        invoke: (cmd, args) => {
          window.__nativeCalls.push([cmd, args]);
          if (cmd === 'quenk_sidecar_port') return Promise.resolve(${port});
          ${answer}
          return Promise.reject({ code: 'unknown-command', message: 'command ' + cmd + ' not found' });
        },
        convertFileSrc: (p) => 'quenkfile://localhost/' + encodeURIComponent(p),
      },
      event: { listen: (name, fn) => { (listeners[name] = listeners[name] || []).push(fn); return Promise.resolve(() => {}); } },
    };
  })();`;

test('drop in the desktop app: native drop events only, hostile paths refused', async () => {
  const { context, page, errors, frames } = await openTerminal({ init: FAKE_BRIDGE(app.sc.port) });
  try {
    await page.evaluate(() => window.__fireNative('drag-enter', { paths: ['/tmp/a'], position: { x: 1, y: 1 } }));
    assert.equal(await page.evaluate(() => document.getElementById('drop-overlay').classList.contains('show')), true);
    await page.evaluate(() => window.__fireNative('drag-drop', { paths: ['/tmp/bad\x1b#name', '/tmp/ok dir/f.txt'], position: { x: 1, y: 1 } }));
    await waitScreen(page, /'\/tmp\/ok dir\/f\.txt' $/);
    assert.equal(await page.evaluate(() => document.getElementById('drop-overlay').classList.contains('show')), false);
    await waitToast(page, /control characters/);
    assert.ok(!frames.some((f) => f.includes('bad')));
    // The web view's own drop of the same files is not typed a second time.
    const n = frames.length;
    await dropFiles(page, ['f.txt']);
    await page.keyboard.press('Control+U');
    await page.keyboard.type('echo end-$((2+3))\n');
    await waitScreen(page, /^end-5$/);
    assert.ok(!frames.slice(n).some((f) => f.includes('f.txt')));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('find bar highlights a marker; all-tabs search finds output of a background tab and jumps there', async () => {
  const { context, page, errors } = await openTerminal();
  try {
    const first = await page.evaluate(() => window.__quenkTerm.activeTabId());
    // A second tab becomes active; the first keeps running in the background.
    await page.evaluate(() => window.transportSend({ type: 'create-tab', cols: 80, rows: 24, title: 'Shell' }));
    await page.waitForFunction((id) => window.__quenkTerm.activeTabId() && window.__quenkTerm.activeTabId() !== id, first);
    await waitPrompt(page);
    const second = await page.evaluate(() => window.__quenkTerm.activeTabId());

    await page.keyboard.type('echo ZQ$((6*7))MARK\n');
    await waitScreen(page, /^ZQ42MARK$/);
    await page.keyboard.press('Control+F');
    await page.keyboard.type('zq42mark');
    await page.waitForFunction(() => document.querySelector('#term-search-bar .term-search-count').textContent === '1/1');
    assert.ok(await page.evaluate(() => document.querySelectorAll('#terminal-container .xterm-decoration').length) > 0);
    await page.locator('#term-search-bar .term-search-case').click();
    await page.waitForFunction(() => document.querySelector('#term-search-bar .term-search-count').textContent === '0/0');
    await page.locator('#term-search-bar input').press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('term-search-bar').hidden), true);

    // Output of the background tab reaches the page (every session's output
    // is asked for) and is searchable.
    await page.evaluate((id) => window.transportSend({ type: 'input', sessionId: id, data: 'echo QZ$((7*8))HIDDEN\r' }), first);
    await page.keyboard.press('Control+Shift+F');
    await page.keyboard.type('qz56hidden');
    await page.waitForFunction(() => {
      const input = document.querySelector('#multi-search-panel input');
      input.dispatchEvent(new Event('input'));
      return document.querySelector('#multi-search-panel .multi-search-summary').textContent === '1 match in 1 tab';
    }, null, { polling: 300 });
    const group = await page.evaluate(() => {
      const g = document.querySelector('#multi-search-panel .multi-search-group');
      return { tab: g.dataset.tab, badge: g.querySelector('.multi-search-badge').textContent, mark: g.querySelector('mark').textContent };
    });
    assert.deepEqual(group, { tab: first, badge: '1', mark: 'QZ56HIDDEN' });
    await page.locator('#multi-search-panel input').press('Enter');
    await page.waitForFunction((id) => window.__quenkTerm.activeTabId() === id, first);
    await page.waitForFunction(() => window.__pendingMultiSearch === null
      && document.querySelector('#term-search-bar .term-search-count').textContent === '1/1', null, { timeout: 15000 });
    // The tab just left keeps what its terminal showed: its marker is found
    // there now, and the tab on screen is searched in the terminal itself.
    await page.keyboard.press('Control+Shift+F');
    // Waits for the results of `q`: [summary, [tab of each group]].
    const hitsOf = async (q, mark) => {
      await page.locator('#multi-search-panel input').fill(q);
      return page.waitForFunction((m) => {
        document.querySelector('#multi-search-panel input').dispatchEvent(new Event('input'));
        const marks = [...document.querySelectorAll('#multi-search-panel mark')].map((x) => x.textContent);
        if (!marks.length || marks.some((x) => x !== m)) return null;
        return [document.querySelector('#multi-search-panel .multi-search-summary').textContent,
          [...document.querySelectorAll('#multi-search-panel .multi-search-group')].map((g) => g.dataset.tab)];
      }, mark, { polling: 300, timeout: 10000 }).then((h) => h.jsonValue());
    };
    assert.deepEqual(await hitsOf('zq42mark', 'ZQ42MARK'), ['1 match in 1 tab', [second]]);
    assert.deepEqual(await hitsOf('qz56hidden', 'QZ56HIDDEN'), ['1 match in 1 tab', [first]]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('all-tabs search looks through what the tabs recorded, masked as the terminal shows it', async () => {
  // The page's own redactor masks the key's value (privacy mode off: secrets only).
  const { context, page, errors } = await openTerminal();
  // Searches and waits for the summary `want`; returns the results' text.
  const search = async (q, want) => {
    await page.locator('#multi-search-panel input').fill(q);
    try {
      await page.waitForFunction((w) => {
        document.querySelector('#multi-search-panel input').dispatchEvent(new Event('input'));
        return document.querySelector('#multi-search-panel .multi-search-summary').textContent === w;
      }, want, { polling: 300, timeout: 10000 });
    } catch {
      throw new Error(`${q}: ${await page.evaluate(() => document.querySelector('#multi-search-panel').textContent)}`);
    }
    return page.evaluate(() => document.querySelector('#multi-search-panel .multi-search-results').textContent);
  };
  try {
    await page.keyboard.type('printf "%s_TOKEN=%s\\n" GITHUB abcd-$((1000+234))-efgh\n');
    await waitScreen(page, /^GITHUB_TOKEN= {14}$/);
    await page.keyboard.press('Control+Shift+F');
    await page.waitForSelector('#multi-search-panel:not([hidden])');
    const text = await search('github_token=', '1 match in 1 tab');
    assert.match(text, /GITHUB_TOKEN=/);
    assert.doesNotMatch(text, /1234/);
    await search('abcd-1234', 'no results');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('cloud delete guard: a declined command is cancelled with ETX, an accepted one runs, the switch turns it off', async () => {
  const { context, page, errors, frames } = await openTerminal();
  try {
    const dialogs = [];
    let answer = false;
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      return answer ? d.accept() : d.dismiss();
    });
    // Stand-ins, so no real cloud tool ever runs.
    await page.keyboard.type('for t in terraform kubectl pulumi; do eval "$t() { echo fake-$t \\"\\$*\\"; }"; done\n');
    await waitPrompt(page);
    const n = frames.length;
    await page.keyboard.type('sudo terraform -chdir=infra destroy\n');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'Blocked: terraform destroy');
    assert.equal(dialogs[0], 'Cloud Delete Guard blocked a destructive command:\n\nsudo terraform -chdir=infra destroy\n\nMatched: terraform destroy\n\nRun it anyway?');
    assert.equal(frames.at(-1), '\x03');
    assert.ok(!frames.slice(n).includes('\r'));

    answer = true;
    await page.keyboard.type('kubectl -n prod delete pod x\n');
    await waitScreen(page, /^fake-kubectl -n prod delete pod x$/);
    assert.match(dialogs[1], /Matched: kubectl delete/);

    await page.evaluate(() => localStorage.setItem('quenk-cloud-destroy-guard', '0'));
    await page.keyboard.type('pulumi destroy\n');
    await waitScreen(page, /^fake-pulumi destroy$/);
    assert.equal(dialogs.length, 2);

    // With the switch off, a tab in a production workspace is still guarded.
    answer = false;
    await page.evaluate(() => window.__quenkInput.setInputActions({ tabProfile: () => ({ id: 'p1', name: 'prod', prodGuard: true }) }));
    const m = frames.length;
    await page.keyboard.type('helm delete api --force\n');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'Blocked: helm uninstall/delete');
    assert.equal(dialogs.length, 3);
    assert.deepEqual(frames.slice(m).filter((f) => f === '\r' || f === '\x03'), ['\x03']);
    assert.doesNotMatch(await screen(page), /fake-terraform/);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('session recording: saved as a log with its header and shown in the log viewer', async () => {
  const { context, page, errors, frames } = await openTerminal();
  try {
    await page.click('#btn-record-session');
    assert.equal(await toastText(page), 'Session recording started');
    assert.equal(await page.evaluate(() => document.getElementById('btn-record-session').title), 'Stop recording — click to save session log');
    await page.click('#terminal-container');
    await page.keyboard.type('printf "\\033[1;32mREC%s\\033[0m\\n" -ORDED\n');
    await waitScreen(page, /^REC-ORDED$/);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-record-session')]);
    assert.match(download.suggestedFilename(), /^session-\d+\.log$/);
    const text = fs.readFileSync(await download.path(), 'utf8');
    const lines = text.split('\n');
    assert.equal(lines[0], '# Quenkdesk session log');
    assert.match(lines[1], /^# started: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.match(lines[2], /^# ended: {3}\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.equal(lines[3], `# tab:     ${await page.evaluate(() => window.__quenkTerm.activeTabId())}`);
    assert.equal(lines[4], '');
    assert.match(text, /^REC-ORDED\r?$/m);
    assert.ok(!text.includes('\x1b['));
    assert.equal(await toastText(page), 'Session log downloaded');
    assert.equal(await page.evaluate(() => document.getElementById('btn-record-session').title), 'Record session log — captures all terminal output until stopped');

    // Played back in the viewer; the title loses markup characters.
    await page.evaluate((body) => {
      const url = URL.createObjectURL(new Blob([body], { type: 'text/plain' }));
      window.__quenkInput.openLogViewer({ title: '<img src=x onerror=alert(1)>', filepath: '/tmp/my logs/s.log', source: url });
    }, text);
    await page.waitForFunction(() => /REC-ORDED/.test(document.getElementById('log-body').textContent));
    const head = await page.evaluate(() => ({
      title: document.querySelector('#log-viewer-modal .log-viewer-title').textContent,
      path: document.querySelector('#log-viewer-modal .log-viewer-path').textContent,
      imgs: document.querySelectorAll('#log-viewer-modal img').length,
    }));
    assert.deepEqual(head, { title: 'img src=x onerror=alert(1)', path: '/tmp/my logs/s.log', imgs: 0 });
    await page.locator('#log-viewer-modal button', { hasText: 'Show in folder' }).click();
    assert.equal(await toastText(page), 'Desktop only');
    await page.locator('#log-viewer-modal button', { hasText: 'Insert @path' }).click();
    assert.equal(await page.evaluate(() => document.getElementById('log-viewer-modal')), null);
    await waitScreen(page, /@"\/tmp\/my logs\/s\.log" $/);
    assert.ok(frames.some((f) => f.includes('@"/tmp/my logs/s.log" ')));

    // Stopping with nothing captured still gives the header alone.
    await page.click('#btn-record-session');
    const [empty] = await Promise.all([page.waitForEvent('download'), page.click('#btn-record-session')]);
    assert.equal(fs.readFileSync(await empty.path(), 'utf8').split('\n').length, 6);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// The desktop app without the native log command, whose first save fails:
// the recording survives the failure and reaches the browser download.
const SAVE_FAILS_ONCE = (port) => FAKE_BRIDGE(port, `
  if (cmd === 'save_session_log' && (window.__saves = (window.__saves || 0) + 1) === 1) return Promise.reject({ code: 'io', message: 'disk full' });
  return Promise.reject({ code: 'unknown-command', message: 'command ' + cmd + ' not found' });`);

test('session recording in the desktop app: nothing is lost on a failed save, a missing command falls back to a download', async () => {
  const { context, page, errors } = await openTerminal({ init: SAVE_FAILS_ONCE(app.sc.port) });
  try {
    await page.click('#btn-record-session');
    await page.click('#terminal-container');
    await page.keyboard.type('echo FIRST-$((1+1))\n');
    await waitScreen(page, /^FIRST-2$/);
    await page.click('#btn-record-session');
    await waitToast(page, /^Failed to save session: disk full$/);

    // Recording again keeps what the failed save held; the second save goes
    // to the browser path because the app has no such command.
    await page.click('#btn-record-session');
    await page.click('#terminal-container');
    await page.keyboard.type('echo SECOND-$((2+2))\n');
    await waitScreen(page, /^SECOND-4$/);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-record-session')]);
    const text = fs.readFileSync(await download.path(), 'utf8');
    assert.match(text, /^FIRST-2\r?$/m);
    assert.match(text, /^SECOND-4\r?$/m);
    assert.equal(await toastText(page), 'Session log downloaded');
    const saves = await page.evaluate(() => window.__nativeCalls.filter(([c]) => c === 'save_session_log').length);
    assert.equal(saves, 2);

    // A saved log is gone from the recorder: the next one starts empty.
    await page.click('#btn-record-session');
    const [empty] = await Promise.all([page.waitForEvent('download'), page.click('#btn-record-session')]);
    assert.equal(fs.readFileSync(await empty.path(), 'utf8').split('\n').length, 6);

    // The screenshot button decides "not offered" the same way.
    await page.click('#btn-screenshot');
    await waitToast(page, /^Screenshot requires the desktop app$/);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the More tools menu opens, closes on Escape or a press outside, and pastes a picture from the clipboard', async () => {
  const { context, page, errors, frames, sent } = await openTerminal();
  const menuOpen = () => page.evaluate(() => ({
    shown: !document.getElementById('tb-menu').hidden && document.getElementById('tb-menu').getBoundingClientRect().height > 0,
    expanded: document.getElementById('btn-tb-overflow').getAttribute('aria-expanded'),
  }));
  try {
    assert.deepEqual(await menuOpen(), { shown: false, expanded: 'false' });
    await page.click('#btn-tb-overflow');
    assert.deepEqual(await menuOpen(), { shown: true, expanded: 'true' });
    assert.ok(await page.locator('#btn-upload-image').isVisible());
    // Escape closes it and goes no further.
    await page.focus('#terminal-container .xterm-helper-textarea');
    const n = frames.length;
    await page.keyboard.press('Escape');
    assert.deepEqual(await menuOpen(), { shown: false, expanded: 'false' });
    assert.deepEqual(frames.slice(n), []);
    // A press outside closes it; the button toggles it.
    await page.click('#btn-tb-overflow');
    await page.mouse.click(600, 500);
    assert.deepEqual(await menuOpen(), { shown: false, expanded: 'false' });
    await page.click('#btn-tb-overflow');
    await page.click('#btn-tb-overflow');
    assert.deepEqual(await menuOpen(), { shown: false, expanded: 'false' });

    // Paste image from the menu: the clipboard's picture is stored and its
    // path typed; the item closes the menu.
    const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
    await page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      await navigator.clipboard.write([new ClipboardItem({ 'image/png': new Blob([bytes], { type: 'image/png' }) })]);
    }, png);
    await page.click('#btn-tb-overflow');
    await page.click('#btn-paste-image');
    assert.deepEqual(await menuOpen(), { shown: false, expanded: 'false' });
    await waitFor(() => sent.some((m) => m.type === 'save-image'), 'save-image sent');
    await waitScreen(page, /\.png' ?$/);
    await waitToast(page, /^📎 Pasted image path → /);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('in French the status, the terminal menu, the find bar and the all-tabs search read in French', async () => {
  const { context, page, errors } = await openTerminal({ init: "try { localStorage.setItem('zq-locale', 'fr'); } catch {}" });
  try {
    await page.waitForFunction(() => document.documentElement.lang === 'fr');
    await page.waitForFunction(() => document.getElementById('status-text').textContent === 'Connecté');
    await page.click('#terminal-container', { button: 'right' });
    const items = await page.evaluate(() => [...document.querySelectorAll('.term-ctx-menu .term-ctx-item')].map((n) => n.firstChild.textContent));
    for (const want of ['Nouvel onglet', 'Copier', 'Coller', 'Tout sélectionner', 'Fermer l’onglet']) assert.ok(items.includes(want), `${want} in ${JSON.stringify(items)}`);
    assert.ok(!items.includes('Paste'));
    await page.keyboard.press('Escape');

    await page.click('#terminal-container');
    await page.keyboard.press('Control+F');
    const find = await page.evaluate(() => {
      const bar = document.getElementById('term-search-bar');
      return { placeholder: bar.querySelector('input').placeholder, titles: [...bar.querySelectorAll('button')].map((b) => b.title) };
    });
    assert.equal(find.placeholder, 'Rechercher dans le terminal…');
    assert.deepEqual(find.titles, ['Précédent (Maj+Entrée)', 'Suivant (Entrée)', 'Respecter la casse', 'Fermer (Échap)']);
    await page.keyboard.press('Escape');

    await page.keyboard.press('Control+Shift+F');
    await page.waitForSelector('#multi-search-panel:not([hidden])');
    assert.equal(await page.evaluate(() => document.querySelector('#multi-search-panel input').placeholder), 'Rechercher dans tous les onglets… (Ctrl+Shift+F)');
    await page.keyboard.type('zz-no-such-text-zz');
    await page.waitForFunction(() => document.querySelector('.multi-search-summary').textContent === 'aucun résultat');
    assert.equal(await page.evaluate(() => document.getElementById('btn-hide-tabs').title), 'Masquer les onglets — repliez la barre ; pointez le bord supérieur pour la faire revenir (Ctrl+Shift+H)');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('pictures: a pasted picture is stored and, alone in a shell, has its path typed; an uploaded one too', async () => {
  const { context, page, errors, sent } = await openTerminal();
  try {
    const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
    await page.evaluate((b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], 'shot.png', { type: 'image/png' }));
      document.querySelector('#terminal-container .xterm-helper-textarea')
        .dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    }, png);
    await waitFor(() => sent.some((m) => m.type === 'save-image'), 'save-image sent');
    const save = sent.find((m) => m.type === 'save-image');
    assert.match(save.requestId, /^img-\d+-\d+$/);
    assert.equal(save.data, png);
    assert.equal(save.mimeType, 'image/png');
    // A picture alone pasted into a shell has its saved path typed.
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('📎 Pasted image path → '));
    await waitScreen(page, /\.png' $/);
    await page.keyboard.press('Control+U');

    await page.setInputFiles('#file-input', { name: 'up.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64') });
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('📎 Pasted image path → '));
    await waitScreen(page, /\.png' $/);
    assert.equal(await page.evaluate(() => document.getElementById('file-input').value), '');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
