// The agent chat renderer in headless Chromium, on recorded digests: what
// a digest draws, word marks in edits, hidden media, keyed drawing, the
// full output of a cut tool result, earlier messages, the link and path
// choosers, the looks, and hostile fields that must stay inert text.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, tempDir } from './lib/harness.mjs';
import { buildChatPage } from './agent-chat/build-page.mjs';
import { tour, hostile, PAYLOADS, iso } from './agent-chat/fixtures.mjs';

const require = createRequire(import.meta.url);

const shared = { sc: null, browser: null, home: null };
// A 1×1 PNG for every picture the sidecar would serve.
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

test.before(async () => {
  const pub = await buildChatPage(tempDir('qd-chat-page-'));
  shared.home = tempDir('qd-chat-home-');
  fs.mkdirSync(path.join(shared.home, 'proj', 'src'), { recursive: true });
  fs.writeFileSync(path.join(shared.home, 'proj', 'src', 'app.js'), 'export {};\n');
  shared.sc = await startSidecar({ home: shared.home, publicDir: pub });
  shared.browser = await launchBrowser();
});

test.after(async () => {
  if (shared.browser) await shared.browser.close();
  if (shared.sc) await shared.sc.stop();
});

async function openChat() {
  const context = await shared.browser.newContext({ viewport: { width: 1200, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: shared.sc.origin });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e && e.stack || e)));
  await page.route(/\/api\/(?:image-preview|sessions\/[^/]+\/agent-image|skin\/[^/]+\/tool-image)/, (route) => route.fulfill({ status: 200, contentType: 'image/png', body: PIXEL }));
  await page.goto(`${shared.sc.origin}/chat.html`);
  await page.waitForFunction(() => window.__chatReady === true);
  return { page, errors, close: () => context.close() };
}

const render = (page, digest) => page.evaluate((d) => window.__chatTest.render(d), digest);

