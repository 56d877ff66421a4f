// Projects in headless Chromium against the real sidecar: the switcher
// groups the open tabs by project, the recent projects overview lists a
// test git repository with its last commit and chips, a row opens its
// board, tickets move between columns, and the roadmap copies as Markdown.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startSidecar, launchBrowser, openPage, tempDir, waitShellPrompt } from './lib/harness.mjs';

const git = (dir, ...args) => execFileSync('git', ['-C', dir, '-c', 'user.name=T', '-c', 'user.email=t@example.com', ...args], { stdio: 'pipe' });

test('projects: switcher, recent projects with a git repository, its board and roadmap', async (t) => {
  const home = tempDir('qd-projects-home-');
  const repo = path.join(home, 'src', 'shop');
  fs.mkdirSync(repo, { recursive: true });
  git(repo, 'init', '-q');
  fs.writeFileSync(path.join(repo, 'README.md'), 'shop');
  git(repo, 'add', '.');
  git(repo, 'commit', '-q', '-m', 'first');
  fs.writeFileSync(path.join(repo, 'wip.txt'), 'x');
  const sc = await startSidecar({ home });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors, context } = await openPage(browser, `${sc.origin}/`);
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: sc.origin });
  await waitShellPrompt(page);
  // The page shows folders against the sidecar's home folder.
  await page.waitForFunction((h) => window.__quenkHome === h, home);

  // A tab in the repository, opened the way "⌨ continue" does.
  const r = await page.evaluate(async (cwd) => (await window.apiFetch('/api/tab', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ cwd, focus: true }) })).json(), repo);
  assert.equal(r.ok, true);
  await page.waitForFunction(() => window.__quenkTabs.getTabs().length === 2);
  await page.waitForFunction(() => window.__quenkTabs.getTabs().some((x) => x.project === 'shop'), null, { timeout: 15000 });

  await page.click('#btn-projects');
  await page.waitForSelector('.project-switcher');
  const groups = await page.$$eval('.project-switcher .ps-name', (ns) => ns.map((n) => n.textContent));
  assert.ok(groups.includes('shop'), JSON.stringify(groups));
  await page.keyboard.press('Escape');
  await page.waitForSelector('.project-switcher', { state: 'detached' });

  await page.click('#btn-projects');
  await page.click('.project-switcher .ps-recent');
  await page.waitForSelector('.project-activity .pa-row[data-project="shop"]');
  const row = await page.$eval('.project-activity .pa-row[data-project="shop"]', (n) => ({
    meta: n.querySelector('.pa-meta').textContent,
    chips: [...n.querySelectorAll('.pa-chip')].map((c) => [c.textContent, c.title]),
  }));
  assert.match(row.meta, /^opened today · live · last commit today$/);
  assert.deepEqual(row.chips.map((c) => c[0]), ['❌ no summary', '🔨 1 dirty']);
  assert.match(row.chips[1][1], /uncommitted file/);
  assert.equal(await page.$eval('.project-activity .pa-row[data-project="shop"] .pa-continue', (b) => b.title),
    'Open a terminal tab in ~/src/shop and continue');

  // The row opens the project's board; tickets go in and move.
  await page.click('.project-activity .pa-row[data-project="shop"] .pa-name');
  await page.waitForSelector('.project-board');
  assert.equal(await page.locator('.project-activity').count(), 0, 'one overlay at a time');
  for (const title of ['Add checkout', '<b>not bold</b>']) {
    await page.fill('.pb-new', title);
    await page.press('.pb-new', 'Enter');
    await page.waitForFunction((n) => document.querySelectorAll('.pb-card').length === n, title === 'Add checkout' ? 1 : 2);
  }
  assert.equal(await page.locator('.pb-card b').count(), 0, 'titles are text');
  await page.locator('.pb-col[data-status="pending"] .pb-card', { hasText: 'Add checkout' }).locator('.pb-move').click();
  await page.waitForFunction(() => [...document.querySelectorAll('.pb-col[data-status="doing"] .pb-card-title')].some((n) => n.textContent === 'Add checkout'));
  // Dragged onto Done.
  await page.dragAndDrop('.pb-col[data-status="pending"] .pb-card', '.pb-col[data-status="done"]');
  await page.waitForFunction(() => [...document.querySelectorAll('.pb-col[data-status="done"] .pb-card-title')].some((n) => n.textContent === '<b>not bold</b>'));

  await page.click('.pb-view[data-view="roadmap"]');
  await page.click('.pb-copy');
  await page.waitForFunction(() => /Roadmap copied/.test(document.getElementById('toast').textContent));
  const md = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(md, /^# shop — roadmap\n\n## ✅ Shipped\n- <b>not bold<\/b> _\(\w+ \d+\)_\n\n## 🔨 In progress\n- Add checkout\n\n## 📌 Planned\n- \(empty\)\n/);
  const tickets = await page.evaluate(async () => (await (await window.apiFetch('/api/tasks')).json()).tasks.map((x) => [x.title, x.project, x.status]));
  assert.deepEqual(tickets.sort(), [['<b>not bold</b>', 'shop', 'done'], ['Add checkout', 'shop', 'doing']]);
  assert.deepEqual(errors, []);
});

