// The agent chat view masks what it shows like the terminal: a key is
// blanked with privacy mode off and on, an e-mail becomes the terminal's
// own alias once privacy mode is on (and shows again when it goes off), a
// change of style redraws it, and the page never holds the key in its
// markup; paths in the text still open.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startSidecar, launchBrowser, tempDir } from './lib/harness.mjs';
import { buildSkinPage } from './agent-skin/build-page.mjs';

const KEY = 'OPENAI_API_KEY=abcd1234efgh';
const BLANKED = `OPENAI_API_KEY=${'\u2588'.repeat(12)}`;
const MAIL = 'ann@corp.io';

// The view on its test page, opened on `digest` once `ready` shows; page
// errors are collected.
async function openView(t, prefix, digest, ready) {
  const pub = await buildSkinPage(tempDir(prefix));
  const sc = await startSidecar({ publicDir: pub });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = await browser.newPage({ viewport: { width: 1300, height: 860 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String((e && e.stack) || e)));
  await page.goto(`${sc.origin}/skin.html`);
  await page.waitForFunction(() => window.__skinReady === true);
  await page.evaluate((d) => { window.__skinTest.setDigest(d); window.__skinTest.open('t1'); }, digest);
  await page.waitForSelector(ready);
  return { page, errors };
}

const digest = {
  ok: true,
  agent: 'claude',
  version: 3,
  total: 2,
  live: { vendor: 'claude', state: 'ready' },
  meta: { title: `Mail ${MAIL} about the key`, cwd: '/tmp/shop', model: 'opus' },
  todos: [{ text: `Rotate ${KEY}`, status: 'pending' }],
  messages: [
    { id: 'u1', role: 'user', ts: '2026-01-01T10:00:00Z', blocks: [{ type: 'text', text: `Put ${KEY} in .env and tell ${MAIL}` }] },
    {
      id: 'a1',
      role: 'assistant',
      ts: '2026-01-01T10:00:05Z',
      blocks: [
        { type: 'tool', id: 'toolu_01', name: 'Bash', input: { command: 'cat .env' }, result: `${KEY}\n`, done: true },
        { type: 'text', text: `Done: the key is in src/app.env for ${MAIL}.` },
      ],
    },
  ],
};

test('the chat view masks keys always and e-mails as the terminal does in privacy mode', async (t) => {
  const { page, errors } = await openView(t, 'qd-skin-privacy-', digest, '#agent-skin .as-prompt');
  // The tool card opens to show its output.
  await page.locator('#agent-skin .as-card-head').first().click();
  await page.waitForSelector('#agent-skin .as-card-body .as-out');

  const shown = () => page.evaluate(() => {
    const q = (sel) => document.querySelector(`#agent-skin ${sel}`);
    return {
      prompt: q('.as-prompt').textContent,
      output: q('.as-card-body .as-out').textContent,
      reply: q('.as-reply .as-text').textContent,
      title: q('.as-title').textContent,
      todo: q('.as-plan-list').textContent,
      path: q('.as-path') && q('.as-path').getAttribute('data-path'),
      html: document.body.innerHTML,
    };
  });
  const check = (s, mail, what) => {
    assert.equal(s.prompt, `Put ${BLANKED} in .env and tell ${mail}`, what);
    assert.equal(s.output, `${BLANKED}\n`, what);
    assert.equal(s.reply, `Done: the key is in src/app.env for ${mail}.`, what);
    assert.equal(s.title, `Mail ${mail} about the key`, what);
    assert.ok(s.todo.includes(`Rotate ${BLANKED}`), what);
    assert.equal(s.path, 'src/app.env', `${what}: the path word still opens its file`);
    assert.ok(!s.html.includes('abcd1234efgh'), `${what}: the key is nowhere in the page`);
  };

  check(await shown(), MAIL, 'privacy mode off');

  // The alias the terminal gives the same address.
  await page.evaluate(() => window.__skinTest.privacy.setPrivacyMode(true, { silent: true }));
  const alias = await page.evaluate((m) => window.__skinTest.privacy.maskTerminalText(m).replace(/\x1b\[[0-9;]*m/g, ''), MAIL);
  assert.equal(alias, 'user1@example.com');
  await page.waitForFunction(() => document.querySelector('#agent-skin .as-prompt').textContent.includes('user1@'));
  await page.waitForSelector('#agent-skin .as-card-body .as-out');
  const on = await shown();
  check(on, alias, 'privacy mode on');
  assert.ok(!on.html.includes(MAIL), 'privacy mode on: the address is nowhere in the page');

  await page.evaluate(() => window.__skinTest.privacy.setPrivacyMode(false, { silent: true }));
  await page.waitForFunction((m) => document.querySelector('#agent-skin .as-prompt').textContent.includes(m), MAIL);
  await page.waitForSelector('#agent-skin .as-card-body .as-out');
  check(await shown(), MAIL, 'privacy mode off again');

  // Another style redraws the open view too: the key in the blur style.
  await page.evaluate(() => window.__skinTest.privacy.setPrivacyStyle('blur', { silent: true }));
  await page.waitForFunction(() => document.querySelector('#agent-skin .as-prompt').textContent.includes('\u2592'));
  const blur = await shown();
  assert.equal(blur.prompt, `Put OPENAI_API_KEY=${'\u2592'.repeat(12)} in .env and tell ${MAIL}`);
  assert.ok(!blur.html.includes('abcd1234efgh'));
  assert.deepEqual(errors, []);
});

// The paths the view names: a "Files changed" card, its diff titles, the
// pictures of the turn, a folder listing and a file attached to the prompt
// show the terminal's aliases in privacy mode while the elements keep the
// real paths they open or send; with privacy mode off again they show the
// real names.
const T0 = Date.UTC(2026, 0, 1, 10, 0, 0);
const pathsDigest = {
  ok: true,
  agent: 'claude',
  version: 4,
  total: 3,
  live: { vendor: 'claude', state: 'ready' },
  meta: { title: 'Tidy the mail folder', cwd: '/tmp/shop', model: 'opus' },
  messages: [
    { id: 'u1', role: 'user', ts: new Date(T0).toISOString(), blocks: [{ type: 'text', text: 'Tidy the mail folder' }] },
    { id: 'a1', role: 'assistant', ts: new Date(T0 + 2000).toISOString(), blocks: [{ type: 'text', text: 'Done.' }] },
    { id: 'u2', role: 'user', ts: new Date(T0 + 9000).toISOString(), shell: { cmd: 'ls', entries: [{ kind: 'file', path: `/tmp/shop/${MAIL}.csv`, size: 12 }] } },
  ],
  turnChanges: [{
    at: T0,
    endedAt: T0 + 5000,
    live: false,
    files: [
      { file: `/tmp/shop/mail/${MAIL}.md`, kind: 'update', diff: '@@ -1 +1 @@\n-old\n+new' },
      { file: '/tmp/shop/contoso.onmicrosoft.com/users.csv', kind: 'add', diff: '@@ -0,0 +1 @@\n+id' },
      { file: `/tmp/shop/pics/${MAIL}.png`, kind: 'add' },
      { file: '/tmp/shop/pics/bo@corp.io.png', kind: 'add' },
    ],
  }],
};

test('the chat view shows changed files, pictures, listed entries and attached files aliased and acts on their real paths', async (t) => {
  const { page, errors } = await openView(t, 'qd-skin-privacy-paths-', pathsDigest, '#agent-skin .as-files .as-diff-path');
  // A file waiting in the composer names its path too.
  await page.evaluate((m) => window.__skinTest.view.attachPaths([`/tmp/shop/${m}.pdf`]), MAIL);

  const shown = () => page.evaluate(() => {
    const all = (sel) => [...document.querySelectorAll(`#agent-skin ${sel}`)];
    return {
      verb: all('.as-files .as-verb').map((n) => n.textContent),
      files: all('.as-files .as-target').map((n) => n.textContent),
      titles: all('.as-files .as-diff-path').map((n) => n.textContent),
      tiles: all('.as-tile').map((n) => [n.title, n.getAttribute('data-path')]),
      entries: all('.as-ent').map((n) => [n.querySelector('.as-ent-name').textContent, n.getAttribute('data-path')]),
      attached: all('.as-att').map((n) => [n.querySelector('.as-att-name').textContent, n.title]),
      log: document.querySelector('#agent-skin .as-log').textContent,
    };
  });
  const alias = (text) => page.evaluate((x) => window.__skinTest.privacy.maskChatText(x), text);
  const realTiles = [[`${MAIL}.png`, `/tmp/shop/pics/${MAIL}.png`], ['bo@corp.io.png', '/tmp/shop/pics/bo@corp.io.png']];
  const realEntries = [[`${MAIL}.csv`, `/tmp/shop/${MAIL}.csv`]];
  const real = {
    verb: ['Files changed'],
    files: [`${MAIL}.md, users.csv`],
    titles: [`/tmp/shop/mail/${MAIL}.md`, '/tmp/shop/contoso.onmicrosoft.com/users.csv (new)'],
    tiles: realTiles,
    entries: realEntries,
    attached: [[`${MAIL}.pdf`, `/tmp/shop/${MAIL}.pdf`]],
  };
  const check = (s, want, what) => {
    const { log, ...rest } = s;
    assert.deepEqual(rest, want, what);
    return log;
  };
  check(await shown(), real, 'privacy mode off');

  await page.evaluate(() => window.__skinTest.privacy.setPrivacyMode(true, { silent: true }));
  await page.waitForFunction((m) => !document.querySelector('#agent-skin .as-files .as-target').textContent.includes(m), MAIL);
  const mdAlias = await alias(`${MAIL}.md`);
  assert.match(mdAlias, /^user\d+@example\.com$/);
  const log = check(await shown(), {
    verb: ['Files changed'],
    files: [`${mdAlias}, users.csv`],
    titles: [`/tmp/shop/mail/${mdAlias}`, '/tmp/shop/demo.onmicrosoft.com/users.csv (new)'],
    tiles: [[await alias(`${MAIL}.png`), realTiles[0][1]], [await alias('bo@corp.io.png'), realTiles[1][1]]],
    entries: [[await alias(`${MAIL}.csv`), realEntries[0][1]]],
    attached: [[await alias(`${MAIL}.pdf`), `/tmp/shop/${await alias(`${MAIL}.pdf`)}`]],
  }, 'privacy mode on: aliases shown, real paths kept');
  assert.ok(!/@corp\.io|contoso/.test(log), `privacy mode on: no real name in the log's text: ${log}`);
  // A listed file opens its real path and is named as it is shown.
  await page.locator('#agent-skin .as-ent').click();
  const opened = await page.evaluate(() => window.__skinTest.calls.filter((c) => c[0] === 'openPath'));
  assert.deepEqual(opened, [['openPath', realEntries[0][1], `/tmp/shop/${await alias(`${MAIL}.csv`)}`]]);
  // The alias is the one the terminal shows for the same name.
  const terminal = await page.evaluate((x) => window.__skinTest.privacy.maskTerminalText(x).replace(/\x1b\[[0-9;]*m/g, ''), `${MAIL}.md`);
  assert.equal(terminal, mdAlias);

  await page.evaluate(() => window.__skinTest.privacy.setPrivacyMode(false, { silent: true }));
  await page.waitForFunction((m) => document.querySelector('#agent-skin .as-files .as-target').textContent.includes(m), MAIL);
  check(await shown(), real, 'privacy mode off again');
  // What is sent is the real path.
  await page.locator('#agent-skin .as-send').click();
  await page.waitForFunction(() => window.__skinTest.posts.some(([name]) => name === 'send'));
  const sent = await page.evaluate(() => window.__skinTest.posts.find(([name]) => name === 'send')[1]);
  assert.deepEqual(sent.files, [`/tmp/shop/${MAIL}.pdf`]);
  assert.deepEqual(errors, []);
});
