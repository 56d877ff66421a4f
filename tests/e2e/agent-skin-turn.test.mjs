// The chat view through one turn, in headless Chromium over a stub sidecar:
// Escape interrupts a working agent from the composer and from the page,
// a prompt the privacy masking changes leaves its "sending…" bubble once
// the transcript holds it, tool cards tell a call that waits for approval
// and one the user refused from one that ran, and a reply shows while it
// is still being written.
import test from 'node:test';
import assert from 'node:assert/strict';
import { shareSkinPage } from './agent-skin/build-page.mjs';

const shared = shareSkinPage(test, 'qd-skin-turn-');

async function openView(digest, ready = '#agent-skin.open') {
  const context = await shared.browser.newContext({ viewport: { width: 1300, height: 860 } });
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String((e && e.stack) || e)));
  await page.goto(`${shared.sc.origin}/skin.html`);
  await page.waitForFunction(() => window.__skinReady === true);
  await page.evaluate((d) => { window.__skinTest.setDigest(d); window.__skinTest.open('t1'); }, digest);
  await page.waitForSelector(ready);
  return { page, errors, close: () => context.close() };
}

const posts = (page) => page.evaluate(() => window.__skinTest.posts.slice());
const keyPosts = async (page) => (await posts(page)).filter(([name]) => name === 'key').map(([, body]) => body.key);
const setDigest = (page, d) => page.evaluate((x) => { window.__skinTest.setDigest(x); return window.__skinTest.refresh(); }, d);

const T0 = Date.UTC(2026, 0, 1, 10, 0, 0);
const iso = (ms) => new Date(T0 + ms).toISOString();
const base = (live, messages, extra = {}) => ({
  ok: true, agent: 'claude', version: `v${Math.random()}`, total: messages.length, live: { vendor: 'claude', hints: [], menu: null, ...live }, meta: { cwd: '/tmp/p' }, messages, ...extra,
});
const prompt = { id: 'u1', role: 'user', ts: iso(0), blocks: [{ type: 'text', text: 'do the thing' }] };

test('Escape interrupts a working agent from the composer, with text in it, and from the page; not when it is idle', async () => {
  const { page, errors, close } = await openView(base({ state: 'busy', status: '✻ Thinking… (3s)' }, [prompt]), '#agent-skin .as-send[data-mode="stop"]');
  try {
    await page.locator('#agent-skin .as-input').focus();
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__skinTest.posts.some(([n, b]) => n === 'key' && b.key === 'interrupt'));
    assert.deepEqual(await keyPosts(page), ['interrupt']);

    // A draft in the composer does not keep Escape from interrupting.
    await page.locator('#agent-skin .as-input').fill('next question');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__skinTest.posts.filter(([n]) => n === 'key').length === 2);
    assert.equal(await page.locator('#agent-skin .as-input').inputValue(), 'next question', 'the draft stays');

    // Focus nowhere: the page's key redirect sends it too.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__skinTest.posts.filter(([n]) => n === 'key').length === 3);
    assert.deepEqual(await keyPosts(page), ['interrupt', 'interrupt', 'interrupt']);

    // The find field keeps its own Escape.
    await page.evaluate(() => window.__skinTest.view.openFind());
    await page.locator('#agent-skin .as-find-input').focus();
    await page.keyboard.press('Escape');
    await page.waitForTimeout(200);
    assert.equal((await keyPosts(page)).length, 3, 'Escape in the find field only closes it');

    // Idle: Escape sends nothing.
    await setDigest(page, base({ state: 'ready' }, [prompt]));
    await page.waitForSelector('#agent-skin .as-send:not([data-mode="stop"])');
    await page.locator('#agent-skin .as-input').focus();
    await page.keyboard.press('Escape');
    await page.waitForTimeout(200);
    assert.equal((await keyPosts(page)).length, 3);
    assert.deepEqual(errors, []);
  } finally { await close(); }
});

test('a prompt the masking changes leaves its "sending…" bubble once the transcript holds it', async () => {
  const { page, errors, close } = await openView(base({ state: 'ready' }, [prompt]), '#agent-skin .as-prompt');
  try {
    await page.evaluate(() => window.__skinTest.privacy.setPrivacyMode(true, { silent: true }));
    const text = 'mail ann@corp.io the report with key OPENAI_API_KEY=abcd1234efgh';
    await page.locator('#agent-skin .as-input').fill(text);
    await page.keyboard.press('Enter');
    await page.waitForSelector('#agent-skin .as-pending');
    assert.ok(!(await page.locator('#agent-skin .as-pending').textContent()).includes('ann@corp.io'), 'the bubble shows the prompt masked');
    // The transcript now holds the prompt as it was typed, and the reply.
    await setDigest(page, base({ state: 'ready' }, [
      prompt,
      { id: 'u2', role: 'user', ts: iso(5000), blocks: [{ type: 'text', text }] },
      { id: 'a2', role: 'assistant', ts: iso(7000), blocks: [{ type: 'text', text: 'Sent.' }] },
    ]));
    await page.waitForFunction(() => /Sent\./.test(document.querySelector('#agent-skin .as-log').textContent));
    assert.equal(await page.locator('#agent-skin .as-pending').count(), 0, 'no bubble under the finished turn');
    assert.ok(!(await page.locator('#agent-skin .as-log').textContent()).includes('ann@corp.io'), 'the prompt in the log is masked');
    assert.deepEqual(errors, []);
  } finally { await close(); }
});