test('a recorded digest draws its turns, cards, diffs, text and media', async () => {
  const { page, errors, close } = await openChat();
  try {
    await render(page, tour);
    const keys = await page.$$eval('.as-log > [data-key]', (els) => els.map((e) => e.getAttribute('data-key')));
    assert.deepEqual(keys, ['s:s1', 't:u1', 't:u2', 't:u3', 't:u4', 't:u5', 's:s2']);
    // Edit cards start open, the others closed and without their detail.
    const open = await page.$$eval('.as-tool', (els) => els.map((e) => [e.getAttribute('data-card'), e.classList.contains('open'), Boolean(e.querySelector('.as-card-body'))]));
    assert.deepEqual(open, [['tool:tb', false, false], ['tool:te', true, true], ['tool:tr', false, false], ['tool:tm', false, false], ['tool:tt', false, false],
      ['tool:tq', false, false], ['tool:tw', true, true], ['tool:tg', false, false], ['tool:tx', false, false]]);
    await page.evaluate((d) => {
      d.messages.find((m) => m.id === 'a1').blocks.find((b) => b.id === 'tg').more = false;
      window.__chatTest.render(d);
    }, tour);
    for (const id of ['tb', 'tr', 'tm', 'tt', 'tq', 'tx']) await page.locator(`[data-card="tool:${id}"] > .as-card-head`).click();
    await page.evaluate((d) => window.__chatTest.render(d), tour);
    await page.locator('[data-card="tool:tg"] > .as-card-head').click();
    // [selector, expected text (substring) or null, expected count or null]
    const table = [
      ['.as-recap', 'While you were away Ran the tests. Two failed.', 1],
      ['[data-key="t:u1"] .as-prompt', 'Fix the bug shown in please', 1],
      ['[data-key="t:u1"] img.as-pimg[alt="Image #1"][src="/api/sessions/t1/agent-image/1"]', null, 1],
      ['[data-key="t:u1"] .as-cmd-chip', '/review', 1],
      ['.as-text.as-muted', 'Looking at the failing test first.', 1],
      ['[data-card="tool:tb"].as-failed.open .as-meta', 'exit 2', 1],
      ['[data-card="tool:tb"] .as-cmd', '$ npm test', 1],
      ['[data-card="tool:te"].as-edit.open .as-verb', 'Edited', 1],
      ['[data-card="tool:te"] .as-meta', '+1 −1', 1],
      ['[data-card="tool:te"] .as-diff-path', '~/proj/src/app.js', 1],
      ['[data-card="tool:tr"] .as-meta', 'lines 10–30', 1],
      ['[data-card="tool:tm"] .as-verb', 'github x', 1],
      ['[data-card="tool:tm"] .as-target', 'create issue · Bug', 1],
      ['[data-card="tool:tt"] .as-verb', 'Updated the plan', 1],
      ['[data-card="tool:tt"] .as-todo-completed', 'Reproduce', 1],
      ['[data-card="tool:tq"] .as-answers', ' → Postgres', 1],
      ['[data-card="tool:tq"] .as-out', '  · SQLite', 1],
      ['[data-card="tool:tw"].open .as-meta', '+1 −1 · 100 lines', 1],
      ['[data-card="tool:tw"] .as-diff-path', '~/proj/src/theme.css', 1],
      ['[data-card="tool:tw"] .as-binary', '~/proj/logo.bin — binary file changed', 1],
      ['[data-card="tool:tg"] .as-loading', 'Loading the full output…', 1],
      ['[data-card="tool:tx"].as-running .as-dot-running', null, 1],
      ['[data-card="tool:tx"] .as-cmd', '$ git status', 1],
      ['.as-rail', null, 1],
      ['h2.as-h', 'Done', 1],
      ['.as-path[data-path="src/app.js"]', 'src/app.js', 1],
      ['.as-path[data-path="~/proj/notes.md"]', '~/proj/notes.md', 1],
      ['.as-path[data-path="/home/dev/proj/src/util.ts"]', null, 1],
      ['a.as-link[href="https://example.com/docs"]', 'https://example.com/docs', 1],
      ['.as-code .as-code-lang', 'js', 1],
      ['.as-code .hljs-keyword', 'const', 1],
      ['.as-plan .as-verb', 'Proposed plan', 1],
      ['.as-worked', 'Worked for 1m 5s', 1],
      ['.as-files.open .as-verb', 'Files changed', 1],
      ['.as-files .as-target', 'util.ts, README.md', 1],
      ['.as-files .as-meta', '+2 −1', 1],
      ['.as-preview', 'Running locally', 2],
      ['.as-preview [data-url="http://localhost:5173/"]', 'Open preview', 1],
      ['.as-preview [data-file="/home/dev/proj/out/report.html"]', 'Open preview', 1],
      ['[data-key="t:u2"] .as-ent', null, 4],
      ['[data-key="t:u2"] .as-ent-dir .as-ent-name', 'src/', 1],
      ['[data-key="t:u2"] .as-ent-video .as-ent-size', '5.3 MB', 1],
      ['[data-key="t:u2"] .as-ent-file .as-ent-icon', 'JSON', 1],
      ['[data-key="t:u2"] .as-ent-image img.as-ent-thumb', null, 1],
      ['[data-key="t:u3"] .as-waiting', 'running…', 1],
      ['[data-key="t:u4"] .as-tiles .as-tile', null, 3],
      ['[data-key="t:u5"] .as-label', 'queued', 1],
      ['[data-key="s:s2"].as-error', 'API error: overloaded', 1],
    ];
    for (const [sel, text, count] of table) {
      const found = await page.$$eval(sel, (els) => els.map((e) => e.textContent));
      if (count !== null) assert.equal(found.length, count, `${sel}: ${found.length} found`);
      if (text !== null) assert.ok(found.some((t) => t.includes(text)), `${sel}: ${JSON.stringify(found)} lacks ${JSON.stringify(text)}`);
    }
    // A code card copies its code.
    const copy = page.locator('.as-code .as-copy').first();
    await copy.click();
    await page.waitForFunction(() => document.querySelector('.as-code .as-copy').textContent === 'Copied');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'const b = 1;');
    // Media of the files-changed turn join the gallery; the card leaves them out.
    assert.equal(await page.$$eval('[data-key="t:u1"] .as-gallery img[src*="shots%2Fafter.png"]', (e) => e.length), 1);
    assert.deepEqual(errors, []);
  } finally { await close(); }
});

