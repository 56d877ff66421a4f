// Usage analytics in headless Chromium against the real sidecar: a usage
// limit printed in a tab titled "claude" opens "codex (relay)" in the same
// folder, starts codex (the fake CLI) there and pastes the hand-over prompt
// made from the Claude session log; the model radar and the new-models
// banner show catalogue texts as text (the catalogue answers are stood in
// by the browser's request routing, so nothing leaves the machine).
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, openPage, tempDir, waitShellPrompt, waitFor, runInTerminal } from './lib/harness.mjs';

const require = createRequire(import.meta.url);
const { makeFakeBin, readFakeLog } = require('../fake-agent/make-bin.js');

async function setup(t, env = {}) {
  const home = tempDir('qd-analytics-home-');
  const bin = makeFakeBin(path.join(home, 'fakebin'));
  const sc = await startSidecar({ home, env: { PATH: `${bin}${path.delimiter}${process.env.PATH}`, FAKE_READY_MS: '300', ...env } });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { context, page, errors } = await openPage(browser, `${sc.origin}/`, { viewport: { width: 1400, height: 900 }, offline: true });
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.done.includes('analytics'), null, { timeout: 20000 });
  return { home, sc, page, errors, context };
}

const tabs = (page) => page.evaluate(() => window.__quenkTabs.getTabs().map((x) => ({ id: x.id, title: x.title, cwd: x.cwd, liveAgent: x.liveAgent })));

