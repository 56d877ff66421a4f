// Scrum ceremonies in headless Chromium against the real sidecar, with a
// stand-in `claude` first on the sidecar's PATH: the ceremony bar of the
// recent projects overview starts a standup in a new tab, the stage opens
// with the project's card, the chat row types into the agent, the agent
// moves the ticket (the card fills and celebrates) and posts its report
// through the tool server, and the stage shows it, escaped.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import { startSidecar, launchBrowser, openPage, tempDir, waitShellPrompt } from './lib/harness.mjs';

const require = createRequire(new URL('../../sidecar/package.json', import.meta.url));
const CLIENT = require.resolve('@modelcontextprotocol/sdk/client/index.js');
const HTTP_CLIENT = require.resolve('@modelcontextprotocol/sdk/client/streamableHttp.js');

const git = (dir, ...args) => execFileSync('git', ['-C', dir, '-c', 'user.name=T', '-c', 'user.email=t@example.com', ...args], { stdio: 'pipe' });

// The stand-in agent: waits for lines typed into its tab; "finish" moves
// the project's ticket to done, "report" posts the ceremony's report.
function fakeClaude(bin) {
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(path.join(bin, 'claude'), `#!${process.execPath}
const readline = require('node:readline');
const { Client } = require(${JSON.stringify(CLIENT)});
const { StreamableHTTPClientTransport } = require(${JSON.stringify(HTTP_CLIENT)});
const prompt = process.argv[process.argv.length - 1];
const mode = /mode "([a-z]+)"/.exec(prompt)[1];
async function tool(name, args) {
  const c = new Client({ name: 'fake-claude', version: '1' });
  await c.connect(new StreamableHTTPClientTransport(new URL(process.env.QUENK_MCP_URL), { requestInit: { headers: { Authorization: 'Bearer ' + process.env.QUENK_MCP_TOKEN } } }));
  try { return JSON.parse((await c.callTool({ name, arguments: args })).content[0].text); } finally { await c.close(); }
}
console.log('FAKE-CEREMONY-READY ' + mode);
readline.createInterface({ input: process.stdin }).on('line', async (line) => {
  try {
    if (line.includes('finish')) {
      const { tasks } = await tool('task_list', { project: 'shop' });
      await tool('task_update', { id: tasks[0].id, status: 'done' });
      console.log('MOVED');
    }
    if (line.includes('report')) {
      await tool('scrum_report', { mode, report: '## Standup done\\n- **shop**: checkout shipped\\n• \`ledger\` next\\n<img src=x onerror="window.__pwned=1">' });
      console.log('REPORTED');
    }
  } catch (e) { console.log('FAILED ' + e.message); }
});
`, { mode: 0o755 });
}