test('an edit that changes one word marks only that word; a mostly changed line has no marks', async () => {
  const { page, close } = await openChat();
  try {
    const edit = (id, oldS, newS) => ({ type: 'tool', id, name: 'Edit', done: true, input: { file_path: '/w/a.js', old_string: oldS, new_string: newS } });
    await render(page, {
      total: 2,
      messages: [
        { id: 'u', role: 'user', ts: iso(0), blocks: [{ type: 'text', text: 'go' }] },
        { id: 'a', role: 'assistant', ts: iso(1000), blocks: [
          edit('one', 'let a = 1', 'let b = 1'),
          edit('mid', 'const total = sum(items, 0);', 'const total = sum(values, 0);'),
          edit('most', 'abcdefghij', 'zzzzzzzzzz'),
          edit('grow', 'x', 'x = compute(everything, at, once)'),
        ] },
      ],
    });
    const marks = (id) => page.$$eval(`[data-card="tool:${id}"] .as-dl`, (rows) => rows.map((r) => [r.classList.contains('as-add') ? '+' : r.classList.contains('as-del') ? '-' : ' ',
      [...r.querySelectorAll('mark.as-wd')].map((m) => m.textContent)]));
    const cases = [
      ['one', [['-', ['a']], ['+', ['b']]]],
      ['mid', [['-', ['items']], ['+', ['values']]]],
      ['most', [['-', []], ['+', []]]],
      ['grow', [['-', []], ['+', []]]],
    ];
    for (const [id, want] of cases) assert.deepEqual(await marks(id), want, id);
  } finally { await close(); }
});

test('with media hidden a turn shows the count of its images and videos, and a click shows them', async () => {
  const { page, close } = await openChat();
  try {
    await page.evaluate(() => window.__chatTest.chat.setMedia(false));
    await render(page, tour);
    const chip = page.locator('[data-key="t:u4"] .as-media-chip');
    assert.equal((await chip.textContent()).trim(), '2 images · 1 video — show');
    assert.equal(await page.locator('[data-key="t:u4"] .as-tile').count(), 0);
    await chip.click();
    assert.equal(await page.locator('[data-key="t:u4"] .as-tile').count(), 3);
    await page.locator('[data-key="t:u4"] .as-tile-video').click();
    const calls = await page.evaluate(() => window.__chatTest.calls.filter((c) => c[0] === 'onOpenVideo'));
    assert.deepEqual(calls, [['onOpenVideo', '/api/localfile?path=%2Fhome%2Fdev%2Fproj%2Fdemo.mp4', '/home/dev/proj/demo.mp4']]);
    // Toggling media forgets what was revealed.
    await page.evaluate(() => window.__chatTest.chat.setMedia(false));
    assert.equal(await chip.count(), 1);
  } finally { await close(); }
});

test('keyed drawing keeps the node of every unchanged entry', async () => {
  const { page, close } = await openChat();
  try {
    await render(page, tour);
    await page.evaluate(() => {
      window.__before = new Map([...document.querySelectorAll('.as-log > [data-key]')].map((e) => [e.getAttribute('data-key'), e]));
    });
    const next = structuredClone(tour);
    next.messages.splice(6, 0, { id: 'a4b', role: 'assistant', ts: iso(122000), blocks: [{ type: 'text', text: 'One more thing.' }] });
    next.messages.push({ id: 'u9', role: 'user', ts: iso(140000), blocks: [{ type: 'text', text: 'thanks' }] });
    next.total += 2;
    const stats = await render(page, next);
    const result = await page.evaluate(() => {
      const now = [...document.querySelectorAll('.as-log > [data-key]')];
      return now.map((e) => [e.getAttribute('data-key'), window.__before.get(e.getAttribute('data-key')) === e, e.querySelector('.fresh') ? 'fresh' : '']);
    });
    assert.deepEqual(result, [
      ['s:s1', true, ''], ['t:u1', true, ''], ['t:u2', true, ''], ['t:u3', true, ''],
      ['t:u4', false, 'fresh'], ['t:u5', true, ''], ['s:s2', true, ''], ['t:u9', false, 'fresh'],
    ]);
    assert.deepEqual(stats, { kept: 6, made: 2, removed: 0 });
    // The same digest again (a fresh copy) draws nothing new.
    assert.deepEqual(await render(page, structuredClone(next)), { kept: 8, made: 0, removed: 0 });
  } finally { await close(); }
});

