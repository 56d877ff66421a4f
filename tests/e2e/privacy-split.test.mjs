// A secret a program prints in two writes with a pause between them, in the
// page against the real sidecar and a real shell: nothing the main terminal
// is given ever holds the secret in the clear, and the line shows it
// concealed once the rest has come.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startSidecar, launchBrowser, openPage, waitShellPrompt, runInTerminal } from './lib/harness.mjs';

const KEY = 'sk-ant-api03-aB3dE5fG7hJ9kL2mN4pQ6rS8tU1vW0xY';

test('a secret printed in two writes 50 ms apart never shows', async (t) => {
  const sc = await startSidecar();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); await sc.stop(); });
  const { page, errors } = await openPage(browser, `${sc.origin}/`);
  await waitShellPrompt(page);
  await page.evaluate(() => {
    const term = window.__quenkTerm.term;
    window.__written = [];
    const write = term.write.bind(term);
    term.write = (data, cb) => { window.__written.push(typeof data === 'string' ? data : new TextDecoder().decode(data)); return write(data, cb); };
  });
  // [first write, second write]: a key split inside its value, and an
  // assignment split right after its name.
  const cases = [
    [KEY.slice(0, 10), KEY.slice(10)],
    ['OPENAI_API_KEY=', 'abcd1234efgh'],
  ];
  for (const [i, [first, second]] of cases.entries()) {
    const mark = `split-${i}`;
    // The shell decodes the second half, so the command line never holds it.
    const b64 = Buffer.from(second).toString('base64');
    await runInTerminal(page, `printf '%s' ${mark}: '${first}'; sleep 0.05; echo ${b64} | base64 -d; echo`);
    await page.waitForFunction((m) => window.__quenkTerm.bufferLines().some((l) => l.startsWith(`${m}:`)), mark, { timeout: 15000 });
    const line = await page.evaluate((m) => window.__quenkTerm.bufferLines().find((l) => l.startsWith(`${m}:`)).trimEnd(), mark);
    assert.equal(line.includes(second), false, `${mark}: ${JSON.stringify(line)}`);
  }
  const all = await page.evaluate(() => window.__written.join(''));
  for (const secret of [KEY.slice(10), 'abcd1234efgh']) assert.equal(all.includes(secret), false, `never written: ${secret}`);
  assert.deepEqual(errors, []);
});
