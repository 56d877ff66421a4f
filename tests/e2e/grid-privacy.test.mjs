// Privacy mode and the swarm grid in headless Chromium against the real
// sidecar and real shells: what two tiles already show (one live emulator,
// one snapshot) is masked anew when privacy mode is switched on, when its
// style changes and when it is switched off again, and the main terminal
// shows the new masking once the grid is closed.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startSidecar, launchBrowser, openPage, waitShellPrompt, waitFor } from './lib/harness.mjs';

const KEY = 'abcd1234efgh';
const MAIL = 'mail-a@x.io';
const BLANKS = ' '.repeat(KEY.length);


// What a tile shows: its live emulator's rows, else its snapshot.
const tileView = (page, id) => page.evaluate((sid) => {
  const body = document.querySelector(`.swarm-tile[data-session-id="${sid}"] .swarm-tile-body`);
  if (!body) return { live: false, text: '' };
  const rows = body.querySelector('.xterm-rows');
  const snap = body.querySelector('.swarm-snap');
  if (rows) return { live: true, text: [...rows.children].map((r) => r.textContent).join('\n') };
  return { live: false, text: snap && !snap.hidden ? snap.textContent : '' };
}, id);

// Waits until the output line of the tile's `echo ... # <mark>` reads as
// `want` says; the command line itself is skipped.
async function tileLine(page, id, mark, want, what) {
  return waitFor(async () => {
    const v = await tileView(page, id);
    const line = v.text.split('\n').map((l) => l.replace(/\s+$/, ''))
      .find((l) => !l.includes(`# ${mark}`) && l.includes('OPENAI_API_KEY=')) || '';
    return { ok: want(line, v), line, live: v.live, shown: v.text.replace(/\s+\n/g, '\n').trim().slice(-300) };
  }, what, 15000, { every: 100, done: (v) => v.ok });
}

test('privacy mode re-masks what the grid tiles already show', async (t) => {
  const sc = await startSidecar();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); await sc.stop(); });
  const { page, errors } = await openPage(browser, `${sc.origin}/`, {
    viewport: { width: 1400, height: 900 },
    init: () => { try { localStorage.setItem('zq-splash-seen', '1'); } catch { /* no storage */ } },
  });
  await waitShellPrompt(page);
  const first = await page.evaluate(() => window.__quenkTerm.activeTabId());
  await page.evaluate(() => window.createTab('Shell', { focus: false }));
  await page.waitForFunction(() => window.__quenkTabs.getTabs().length === 2, null, { timeout: 10000 });
  const second = await page.evaluate((f) => window.__quenkTabs.getTabs().find((x) => x.id !== f).id, first);

  await page.evaluate(() => window.__quenkCore.grid.toggle(true));
  await page.waitForFunction(() => document.querySelectorAll('#swarm-tiles .swarm-tile').length === 2, null, { timeout: 10000 });
  for (const [id, mark] of [[first, 'mark-one'], [second, 'mark-two']]) {
    await page.evaluate(([sid, line]) => window.transportSend({ type: 'input', sessionId: sid, data: `${line}\r` }),
      [id, `echo OPENAI_API_KEY=${KEY} ${MAIL} # ${mark}`]);
  }
  const plain = (line) => line === `OPENAI_API_KEY=${BLANKS} ${MAIL}`;
  await tileLine(page, first, 'mark-one', plain, 'the key masked and the address shown in the first tile');
  await tileLine(page, second, 'mark-two', plain, 'the key masked and the address shown in the second tile');
  // The active tab's tile keeps its live emulator; the other one, quiet,
  // falls back to a snapshot.
  const active = await page.evaluate(() => window.__quenkTerm.activeTabId());
  const [liveId, liveMark, snapId, snapMark] = active === first
    ? [first, 'mark-one', second, 'mark-two'] : [second, 'mark-two', first, 'mark-one'];
  await tileLine(page, snapId, snapMark, (line, v) => !v.live && plain(line), 'a snapshot in the quiet tile', 20000);

  const sent = [];
  await page.exposeFunction('__noteSent', (type) => { sent.push(type); });
  await page.evaluate(() => {
    const tr = window.transport;
    const orig = tr.send.bind(tr);
    tr.send = (msg) => { try { window.__noteSent(msg && msg.type); } catch { /* ignore */ } return orig(msg); };
  });

  const cases = [
    {
      what: 'privacy mode on: the address becomes an alias, the key stays blank',
      act: () => page.evaluate(() => document.getElementById('btn-privacy-mode').click()),
      want: (line) => line === `OPENAI_API_KEY=${BLANKS} user1@example.com`,
    },
    {
      what: 'style "blur": the key as blur characters, the address concealed',
      act: () => page.evaluate(() => window.setPrivacyStyle('blur')),
      want: (line) => line === `OPENAI_API_KEY=${'▒'.repeat(KEY.length)} ${'▒'.repeat(MAIL.length)}`,
    },
    {
      what: 'privacy mode off: the address is shown again, the key is still concealed',
      act: () => page.evaluate(() => document.getElementById('btn-privacy-mode').click()),
      want: (line) => line === `OPENAI_API_KEY=${'▒'.repeat(KEY.length)} ${MAIL}`,
    },
    {
      what: 'style "mixed" and privacy mode on again: the aliases start at one',
      act: () => page.evaluate(() => { window.setPrivacyStyle('mixed', { silent: true }); window.setPrivacyMode(true); }),
      want: (line) => line === `OPENAI_API_KEY=${BLANKS} user1@example.com`,
    },
  ];
  for (const c of cases) {
    await c.act();
    const one = await tileLine(page, liveId, liveMark, c.want, `${c.what} (live tile)`);
    const two = await tileLine(page, snapId, snapMark, c.want, `${c.what} (snapshot tile)`);
    assert.equal(one.live, true, 'the active tab keeps its live emulator');
    assert.equal(two.live, false, 'the quiet tab stays a snapshot');
    const all = `${(await tileView(page, liveId)).text}\n${(await tileView(page, snapId)).text}`;
    assert.ok(!all.includes(KEY), `${c.what}: the key is nowhere in the tiles`);
  }
  // The grid redraws its tiles itself: the main terminal is not replayed while it is shown.
  assert.ok(!sent.includes('attach'), `no "attach" while the grid is shown: ${sent.join(',')}`);

  // Closing the grid replays the main terminal's screen with the masking of now.
  await page.evaluate(() => window.__quenkCore.grid.toggle(false));
  await page.waitForFunction((mail) => window.__quenkTerm.bufferLines()
    .some((l) => l.startsWith('OPENAI_API_KEY=') && l.includes('user1@example.com') && !l.includes(mail)), MAIL, { timeout: 15000 });
  assert.ok(sent.includes('attach'), 'the main terminal asked for its screen again');
  const main = await page.evaluate(() => window.__quenkTerm.bufferLines().join('\n'));
  assert.ok(!main.includes(KEY) && !main.includes(MAIL), 'neither the key nor the address in the main terminal');
  assert.deepEqual(errors, []);
});
