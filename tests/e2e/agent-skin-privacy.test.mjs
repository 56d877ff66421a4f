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
  const pub = await buildSkinPage(tempDir('qd-skin-privacy-'));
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
  await page.waitForSelector('#agent-skin .as-prompt');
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
