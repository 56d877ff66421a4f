// Privacy masking in the page against the real sidecar and a real shell:
// secrets masked with privacy mode off, e-mail aliases after the toolbar
// button turns it on (the screen is replayed masked), a bare token printed
// alone, and the style select and settings section; and on a fresh screen
// the first two addresses become the first two aliases.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startSidecar, launchBrowser, openPage, waitShellPrompt, runInTerminal } from './lib/harness.mjs';

const JWT = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U';

const ready = waitShellPrompt;
const run = runInTerminal;

// The output line right after the last command line that contains
// `marker`, once the shell has printed its next prompt.
async function lineAfter(page, marker) {
  const handle = await page.waitForFunction((m) => {
    const lines = window.__quenkTerm.bufferLines().map((l) => l.replace(/\s+$/, ''));
    for (let i = lines.length - 2; i >= 0; i -= 1) {
      if (!lines[i].includes(m) || !/[$#] /.test(lines[i])) continue;
      const prompt = lines.slice(i + 2).some((l) => /[$#]$/.test(l));
      return prompt ? { line: lines[i + 1] } : null;
    }
    return null;
  }, marker, { timeout: 15000, polling: 100 }).catch(async (err) => {
    const last = await page.evaluate(() => window.__quenkTerm.bufferLines().filter((l) => l.trim()).slice(-6).join('|'));
    throw new Error(`${err.message}\nlast lines: ${last}`);
  });
  return (await handle.jsonValue()).line;
}

test('privacy masking in the page', async (t) => {
  const sc = await startSidecar();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); await sc.stop(); });
  const { page, errors } = await openPage(browser, `${sc.origin}/`);
  await ready(page);

  await t.test('with privacy mode off a key assignment shows its name and blanks; an e-mail stays', async () => {
    await run(page, 'echo OPENAI_API_KEY=abcd1234efgh mail-a@x.io');
    const line = await lineAfter(page, 'mail-a@x.io');
    assert.equal(line, `OPENAI_API_KEY=${' '.repeat(12)} mail-a@x.io`);
    const state = await page.evaluate(() => ({
      on: document.body.classList.contains('demo-mode'),
      pressed: document.getElementById('btn-privacy-mode').getAttribute('aria-pressed'),
      mask: window.maskTerminalText('OPENAI_API_KEY=abcd1234efgh'),
    }));
    assert.deepEqual(state, { on: false, pressed: 'false', mask: `OPENAI_API_KEY=\x1b[7;2m${' '.repeat(12)}\x1b[27;22m` });
  });

  await t.test('the privacy button turns aliases on and the screen is replayed masked', async () => {
    await page.evaluate(() => {
      window.__seen = [];
      const tr = window.transport;
      const prev = tr._handlers.message;
      tr._handlers.message = (m) => { window.__seen.push(m.type); prev(m); };
    });
    await page.click('#btn-privacy-mode');
    await page.waitForFunction(() => window.__seen.includes('snapshot') || window.__seen.includes('scrollback'), null, { timeout: 10000 });
    const state = await page.evaluate(() => ({
      on: document.body.classList.contains('demo-mode'),
      pressed: document.getElementById('btn-privacy-mode').getAttribute('aria-pressed'),
      stored: localStorage.getItem('zq-demo-mode'),
      manual: localStorage.getItem('zq-privacy-mode-manual'),
    }));
    assert.deepEqual(state, { on: true, pressed: 'true', stored: '1', manual: '1' });
    // The replayed screen shows the earlier address as an alias.
    await page.waitForFunction(() => window.__quenkTerm.bufferLines().some((l) => l.includes('OPENAI_API_KEY=')
      && l.includes('user1@example.com')), null, { timeout: 10000 });
    await run(page, 'echo a@x.io b@y.io # mark-two');
    const line = await lineAfter(page, 'mark-two');
    assert.match(line, /^user2@example\.com user3@example\.com$/);
  });

  await t.test('a bare JWT printed alone is masked', async () => {
    await run(page, `printf '%s\\n' ${JWT.slice(0, 40)}""${JWT.slice(40)}`);
    const line = await lineAfter(page, 'printf');
    assert.equal(line, '', `a line of ${JWT.length} blanks, not the token: ${JSON.stringify(line)}`);
    const raw = await page.evaluate(() => window.__quenkTerm.bufferLines().join('\n'));
    assert.ok(!raw.includes(JWT), 'the token is not in the buffer');
  });

  await t.test('style select and the learned-redactions section', async () => {
    await page.selectOption('#privacy-style-select', 'redact');
    assert.equal(await page.evaluate(() => window.getPrivacyStyle()), 'redact');
    await page.evaluate(() => { document.getElementById('privacy-learn-input').value = 'Vault Code: vault-value-123'; });
    await page.evaluate(() => document.getElementById('privacy-learn-add').click());
    const status = await page.evaluate(() => document.getElementById('privacy-learn-status').textContent);
    assert.match(status, /1 persisted regex rule, 0 exact local blur rules\./);
    assert.equal(await page.evaluate(() => document.getElementById('settings-section-privacy').hidden), false);
    // The value comes from the shell, so nothing typed gives it away.
    await run(page, 'echo mark-four "Vault Code: $(echo dmF1bHQtdmFsdWUtMTIz | base64 -d)"');
    const line = await lineAfter(page, 'mark-four');
    assert.equal(line, 'mark-four Vault Code:');
    const all = await page.evaluate(() => window.__quenkTerm.bufferLines().join('\n'));
    assert.ok(!all.includes('vault-value-123'));
  });

  assert.deepEqual(errors, []);
});

test('on a fresh screen the privacy button makes the first two addresses user1 and user2', async (t) => {
  const sc = await startSidecar();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); await sc.stop(); });
  const { page, errors } = await openPage(browser, `${sc.origin}/`);
  await ready(page);
  await page.click('#btn-privacy-mode');
  await page.waitForFunction(() => document.getElementById('btn-privacy-mode').getAttribute('aria-pressed') === 'true');
  await run(page, 'echo a@x.io b@y.io # mark-fresh');
  const line = await lineAfter(page, 'mark-fresh');
  assert.equal(line, 'user1@example.com user2@example.com');
  assert.deepEqual(errors, []);
});