test('projects & sessions: a recorded Claude Code conversation is listed and resumes in a new tab', async (t) => {
  const home = tempDir('qd-sessions-home-');
  const work = path.join(home, 'work', 'billing');
  fs.mkdirSync(work, { recursive: true });
  const id = '6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b';
  const dir = path.join(home, '.claude', 'projects', work.replace(/[^A-Za-z0-9]/g, '-'));
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, `${id}.jsonl`), [
    { type: 'user', cwd: work, sessionId: id, message: { role: 'user', content: 'Fix the <b>invoice</b> rounding' } },
    { type: 'assistant', cwd: work, sessionId: id, message: { role: 'assistant', content: [{ type: 'text', text: 'On it.' }] } },
  ].map((r) => JSON.stringify(r)).join('\n'));
  const sc = await startSidecar({ home });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`);
  await waitShellPrompt(page);
  assert.equal(await page.locator('#btn-claude-sessions').count(), 1);
  await page.evaluate(() => document.querySelector('#terminal-container .xterm-helper-textarea').focus());
  await page.keyboard.press('Control+Shift+Y');
  await page.waitForSelector('#claude-sessions-modal .cs-session');
  const listed = await page.$$eval('#claude-sessions-modal .cs-session', (ns) => ns.map((n) => [n.dataset.agent, n.querySelector('.cs-session-title').textContent]));
  assert.deepEqual(listed, [['claude', 'Fix the <b>invoice</b> rounding']]);
  assert.equal(await page.locator('#claude-sessions-modal b').count(), 0);
  assert.match(await page.textContent('#claude-sessions-modal .cs-project .cs-name'), /^billing$/);
  // The filter keeps it by what was asked; another word hides it.
  await page.fill('#cs-filter', 'nothing like it');
  await page.waitForSelector('#claude-sessions-modal .cs-empty');
  await page.fill('#cs-filter', 'INVOICE');
  await page.waitForSelector('#claude-sessions-modal .cs-session');
  // Down to the conversation, Enter: a new tab in its folder, the resume command typed.
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#claude-sessions-modal', { state: 'detached' });
  await page.waitForFunction(() => window.__quenkTabs.getTabs().length === 2);
  await page.waitForFunction((want) => window.__quenkTerm.bufferLines().some((l) => l.includes(want)), `claude --resume ${id}`, { timeout: 15000 });
  const tab = await page.evaluate(() => { const h = window.__quenkTabs; return h.getTabs().find((x) => x.id === h.getActiveTabId()); });
  assert.equal(tab.cwd, work);
  assert.deepEqual(errors, []);
});

test('projects & sessions: a conversation Claude lost is listed from the crash vault and put back before it resumes', async (t) => {
  const home = tempDir('qd-vault-home-');
  const work = path.join(home, 'work', 'ledger');
  fs.mkdirSync(work, { recursive: true });
  const id = '7a2d3c4b-5e6f-4a70-8b8c-9d0e1f2a3b4c';
  const dir = path.join(home, '.claude', 'projects', work.replace(/[^A-Za-z0-9]/g, '-'));
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${id}.jsonl`);
  const body = [
    { type: 'user', cwd: work, sessionId: id, message: { role: 'user', content: 'Reconcile the ledger' } },
    { type: 'assistant', cwd: work, sessionId: id, message: { role: 'assistant', content: [{ type: 'text', text: 'Done.' }] } },
  ].map((r) => JSON.stringify(r)).join('\n');
  fs.writeFileSync(file, body);
  const sc = await startSidecar({ home });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`);
  await waitShellPrompt(page);
  // Seen once, then lost by Claude.
  const first = await page.evaluate(async () => (await (await window.apiFetch('/api/agent-sessions?fresh=1')).json()).sessions.map((s) => [s.id, s.archived]));
  assert.deepEqual(first, [[id, false]]);
  fs.unlinkSync(file);

  await page.click('#btn-claude-sessions');
  await page.waitForSelector('#claude-sessions-modal .cs-session');
  await page.click('#cs-refresh');
  await page.waitForSelector('#claude-sessions-modal .cs-session .cs-archived');
  assert.equal(await page.getAttribute('#claude-sessions-modal .cs-archived', 'title'), 'From the crash vault');
  await page.click('#claude-sessions-modal .cs-session');
  await page.waitForFunction((want) => window.__quenkTerm.bufferLines().some((l) => l.includes(want)), `claude --resume ${id}`, { timeout: 15000 });
  assert.equal(fs.readFileSync(file, 'utf8'), body, 'the transcript is back where Claude looks for it');
  assert.deepEqual(errors, []);
});