test('scrum: the ceremony bar starts a standup, the stage follows the board and shows the agent\'s report', async (t) => {
  const home = tempDir('qd-scrum-home-');
  const repo = path.join(home, 'src', 'shop');
  fs.mkdirSync(repo, { recursive: true });
  git(repo, 'init', '-q');
  fs.writeFileSync(path.join(repo, 'README.md'), 'shop');
  git(repo, 'add', '.');
  git(repo, 'commit', '-q', '-m', 'first');
  const bin = path.join(home, 'fake-bin');
  fakeClaude(bin);
  const sc = await startSidecar({ home, env: { PATH: `${bin}${path.delimiter}${process.env.PATH}` } });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`);
  await waitShellPrompt(page);

  const api = (p, method = 'GET', body) => page.evaluate(async ([u, m, b]) => (await window.apiFetch(u, {
    method: m, headers: { 'content-type': 'application/json' }, body: b === undefined ? undefined : JSON.stringify(b),
  })).json(), [p, method, body]);
  assert.equal((await api('/api/tab', 'POST', { cwd: repo, focus: true })).ok, true);
  assert.equal((await api('/api/tasks', 'POST', { title: 'Add checkout', project: 'shop' })).task.project, 'shop');
  await page.waitForFunction(() => window.__quenkTabs.getTabs().length === 2);

  await page.evaluate(() => window.showProjectActivity());
  await page.waitForSelector('.project-activity .pa-row[data-project="shop"]');
  const bar = await page.$eval('.project-activity .pa-scrum', (n) => ({
    face: n.querySelector('.pa-scrum-face').getAttribute('src'),
    pick: [n.querySelector('.pa-scrum-agent').title, [...n.querySelectorAll('option')].map((o) => o.value)],
    buttons: [...n.querySelectorAll('.pa-scrum-btn')].map((b) => [b.dataset.mode, b.textContent]),
    standupTitle: n.querySelector('.pa-scrum-btn[data-mode="standup"]').title,
  }));
  assert.equal(bar.face, 'assets/scrum/claude.png');
  assert.deepEqual(bar.pick, ['Which agent runs the ceremony', ['claude', 'codex', 'opencode']]);
  assert.deepEqual(bar.buttons, [['standup', 'Standup'], ['po', 'PO review'], ['dev', 'Dev plan'], ['planning', 'Planning'], ['grooming', 'Grooming']]);
  assert.match(bar.standupTitle, /^Daily standup: yesterday \/ today \/ blockers/);
  for (const pic of ['claude', 'codex', 'opencode', 'standup', 'po', 'dev', 'planning', 'grooming']) {
    const ok = await page.evaluate(async (u) => (await fetch(u)).headers.get('content-type'), `assets/scrum/${pic}.png`);
    assert.match(String(ok), /image\/png/, pic);
  }

  // A refused run: its reason in a toast, no stage, the overview stays.
  await page.route('**/api/scrum/run', (route) => route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify({ ok: false, code: 'bad-request', error: 'mode must be one of standup' }) }), { times: 1 });
  await page.click('.pa-scrum-btn[data-mode="dev"]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Could not start Dev plan: mode must be one of standup');
  assert.deepEqual([await page.locator('.scrum-stage').count(), await page.locator('.project-activity').count()], [0, 1]);

  await page.click('.pa-scrum-btn[data-mode="standup"]');
  await page.waitForSelector('.scrum-stage');
  await page.waitForFunction(() => /Standup starting in a new tab \(claude\)…/.test(document.getElementById('toast').textContent));
  assert.equal(await page.locator('.project-activity').count(), 0, 'the overview closed');
  const head = await page.$eval('.scrum-stage', (n) => ({
    title: n.querySelector('.ss-title').textContent,
    pics: [...n.querySelectorAll('.ss-head img')].map((i) => i.getAttribute('src')),
    buttons: [...n.querySelectorAll('.ss-head button')].map((b) => [b.textContent, b.title]),
    session: n.dataset.sessionId,
  }));
  assert.equal(head.title, 'Daily Standup');
  assert.deepEqual(head.pics, ['assets/scrum/claude.png', 'assets/scrum/standup.png', 'assets/scrum/idle.gif']);
  assert.deepEqual(head.buttons, [['📜', 'Past reports'], ['⌨', 'Jump to the agent\'s tab'], ['✕', 'Close (Esc)']]);
  await page.waitForFunction(() => window.__quenkTabs.getTabs().length === 3);
  const tab = await page.evaluate((id) => window.__quenkTabs.getTabs().find((x) => x.id === id), head.session);
  assert.equal(tab.cwd, path.join(home, '.quenk', 'scrum'));
  const stageJobs = () => page.evaluate(() => window.__quenkPower.info().jobs.filter((j) => j.name === 'scrum-stage').map((j) => j.ms));
  assert.deepEqual(await stageJobs(), [5000]);

  // The card of the project, and the state once the board was read.
  await page.waitForFunction(() => /^claude · \d+:\d\d · agent working — board is live$/.test(document.querySelector('.scrum-stage .ss-status').textContent));
  const cardText = await page.$eval('.ss-card[data-project="shop"]', (n) => [n.querySelector('.ss-pct').textContent, n.querySelector('.ss-card-meta').textContent]);
  assert.deepEqual(cardText, ['0%', '0/1 done']);

  // The history is empty so far.
  await page.click('.ss-history-btn');
  await page.waitForFunction(() => document.querySelector('.ss-history .ss-empty')?.textContent === 'No reports yet — they land here after each ceremony.');
  await page.click('.ss-history-btn');

  // The microphone dictates: the first press offers the providers (a click
  // beside them picks the local one); this browser has no microphone, which
  // it says, and the stage's mic is not left recording.
  await page.click('.ss-mic');
  await page.waitForSelector('#voice-chooser.open');
  await page.mouse.click(5, 5);
  await page.waitForFunction(() => /^(Mic blocked|No microphone found|Microphone is busy|Mic failed)/.test(document.getElementById('toast').textContent));
  assert.equal(await page.evaluate(() => localStorage.getItem('zq-voice-provider')), 'local');
  assert.equal(await page.evaluate(() => document.querySelector('.ss-mic.recording')), null);

  // The agent is up in its tab; the chat row types into it.
  await page.evaluate((id) => window.switchTab(id), head.session);
  await page.waitForFunction(() => window.__quenkTerm.bufferLines().some((l) => l.includes('FAKE-CEREMONY-READY standup')), null, { timeout: 20000 });
  await page.fill('.ss-input', 'please finish the checkout');
  await page.press('.ss-input', 'Enter');
  assert.equal(await page.textContent('.ss-sent'), 'sent → agent');
  assert.equal(await page.inputValue('.ss-input'), '');
  const celebrated = await page.waitForFunction(() => {
    const meta = document.querySelector('.ss-card[data-project="shop"] .ss-card-meta');
    return meta && meta.textContent === '1/1 done' && document.querySelector('.ss-anim').getAttribute('src');
  }, null, { timeout: 20000 });
  assert.equal(await celebrated.jsonValue(), 'assets/scrum/celebrate.gif');

  await page.fill('.ss-input', 'now the report');
  await page.click('.ss-send');
  await page.waitForSelector('.scrum-stage.ss-report-in', { timeout: 20000 });
  const shown = await page.$eval('.scrum-stage', (n) => ({
    state: n.querySelector('.ss-status').textContent,
    heading: n.querySelector('.ss-report h2')?.textContent,
    bold: n.querySelector('.ss-report strong')?.textContent,
    imgs: n.querySelectorAll('.ss-report img').length,
    items: [...n.querySelectorAll('.ss-report li')].map((li) => li.textContent),
    cardsHidden: n.querySelector('.ss-cards').hidden,
  }));
  assert.match(shown.state, / · report ready ✓$/);
  assert.deepEqual([shown.heading, shown.bold, shown.imgs, shown.cardsHidden], ['Standup done', 'shop', 0, true]);
  assert.deepEqual(shown.items, ['shop: checkout shipped', 'ledger next']);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  const input = await page.evaluate(() => window.__quenkTerm.bufferLines().join('\n'));
  assert.match(input, /MOVED/);
  assert.match(input, /REPORTED/);

  // The history lists it; the close button ends the stage.
  await page.click('.ss-history-btn');
  await page.waitForSelector('.ss-history-row');
  assert.equal(await page.textContent('.ss-history-row .ss-history-title'), 'Daily Standup');
  await page.click('.scrum-stage .ss-close');
  await page.waitForSelector('.scrum-stage', { state: 'detached' });
  assert.deepEqual(await stageJobs(), [], 'the poll ends with the stage');
  // A new stage replaces an open one (and its poll); an unknown ceremony
  // and agent fall back to the plain title and pictures.
  await page.evaluate(() => { window.showScrumStage('dev', 'codex', 'a'); window.showScrumStage('retro', 'gemini', 'b'); });
  const replaced = await page.$$eval('.scrum-stage', (ns) => ns.map((n) => [n.querySelector('.ss-title').textContent, [...n.querySelectorAll('.ss-head img')].slice(0, 2).map((i) => i.getAttribute('src'))]));
  assert.deepEqual(replaced, [['Ceremony', ['assets/scrum/claude.png', 'assets/scrum/standup.png']]]);
  assert.deepEqual(await stageJobs(), [5000]);
  await page.click('.scrum-stage .ss-close');
  assert.deepEqual(await stageJobs(), []);
  assert.deepEqual(errors, []);
});