test('relay: a usage limit in a claude tab hands the conversation to codex in the same folder', async (t) => {
  const fakeLog = path.join(tempDir('qd-analytics-log-'), 'fake.log');
  const { home, page, errors } = await setup(t, { FAKE_LOG: fakeLog });
  const project = path.join(home, 'proj');
  fs.mkdirSync(project);
  const logDir = path.join(home, '.claude', 'projects', project.replace(/[^A-Za-z0-9]/g, '-'));
  fs.mkdirSync(logDir, { recursive: true });
  fs.writeFileSync(path.join(logDir, 's1.jsonl'), [
    { type: 'user', uuid: 'u1', sessionId: 's1', cwd: project, timestamp: new Date().toISOString(), message: { role: 'user', content: 'Fix the login bug in auth.js' } },
    { type: 'assistant', uuid: 'a1', sessionId: 's1', cwd: project, timestamp: new Date().toISOString(), message: { id: 'm1', role: 'assistant', content: [{ type: 'text', text: 'Looking at auth.js now' }] } },
  ].map((r) => JSON.stringify(r)).join('\n') + '\n');

  await waitShellPrompt(page);
  const [first] = await tabs(page);
  await page.evaluate(([id]) => window.transportSend({ type: 'rename-tab', sessionId: id, title: 'claude' }), [first.id]);
  await runInTerminal(page, `cd ${project}`);
  await waitFor(async () => (await tabs(page)).find((x) => x.id === first.id && x.title === 'claude' && x.cwd === project), 'the renamed tab in the project folder');
  await runInTerminal(page, "printf 'Error: 5-hour limit %s\\n' reached");

  const relayTab = await waitFor(async () => (await tabs(page)).find((x) => x.title === 'codex (relay)'), 'the relay tab', 20000);
  assert.equal(relayTab.cwd, project);
  const submitted = await waitFor(() => readFakeLog(fakeLog).records.filter((r) => r.kind === 'submit').map((r) => r.text), 'the pasted prompt', 40000, { done: (l) => l.length > 0 });
  assert.match(submitted[0], /Fix the login bug in auth\.js[\s\S]*Looking at auth\.js now/);
  assert.doesNotMatch(submitted[0], /5-hour limit reached/, 'no limit text for the next CLI to show');
  const start = readFakeLog(fakeLog).records.find((r) => r.kind === 'start' && r.vendor === 'codex');
  assert.equal(start.cwd, project, 'codex runs in the source tab\'s folder');
  await waitFor(() => fs.readFileSync(path.join(home, '.quenk', 'relay-receipts.jsonl'), 'utf8').includes('"completed"'), 'the completed receipt');
  const receipts = fs.readFileSync(path.join(home, '.quenk', 'relay-receipts.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  assert.deepEqual(receipts.map((r) => r.kind), ['fired', 'completed']);

  // The same text again within the cool-down opens nothing more.
  await page.evaluate(([id]) => window.__quenkRelayOnPtyOutput(id, 'usage limit reached'), [first.id]);
  await new Promise((r) => setImmediate(r));
  assert.equal((await tabs(page)).filter((x) => x.title === 'codex (relay)').length, 1);
  assert.deepEqual((await tabs(page)).filter((x) => x.title.endsWith('(relay)')).map((x) => x.title), ['codex (relay)'], 'the codex tab does not relay on');
  assert.deepEqual(errors, []);
});

test('model radar and new-models banner: catalogue texts as text, ranges, skip', async (t) => {
  const { page, errors } = await setup(t);
  const now = Math.floor(Date.now() / 1000);
  const evil = '<img src=x onerror="window.__owned=1">';
  const data = [];
  for (let i = 0; i < 15; i++) data.push({ id: `acme/m-${i}`, name: i === 0 ? evil : `Acme ${i}`, created: now - i * 3600 * 10, context_length: 128000, pricing: { prompt: '0.000001', completion: '0.000002' } });
  data.push({ id: 'acme/old', name: 'Old', created: now - 40 * 86400 });
  await page.route('**/api/or/models', (route) => route.fulfill({ json: { ok: true, data, source: 'cache', fetchedAt: Date.now() - 5 * 60000 } }));
  await page.route('**/api/or/tool-support**', (route) => {
    const slug = new URL(route.request().url()).searchParams.get('slug');
    route.fulfill({ json: { ok: true, supportsTools: slug !== 'acme/m-1' } });
  });
  await page.route('**/api/opencode/has-model**', (route) => {
    const id = new URL(route.request().url()).searchParams.get('id');
    route.fulfill({ json: { ok: true, present: id !== 'openrouter/acme/m-2' } });
  });

  await page.evaluate(() => document.getElementById('btn-model-radar').click());
  await page.waitForSelector('#model-radar-panel .radar-row');
  const rows = await page.$$eval('#model-radar-panel .radar-row', (ns) => ns.map((n) => n.querySelector('.radar-name').textContent));
  assert.equal(rows.length, 12, 'a week lists at most 12');
  assert.equal(rows[0], evil);
  assert.equal(await page.locator('#model-radar-panel img').count(), 0);
  assert.equal(await page.textContent('#model-radar-panel .radar-status'), '12 models · cached 5m ago');
  const chips = await page.$$eval('#model-radar-panel .radar-row:first-child .radar-chip', (ns) => ns.map((n) => n.textContent));
  assert.deepEqual(chips, ['CTX 128k', 'IN $1.00/M', 'OUT $2.00/M', '#1']);

  await page.click('#model-radar-panel .radar-tab[data-range="all"]');
  await page.waitForFunction(() => document.querySelectorAll('#model-radar-panel .radar-row').length === 16);
  await page.click('#model-radar-panel .radar-tab[data-range="test"]');
  await page.waitForFunction(() => /16 tested · 1 need refresh/.test(document.querySelector('#model-radar-panel .radar-status').textContent));
  const badges = await page.$$eval('#model-radar-panel .radar-badge', (ns) => ns.slice(0, 4).map((n) => n.textContent));
  assert.deepEqual(badges, ['✓ ready', '✗ no tools', '⚙ refresh', '✓ ready']);

  // A press outside closes the panel.
  await page.mouse.click(5, 600);
  await page.waitForSelector('#model-radar-panel', { state: 'detached' });

  // The banner: skipped ids never come back; the last skip removes it.
  const models = [{ id: 'acme/a', name: evil, context_length: 2000000, pricing: { prompt: '0.000003', completion: '0.000015' } }, { id: 'acme/b', name: 'B' }];
  await page.evaluate(([m]) => window.handleServerMessage({ type: 'new-models', models: m, totalNew: 2 }), [models]);
  await page.waitForSelector('#new-models-banner');
  assert.equal(await page.evaluate(() => document.querySelector('#btn-model-radar .radar-pulse').hidden), false, 'the radar marks news');
  assert.match(await page.textContent('#new-models-banner .nm-head'), /🆕 2 new on OpenRouter/);
  assert.deepEqual(await page.$$eval('#new-models-banner .nm-row', (ns) => ns.map((n) => [n.querySelector('.nm-name').textContent, n.querySelector('.nm-meta').textContent, n.querySelector('.nm-price').textContent])),
    [[evil, 'acme/a · 2.0M ctx', '$3.00/M in · $15.00/M out'], ['B', 'acme/b', '']]);
  assert.equal(await page.locator('#new-models-banner img').count(), 0);
  await page.click('#new-models-banner .nm-row[data-id="acme/a"] .nm-skip');
  await page.click('#new-models-banner .nm-row[data-id="acme/b"] .nm-skip');
  await page.waitForSelector('#new-models-banner', { state: 'detached' });
  await page.evaluate(([m]) => window.handleServerMessage({ type: 'new-models', models: m, totalNew: 2 }), [models]);
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(await page.locator('#new-models-banner').count(), 0, 'all skipped before: nothing shown');
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('zq-new-model-dismissed'))), ['acme/a', 'acme/b']);
  await page.evaluate(() => document.getElementById('btn-model-radar').click());
  await page.waitForSelector('#model-radar-panel');
  assert.equal(await page.evaluate(() => document.querySelector('#btn-model-radar .radar-pulse').hidden), true, 'opening the radar clears the mark');
  await page.evaluate(() => document.getElementById('btn-model-radar').click());
  await page.waitForSelector('#model-radar-panel', { state: 'detached' });
  assert.equal(await page.evaluate(() => window.__owned), undefined);
  assert.deepEqual(errors, []);
});