test('opening a cut tool result fetches the full block once and draws it', async () => {
  const { page, close } = await openChat();
  try {
    await page.evaluate(() => window.__chatTest.setFull('tg', { id: 'tg', name: 'Grep', result: 'a.js:1: TODO whole', done: true }));
    await render(page, tour);
    const card = page.locator('[data-card="tool:tg"]');
    let fetches = await page.evaluate(() => window.__chatTest.calls.filter((c) => c[0] === 'apiFetch').length);
    assert.equal(fetches, 0, 'a closed card does not fetch');
    await card.locator('.as-card-head').click();
    await page.waitForFunction(() => /TODO whole/.test(document.querySelector('[data-card="tool:tg"]').textContent));
    assert.equal(await card.locator('.as-loading').count(), 0);
    assert.ok(await card.evaluate((e) => e.classList.contains('open')));
    fetches = await page.evaluate(() => window.__chatTest.calls.filter((c) => c[0] === 'apiFetch').map((c) => c[1]));
    assert.deepEqual(fetches, ['/api/skin/t1/tool/tg']);
    assert.ok(await page.evaluate(() => window.__chatTest.calls.some((c) => c[0] === 'onInvalidate')));
    // The user's choice survives redraws: close it again, then redraw.
    await card.locator('.as-card-head').click();
    await render(page, structuredClone(tour));
    assert.equal(await page.locator('[data-card="tool:tg"].open').count(), 0);
  } finally { await close(); }
});

test('41 messages with a tail of 40 offer the earlier one; a click asks for 80 more', async () => {
  const { page, close } = await openChat();
  try {
    const messages = Array.from({ length: 40 }, (_, i) => ({ id: `m${i}`, role: i % 2 ? 'assistant' : 'user', ts: iso(i * 1000), blocks: [{ type: 'text', text: `message ${i}` }] }));
    await render(page, { total: 41, messages });
    const first = page.locator('.as-log > [data-key]').first();
    assert.equal(await first.getAttribute('data-key'), 'earlier');
    assert.equal((await first.textContent()).trim(), 'Show earlier messages (1 more)');
    await first.locator('button').click();
    const calls = await page.evaluate(() => window.__chatTest.calls.filter((c) => c[0] === 'onTail' || c[0] === 'onInvalidate'));
    assert.deepEqual(calls, [['onInvalidate'], ['onTail', 120]]);
    assert.equal(await page.evaluate(() => window.__chatTest.chat.tail), 120);
    // The earlier messages come in above; what was in view stays in place.
    const where = () => page.evaluate(() => document.querySelector('[data-key="t:m10"]').getBoundingClientRect().top);
    const before = await where();
    const more = Array.from({ length: 80 }, (_, i) => ({ id: `e${i}`, role: i % 2 ? 'assistant' : 'user', ts: iso(i), blocks: [{ type: 'text', text: `earlier ${i}` }] }));
    await render(page, { total: 121, messages: [...more, ...messages] });
    // Wait until the view has settled (two equal readings in a row).
    let after = await where();
    for (let i = 0, last = NaN; i < 50 && after !== last; i += 1) {
      last = after;
      await page.waitForTimeout(100);
      after = await where();
    }
    assert.ok(Math.abs(after - before) < 2, `the message in view did not move: ${before} -> ${after}`);
    assert.equal(await page.locator('.as-log > [data-key]').first().getAttribute('data-key'), 'earlier');
    await render(page, { total: 0, messages: [] });
    assert.equal((await page.locator('.as-empty-title').textContent()).trim(), 'Start a conversation');
    assert.equal(await page.locator('.as-empty-text').textContent(), 'Everything the agent does in this tab shows up here, and the terminal stays one click away.');
    await render(page, { total: 2, messages: messages.slice(0, 2) });
    assert.equal(await page.locator('.as-empty').count(), 0);
    assert.equal(await page.locator('.as-log > [data-key]').count(), 1);
  } finally { await close(); }
});