test('a write waiting for approval says so, a refused one says refused, and only a write that happened shows a diff', async () => {
  const write = { type: 'tool', id: 'toolu_w', name: 'Write', input: { file_path: '/tmp/p/notes.md', content: '# Notes\n\nfirst line' } };
  const reply = (block) => ({ id: 'a1', role: 'assistant', ts: iso(2000), blocks: [{ type: 'text', text: 'I will write the notes.' }, block] });
  const menu = { question: 'Do you want to create notes.md?', options: [{ n: 1, label: 'Yes', selected: true }, { n: 2, label: 'Yes, and switch to accept edits' }, { n: 3, label: 'No' }] };
  const asking = base({ state: 'choice', menu }, [prompt, reply({ ...write, done: false })], { bridge: { ask: { at: T0, id: 'toolu_w', tool: 'Write', input: write.input } } });
  const { page, errors, close } = await openView(asking, '#agent-skin .as-tool');
  try {
    const card = () => page.evaluate(() => {
      const c = document.querySelector('#agent-skin .as-tool');
      return {
        verb: c.querySelector('.as-verb').textContent,
        meta: c.querySelector('.as-meta').textContent,
        diff: c.querySelectorAll('.as-diff').length,
        body: (c.querySelector('.as-card-body') || { textContent: '' }).textContent,
      };
    });
    let c = await card();
    assert.deepEqual([c.verb, c.meta, c.diff], ['Write', 'waiting for your approval', 0]);
    assert.match(c.body, /nothing is written yet/);

    // Refused: the transcript's answer marks the call.
    await setDigest(page, base({ state: 'ready' }, [prompt, reply({ ...write, done: true, error: true, refused: true, result: "The user doesn't want to proceed with this tool use." })]));
    await page.waitForFunction(() => document.querySelector('#agent-skin .as-tool .as-meta').textContent === 'refused');
    c = await card();
    assert.deepEqual([c.verb, c.meta, c.diff], ['Write', 'refused', 0]);
    assert.match(c.body, /You refused this change: the file was not written\./);

    // Written: past tense and the diff of the new file.
    await setDigest(page, base({ state: 'ready' }, [prompt, reply({ ...write, done: true, result: 'File created successfully' })]));
    await page.waitForFunction(() => document.querySelector('#agent-skin .as-tool .as-verb').textContent === 'Wrote');
    c = await card();
    assert.deepEqual([c.verb, c.meta, c.diff], ['Wrote', '3 lines', 1]);
    assert.deepEqual(errors, []);
  } finally { await close(); }
});

test('a reply shows while the agent writes it, then once as its record', async () => {
  const { page, errors, close } = await openView(base({ state: 'busy' }, [prompt]), '#agent-skin .as-prompt');
  try {
    const shown = () => page.evaluate(() => ({
      streaming: [...document.querySelectorAll('#agent-skin .as-streaming')].map((n) => n.querySelector('.as-text').textContent),
      log: document.querySelector('#agent-skin .as-log').textContent,
    }));
    await setDigest(page, { ...base({ state: 'busy', streaming: 'The streamed reply comes in' }, [prompt]), messages: undefined, version: undefined });
    await page.waitForSelector('#agent-skin .as-streaming');
    assert.deepEqual((await shown()).streaming, ['The streamed reply comes in']);
    await setDigest(page, { ...base({ state: 'busy', streaming: 'The streamed reply comes in word by **word**' }, [prompt]), messages: undefined, version: undefined });
    await page.waitForFunction(() => /word by word/.test(document.querySelector('#agent-skin .as-streaming').textContent));
    assert.equal(await page.locator('#agent-skin .as-streaming strong').textContent(), 'word', 'drawn as rich text');
    // The turn ends: the screen shows it done before the record is read.
    await setDigest(page, { ...base({ state: 'ready' }, [prompt]), messages: undefined, version: undefined });
    assert.equal((await shown()).streaming.length, 1, 'the text stays until its record comes');
    await setDigest(page, base({ state: 'ready' }, [prompt, { id: 'a1', role: 'assistant', ts: iso(4000), blocks: [{ type: 'text', text: 'The streamed reply comes in word by **word**, and ends here.' }] }]));
    await page.waitForFunction(() => !document.querySelector('#agent-skin .as-streaming'));
    const s = await shown();
    assert.equal(s.log.split('The streamed reply').length - 1, 1, 'the reply shows once');
    assert.deepEqual(errors, []);
  } finally { await close(); }
});