test('usage spike: Enter in a claude tab measures the turn and shows a banner; the stack keeps 3, texts as text', async (t) => {
  const { page, errors, context } = await setup(t);
  await context.addInitScript(() => { try { localStorage.setItem('zq-usage-spike-oauth', '1'); } catch { /* no storage */ } });
  let pct = 10;
  const seen = [];
  await page.route('**/api/usage-spike/**', (route) => {
    const what = new URL(route.request().url()).pathname.split('/').pop();
    const body = JSON.parse(route.request().postData() || '{}');
    seen.push([what, body]);
    if (what === 'snapshot') { pct += 30; return route.fulfill({ json: { ok: true, snapshot: { subscription_pct: pct - 30, at_ms: pct } } }); }
    if (what === 'classify') return route.fulfill({ json: { ok: true, result: { spike: true, severity: 'medium', reason: 'single_turn_quota_burst', subDelta: 30, extraDelta: 1.5, expectedCostUsd: 0.5 } } });
    return route.fulfill({ json: { ok: true, record: { ...body, id: 'inc-1' } } });
  });
  await page.reload();
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.done.includes('analytics'), null, { timeout: 20000 });
  await waitShellPrompt(page);
  const [first] = await tabs(page);
  await page.evaluate(([id]) => window.transportSend({ type: 'rename-tab', sessionId: id, title: 'claude' }), [first.id]);
  await waitFor(async () => (await tabs(page))[0].title === 'claude', 'the renamed tab');
  await runInTerminal(page, 'true');
  await page.waitForSelector('#usage-spike-stack .usage-spike-bar', { timeout: 20000 });
  assert.deepEqual(seen.map(([w]) => w), ['snapshot', 'snapshot', 'classify', 'incident']);
  assert.equal(seen[3][1].subscription_pct_before, 10);
  assert.match(await page.textContent('#usage-spike-stack .usage-spike-bar .spike-line'), /⚠claude burned 25%\+ of daily quota in one turn \$1\.50 for this turn/);
  assert.match(await page.textContent('#usage-spike-stack .usage-spike-bar .spike-detail'), /^subscription was at 10\.0% · workspace: .* · tokens: 0 in \/ 0 out$/);
  assert.equal(await page.evaluate(() => document.getElementById('usage-spike-stack').parentElement.id), 'terminal-container');

  // Banners given directly: the same id once, newest first, at most three.
  const evil = '/srv/<img src=x onerror="window.__owned=1">/app';
  for (const id of ['a', 'b', 'b', 'c', 'd']) {
    await page.evaluate(([i, cwd]) => window.showSpikeBanner({ id: i, vendor: 'codex', reason: 'cap_threshold_crossed', severity: 'high', cwd, extraDelta: 0.004, tokens_in: 7, tokens_out: 8, harness: { found: ['<b>AGENTS.md</b>'] } }), [id, evil]);
  }
  await page.waitForFunction(() => document.querySelectorAll('#usage-spike-stack .usage-spike-bar').length === 3);
  assert.deepEqual(await page.$$eval('#usage-spike-stack .usage-spike-bar', (ns) => ns.map((n) => n.dataset.id)), ['d', 'c', 'b']);
  const top = page.locator('#usage-spike-stack .usage-spike-bar[data-id="d"]');
  assert.match(await top.locator('.spike-line').textContent(), /codex crossed monthly cap \$0\.0040 for this turn/);
  assert.match(await top.locator('.spike-detail').textContent(), /workspace: <img src=x onerror="window.__owned=1">\/app · tokens: 7 in \/ 8 out/);
  await top.locator('.spike-why-btn').click();
  assert.match(await top.locator('.spike-why').textContent(), /Why this fired[\s\S]*Ratio—[\s\S]*<b>AGENTS\.md<\/b>[\s\S]*usage-incidents\.jsonl/);
  assert.equal(await page.locator('#usage-spike-stack img, #usage-spike-stack .spike-why b b').count(), 0);
  await page.evaluate(() => window.dismissAllSpikeBanners());
  await page.waitForFunction(() => !document.querySelector('#usage-spike-stack .usage-spike-bar'));
  assert.equal(await page.evaluate(() => window.__owned), undefined);
  assert.deepEqual(errors, []);
});