test('paths open the file chooser through the sidecar; web links open the link chooser', async () => {
  const { page, close } = await openChat();
  try {
    const proj = path.join(shared.home, 'proj');
    await render(page, {
      total: 2,
      messages: [
        { id: 'u', role: 'user', ts: iso(0), cwd: proj, blocks: [{ type: 'text', text: 'where?' }] },
        { id: 'a', role: 'assistant', ts: iso(1000), cwd: proj, blocks: [{ type: 'text', text: 'In src/app.js and src/gone.js, see https://example.com/x' }] },
      ],
    });
    await page.locator('.as-path[data-path="src/app.js"]').click();
    const chooser = page.locator('.link-chooser');
    await chooser.waitFor();
    assert.equal(await chooser.locator('.link-chooser-title').textContent(), 'src/app.js');
    assert.ok((await chooser.locator('.link-chooser-label').allTextContents()).includes('Copy path'));
    await page.keyboard.press('Escape');
    await page.locator('.as-path[data-path="src/gone.js"]').click();
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'src/gone.js is not on disk');
    await page.locator('a.as-link').click();
    await chooser.waitFor();
    assert.equal(await chooser.locator('.link-chooser-title').textContent(), 'https://example.com/x');
    assert.ok((await chooser.locator('.link-chooser-label').allTextContents()).includes('Copy URL'));
    const opened = await page.evaluate(() => window.__chatTest.calls.filter((c) => c[0] === 'openPath').map((c) => c.slice(1)));
    assert.deepEqual(opened, [['src/app.js', proj], ['src/gone.js', proj]]);
  } finally { await close(); }
});

test('every look sets its style, palette and font on the chat', async () => {
  const { page, close } = await openChat();
  try {
    const shotDir = process.env.QUENK_CHAT_SHOTS || '';
    await render(page, tour);
    const styles = await page.evaluate(() => window.__chatTest.styles);
    assert.equal(styles.length, 8);
    for (const key of styles) {
      const look = await page.evaluate((k) => window.__chatTest.look(k), key);
      const seen = await page.evaluate(() => {
        const el = document.getElementById('chat');
        const cs = getComputedStyle(el);
        return { style: el.dataset.style, skin: el.dataset.skin, prose: el.style.getPropertyValue('--prose'), ink: cs.getPropertyValue('--ink').trim(), bg: cs.backgroundColor };
      });
      assert.equal(seen.style, key);
      assert.equal(seen.skin, look.theme);
      assert.equal(seen.prose, `var(--${look.font})`);
      assert.match(seen.ink, /^#[0-9a-f]{6}$/);
      if (shotDir) {
        fs.mkdirSync(shotDir, { recursive: true });
        await page.screenshot({ path: path.join(shotDir, `chat-${key}.png`) });
      }
    }
    const crt = await page.evaluate(() => window.__chatTest.look('crt'));
    assert.deepEqual(crt, { style: 'crt', theme: 'crt', font: 'mono', size: 14 });
  } finally { await close(); }
});

test('hostile text in every agent field stays inert text', async () => {
  const { page, errors, close } = await openChat();
  try {
    await page.evaluate(() => window.__chatTest.chat.setMedia(true));
    const allowed = new Set(['DIV', 'SPAN', 'PRE', 'CODE', 'P', 'BR', 'A', 'IMG', 'VIDEO', 'BUTTON', 'MARK', 'STRONG', 'EM', 'UL', 'OL', 'LI',
      'H1', 'H2', 'H3', 'H4', 'HR', 'BLOCKQUOTE', 'TABLE', 'THEAD', 'TBODY', 'TR', 'TH', 'TD', 'svg', 'path', 'line', 'rect', 'circle']);
    const attrs = new Set(['class', 'data-key', 'data-mid', 'data-cwd', 'data-card', 'data-tool', 'data-more', 'data-act', 'data-kind', 'data-path',
      'data-src', 'data-url', 'data-file', 'data-drop', 'role', 'tabindex', 'aria-expanded', 'aria-hidden', 'href', 'target', 'rel', 'src', 'alt',
      'title', 'loading', 'controls', 'preload', 'type', 'value', 'start', 'width', 'height', 'viewBox', 'fill', 'stroke', 'stroke-width',
      'stroke-linecap', 'stroke-linejoin', 'd', 'x1', 'y1', 'x2', 'y2', 'x', 'y', 'rx', 'cx', 'cy', 'r']);
    for (const [n, payload] of PAYLOADS.entries()) {
      await page.evaluate((id) => window.__chatTest.chat.setTab(id), `h${n}`);
      await render(page, hostile(payload, n));
      // Open every card so every detail is in the page, then hover everything.
      await page.evaluate(() => { for (const h of document.querySelectorAll('.as-card:not(.open) > .as-card-head')) h.click(); });
      const heads = await page.locator('.as-log *').count();
      assert.ok(heads > 50, 'the hostile turn is drawn');
      const report = await page.evaluate(({ allowedTags, allowedAttrs }) => {
        const bad = [];
        for (const e of document.querySelectorAll('.as-log *')) {
          if (!allowedTags.includes(e.tagName)) bad.push(`tag ${e.tagName}`);
          for (const a of e.attributes) {
            if (!allowedAttrs.includes(a.name)) bad.push(`attr ${a.name} on ${e.tagName}`);
            if (a.name === 'href' && !/^https?:\/\//.test(a.value)) bad.push(`href ${a.value}`);
            if (a.name === 'src' && !/^(?:\/api\/|https?:\/\/|data:image\/)/.test(a.value)) bad.push(`src ${a.value}`);
          }
        }
        return { bad, text: document.querySelector('.as-log').textContent, pwned: window.__pwned };
      }, { allowedTags: [...allowed], allowedAttrs: [...attrs] });
      assert.deepEqual(report.bad, [], payload);
      assert.equal(report.pwned, undefined, payload);
      assert.ok(report.text.includes(payload), `${payload} shows as text`);
    }
    await page.mouse.move(300, 300);
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(errors, []);
  } finally { await close(); }
});

test('conversations the sidecar reads from recorded Claude Code and Codex sessions draw', async () => {
  const sidecar = path.join(path.dirname(new URL(import.meta.url).pathname), '..', '..', 'sidecar');
  const { Conversation } = require(path.join(sidecar, 'lib', 'agents', 'transcripts', 'conversation.js'));
  const { JsonlFollower } = require(path.join(sidecar, 'lib', 'agents', 'transcripts', 'follow.js'));
  const fixtures = path.join(sidecar, 'test', 'fixtures', 'agents', 'transcripts');
  const { page, errors, close } = await openChat();
  try {
    for (const [vendor, file, verb] of [['claude', 'claude-session.jsonl', 'Ran'], ['codex', 'codex-session.jsonl', 'Ran']]) {
      const adapter = require(path.join(sidecar, 'lib', 'agents', 'transcripts', `${vendor}.js`));
      const conv = new Conversation();
      new JsonlFollower(path.join(fixtures, file), { onRecord: (r, offset, length) => adapter.apply(conv, r, { offset, length }) }).poll();
      const digest = JSON.parse(JSON.stringify({ ok: true, total: conv.messages.length, messages: conv.tail(40) }));
      await page.evaluate((id) => window.__chatTest.chat.setTab(id), vendor);
      await render(page, digest);
      const prompts = await page.$$eval('.as-prompt', (els) => els.map((e) => e.textContent));
      assert.deepEqual(prompts, ['please answer SLOW', 'please RUN_TOOL now'], vendor);
      assert.ok((await page.locator('.as-text').allTextContents()).some((t) => t.includes('Hello from the fake model.')), vendor);
      const card = page.locator('.as-tool').first();
      assert.equal(await card.locator('.as-verb').textContent(), verb, vendor);
      await card.locator('.as-card-head').click();
      assert.match(await page.locator('.as-tool').first().locator('.as-card-body').textContent(), /made-by-fake\.txt/, vendor);
    }
    assert.deepEqual(errors, []);
  } finally { await close(); }
});