test('model drift dialog: the report as a table, run buttons, the weekly switch, Escape', async (t) => {
  const { page, errors, sc } = await setup(t);
  // The real sidecar's empty report first.
  await page.evaluate(() => document.getElementById('btn-model-drift').click());
  await page.waitForSelector('#drift-modal .drift-vendor');
  assert.deepEqual(await page.$$eval('#drift-modal .drift-none', (ns) => ns.map((n) => n.textContent)), ['No runs yet.', 'No runs yet.']);
  assert.match(await page.textContent('#drift-modal .drift-sub'), /^9 graded tasks × 3 runs each, same every week$/);
  await page.click('#drift-modal .drift-weekly');
  await waitFor(async () => (await (await fetch(`${sc.origin}/api/drift/status`, { headers: sc.auth })).json()).config.weekly, 'the weekly switch saved');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#drift-modal', { state: 'detached' });

  const evil = '<img src=x onerror="window.__owned=1">';
  const run = (day, pass, model) => ({ at: Date.UTC(2026, 2, day, 12), pass, n: 27, cats: { code: { pass: Math.min(6, pass), n: 6 } }, medianMs: 2500, avgOutTokens: 99.4, model });
  const report = {
    claude: { runs: [run(1, 26, 'opus'), run(8, 14, evil)], verdict: 'Possible drop: 96% → 52%', flags: ['code: 100% → 6/6'] },
    codex: { runs: [], verdict: 'No runs yet', flags: [] },
  };
  let calls = 0;
  await page.route('**/api/drift/report', (route) => route.fulfill({ json: report }));
  await page.route('**/api/drift/status', (route) => { calls += 1; route.fulfill({ json: { tasks: 9, samples: 3, running: { vendor: 'claude', done: 4, total: 27 }, config: { weekly: true }, error: 'codex: spawn codex <b>ENOENT</b>' } }); });
  await page.route('**/api/drift/run', (route) => route.fulfill({ json: { ok: true, total: 27 } }));
  await page.evaluate(() => document.getElementById('btn-model-drift').click());
  await page.waitForSelector('#drift-modal .drift-table');
  assert.equal(await page.textContent('#drift-modal .drift-running'), 'Running claude: 4/27…');
  assert.equal(await page.textContent('#drift-modal .drift-error'), 'The last run stopped: codex: spawn codex <b>ENOENT</b>');
  assert.equal(await page.isChecked('#drift-modal .drift-weekly'), true);
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#drift-modal .drift-verdict')).color), 'rgb(239, 68, 68)');
  const cells = await page.$$eval('#drift-modal .drift-table tbody tr', (trs) => trs.map((tr) => [...tr.children].map((td) => [td.textContent, td.style.color])));
  assert.deepEqual(cells.map((r) => r.map(([x]) => x)), [
    ['All tasks', '26/27', '14/27'], ['code', '6/6', '6/6'], ['median time', '2.5s', '2.5s'], ['answer length', '99 tok', '99 tok'], ['model', 'opus', evil],
  ]);
  assert.deepEqual(cells[0].map(([, c]) => c), ['', 'rgb(34, 211, 164)', 'rgb(239, 68, 68)']);
  assert.equal(await page.locator('#drift-modal img').count(), 0);
  await page.click('#drift-modal .drift-run[data-vendor="claude"]');
  await waitFor(() => page.evaluate(() => document.getElementById('toast').textContent), 'the toast', 5000, { done: (s) => s === '📉 Claude run started (27 calls)' });
  // Outside the box closes the dialog.
  await page.mouse.click(3, 3);
  await page.waitForSelector('#drift-modal', { state: 'detached' });
  assert.ok(calls >= 2);
  assert.equal(await page.evaluate(() => window.__owned), undefined);
  assert.deepEqual(errors, []);
});
