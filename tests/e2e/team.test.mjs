// Teams in headless Chromium against the real sidecar and the fake agent
// CLIs: an example loaded in the composer and launched opens a lead and two
// workers in a new "team-…" room, each agent process gets its prompt exactly
// once; a second launch closes the first team's tabs; "Spawn agent..." in
// the Nodes view invites a teammate into the room, skipping the agents that
// already run; a worker the lead asks for through its tools starts here,
// and with no window open the sidecar starts it, a window opened later
// showing its tab.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { createRequire } from 'node:module';
import {
  tempDir, waitFor as waitUntil, ROOT, startSidecar, launchBrowser, openPage,
} from './lib/harness.mjs';
import { openLaunchPage } from './lib/launch-page.mjs';
import { waitScreen, watchSent } from './lib/terminal-page.mjs';

const require = createRequire(import.meta.url);
const { makeFakeBin, promptsByProcess } = require('../fake-agent/make-bin.js');
const sidecarRequire = createRequire(`${ROOT}/sidecar/package.json`);
const { Client } = sidecarRequire('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = sidecarRequire('@modelcontextprotocol/sdk/client/streamableHttp.js');
const { createAuth } = sidecarRequire('./lib/auth.js');

const waitFor = (fn, what, ms = 60000) => waitUntil(fn, what, ms, { every: 200 });

// Per agent process: its vendor and the prompts it was given (the model
// catalogue's look at Ollama starts processes of its own, left out).
const byProcess = (log) => promptsByProcess(log).filter((p) => p.vendor !== 'ollama');

test('a team from an example: lead and two workers in a new room, one prompt each; a relaunch replaces it; an invite adds one', async (t) => {
  const home = tempDir('qd-team-home-');
  const bin = makeFakeBin(path.join(home, 'fakebin'));
  const log = path.join(home, 'fake.log');
  const { sc, page, errors, toasts } = await openLaunchPage(t, {
    home, env: { PATH: `${bin}${path.delimiter}${process.env.PATH}`, FAKE_LOG: log, FAKE_BUSY_MS: '400' },
  });
  await page.route('**/api/cli-status', (route) => route.fulfill({
    contentType: 'application/json',
    body: JSON.stringify({ claude: { status: 'ready' }, codex: { status: 'ready' }, gemini: { status: 'ready' }, grok: { status: 'not_installed' }, cursor: { status: 'not_installed' }, opencode: { status: 'ready' }, copilot: { status: 'ready' } }),
  }));
  await page.evaluate(() => { localStorage.setItem('quenk-swarm-live', '0'); localStorage.setItem('quenk-swarm-capabilities', JSON.stringify({ codex: '' })); });
  // The memory asks once for a name: answered up front.
  await page.evaluate(() => fetch('/api/swarm/memory', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ preferredName: 'Ada' }) }));
  await page.evaluate(() => window.__quenkCore.grid.room(true));

  await page.click('#swarm-room .swarm-room-compose');
  await page.waitForSelector('#swarm-team-modal.open .team-worker-row');
  await waitFor(async () => (await page.$$eval('.team-worker-row .team-worker-vendor', (s) => s.map((x) => x.value))).join() === 'gemini,codex' || null, 'worker rows from the installed vendors (grok and cursor are not)');
  assert.equal(await page.$eval('.team-worker-vendor option[value="grok"]', (o) => o.disabled), true);
  await page.click('#team-examples .team-example:nth-child(3)');
  const goal = await page.$eval('#team-goal', (x) => x.value);
  assert.match(goal, /\[TOPIC\]/);
  assert.ok(toasts.includes('Loaded “Deep research report” — fill the [BRACKETS], then Launch'), JSON.stringify(toasts));
  await page.fill('#team-goal', 'demo: compare three terminal emulators');
  await page.fill('.team-worker-row:nth-child(2) .team-worker-role', 'review\u0007 the findings');
  await page.click('#btn-team-launch');

  const launched = await waitFor(() => toasts.find((s) => /^Team launched — 3 tabs, grid on, chat on, room team-[0-9a-z]+$/.test(s)), `the launched toast (${JSON.stringify(toasts)})`);
  const room = /room (team-[0-9a-z]+)$/.exec(launched)[1];
  assert.equal(await page.evaluate(() => document.getElementById('swarm-team-modal').classList.contains('open')), false, 'the composer closed');
  const procs = await waitFor(() => {
    const p = byProcess(log);
    return p.length >= 3 && p.every((x) => x.submits.length >= 1) ? p : null;
  }, 'three agents with their prompts', 60000).catch((err) => { throw new Error(`${err.message}: ${JSON.stringify(byProcess(log).map((x) => [x.vendor, x.submits.map((y) => y.slice(0, 60))]))} ${JSON.stringify(toasts)}`); });
  assert.deepEqual(procs.map((p) => p.vendor).sort(), ['agy', 'claude', 'codex']);
  for (const p of procs) assert.equal(p.submits.length, 1, `${p.vendor} got its prompt once`);
  const lead = procs.find((p) => p.vendor === 'claude').submits[0];
  assert.ok(lead.startsWith('You are the LEAD of a multi-agent team in Quenkdesk.'), lead.slice(0, 80));
  assert.ok(lead.endsWith('START NOW. First action: CLARIFY (step 0)'));
  assert.ok(lead.includes(`Shared chat room id: "${room}"`));
  assert.ok(lead.includes('TEAM SIZE: exactly 2 workers'));
  assert.ok(lead.includes('— review the findings'), 'the role without its control character');
  assert.ok(!lead.includes('\n       codex      → '), 'the emptied capability is left out of the map');
  for (const p of procs) assert.ok(!p.submits[0].includes('## SwarmRoom Live behavior'), `${p.vendor}: no Live section in task mode`);
  const worker = procs.find((p) => p.vendor === 'codex').submits[0];
  assert.ok(worker.startsWith(`You are Codex in Quenkdesk SwarmRoom "${room}". Role: review the findings`));
  assert.ok(worker.endsWith('GOAL: demo: compare three terminal emulators'));

  const rooms = await page.evaluate(async () => (await (await fetch('/api/rooms')).json()).rooms);
  const made = rooms.find((r) => r.id === room);
  assert.equal(made.topic, 'demo: compare three terminal emulators');
  const titles = await page.evaluate(() => window.__quenkTabs.getTabs().map((x) => x.title));
  for (const title of ['Lead · Claude']) assert.ok(titles.includes(title), JSON.stringify(titles));
  assert.equal(titles.filter((x) => /^(Antigravity|Codex) · /.test(x)).length, 2, JSON.stringify(titles));
  assert.equal(await page.evaluate(() => window.__quenkCore.grid.isOpen()), true, 'the grid is open');
  await waitFor(async () => (await page.$$eval('#swarm-room .swarm-msg-body', (els) => els.map((e) => e.textContent))).some((x) => x.startsWith('Team launched.')) || null, 'the first message in the shown room');

  // The Nodes view's "Spawn agent..." invites the team; the agents that
  // run already (same vendor and model) are skipped, Codex on its first
  // model is new.
  await page.selectOption('#swarm-view-select', 'topology');
  await page.waitForSelector('#swarm-topology:not([hidden]) .swarm-topology-node');
  await page.click('.topo-canvas', { button: 'right', position: { x: 10, y: 10 } });
  await page.click('.term-ctx-menu .term-ctx-item:has-text("Spawn agent...")');
  await page.waitForSelector('.team-invite-card');
  assert.equal(await page.textContent('.team-invite-card h2'), 'Invite teammates to this debate');
  assert.equal(await page.textContent('.team-invite-pending'), 'You: Join this swarm and help with: demo: compare three terminal emulators');
  assert.deepEqual(await page.$$eval('.team-invite-row', (rows) => rows.map((r) => `${r.dataset.vendor}:${r.querySelector('.team-invite-tick').checked}`)),
    ['claude:true', 'codex:true', 'gemini:true', 'grok:false', 'cursor:false', 'opencode:false', 'copilot:false']);
  // Codex on another model than the running worker's.
  const codexModel = await page.$eval('.team-invite-row[data-vendor="codex"] .arena-model', (x) => x.value);
  const workerModel = await page.evaluate(() => window.__quenkTabs.getTabs().find((x) => x.title.startsWith('Codex · ')).model);
  assert.equal(codexModel, workerModel, 'the invite row starts on the same first model');
  await page.click('.team-invite-spawn');
  await waitFor(() => toasts.find((s) => s === 'That team is already running; skipped duplicate agents'), `nothing new to start (${JSON.stringify(toasts)})`);
  assert.equal(await page.$eval('#swarm-view-select', (x) => x.value), 'tiles', 'the grid shows the tiles');
  await page.selectOption('#swarm-view-select', 'topology');
  await page.waitForSelector('#swarm-topology:not([hidden]) .swarm-topology-node');
  await page.click('.topo-canvas', { button: 'right', position: { x: 10, y: 10 } });
  await page.click('.term-ctx-menu .term-ctx-item:has-text("Spawn agent...")');
  await page.waitForSelector('.team-invite-card');
  await page.click('.team-invite-row[data-vendor="opencode"] .team-invite-tick');
  await page.click('.team-invite-spawn');
  await waitFor(() => toasts.find((s) => s === 'Started 1 teammate(s), skipped 3 duplicate(s)'), `the invite toast (${JSON.stringify(toasts)})`);
  const invited = await waitFor(() => {
    const p = byProcess(log).find((x) => x.vendor === 'opencode');
    return p && p.submits.length ? p : null;
  }, 'the invited agent\'s prompt');
  assert.equal(invited.submits.length, 1);
  assert.ok(invited.submits[0].startsWith(`You are OpenCode in Quenkdesk SwarmRoom "${room}".`), invited.submits[0].slice(0, 80));
  assert.ok(invited.submits[0].includes('Join this swarm and help with: demo: compare three terminal emulators'));
  await waitFor(async () => (await page.$$eval('#swarm-room .swarm-msg-body', (els) => els.map((e) => e.textContent))).some((x) => x.startsWith('Invited @opencode into the live room.')) || null, 'the invite announcement');

  // A second launch, from the quick swarm bar, closes the first team's tabs
  // before opening its own; an empty goal only keeps the focus.
  await page.evaluate(() => window.__quenkCore.team.openQuickSwarm());
  await page.waitForSelector('.team-quick-goal');
  await page.click('.team-quick-launch');
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.classList.contains('team-quick-goal')), true);
  await page.selectOption('.team-quick-workers', '1');
  await page.fill('.team-quick-goal', 'second');
  await page.press('.team-quick-goal', 'Control+Enter');
  await waitFor(() => toasts.find((s) => /^Lead launched — planning team, room team-/.test(s)), 'the second launch');
  await waitFor(async () => {
    const now = await page.evaluate(() => window.__quenkTabs.getTabs().map((x) => x.title));
    return now.filter((x) => x === 'Lead · Claude').length === 1 && !now.some((x) => /^(Antigravity|Codex) · /.test(x)) && now.some((x) => x.startsWith('OpenCode · ')) ? now : null;
  }, 'only the new lead and the invited teammate left');
  const second = await waitFor(() => byProcess(log).filter((x) => x.vendor === 'claude' && x.submits.length).find((x) => x.submits[0].includes('GOAL: second')), 'the second lead\'s prompt');
  assert.ok(second.submits[0].includes('TEAM SIZE: exactly 1 workers'));
  assert.ok(!second.submits[0].includes('Team the operator pre-selected'));

  // The lead asks for a worker through its tools: this window starts it
  // with a worker's prompt in the lead's room.
  const room2 = /room (team-[0-9a-z]+)$/.exec(toasts.find((s) => /^Lead launched/.test(s)))[1];
  const mcp = new Client({ name: 'lead', version: '1' });
  await mcp.connect(new StreamableHTTPClientTransport(new URL(`${sc.origin}/mcp`), { requestInit: { headers: { Authorization: `Bearer ${createAuth(sc.secret).mcpToken()}` } } }));
  t.after(() => mcp.close());
  const asked = await mcp.callTool({ name: 'swarm_spawn', arguments: { vendor: 'codex', model: 'gpt-5.4', role: 'triage', task: 'list the open bugs', room: room2 } });
  assert.equal(asked.isError, undefined, JSON.stringify(asked));
  const spawned = await waitFor(() => byProcess(log).find((x) => x.vendor === 'codex' && x.submits.some((p) => p.includes(room2))), 'the worker the lead asked for');
  assert.deepEqual(spawned.submits.length, 1);
  assert.ok(spawned.submits[0].startsWith(`You are Codex in Quenkdesk SwarmRoom "${room2}". Role: triage`), spawned.submits[0].slice(0, 80));
  assert.ok(spawned.submits[0].endsWith('GOAL: list the open bugs'));
  assert.deepEqual(errors.filter((e) => !/reading 'loadCell'\)[\s\S]*renderRows/.test(e)), []);
});

test('the composer\'s saved teams and capability map; the room opens the invite dialog from an "@vendor" post and an invite card', async (t) => {
  const home = tempDir('qd-team-ui-');
  const { page, errors, toasts } = await openLaunchPage(t, { home, env: {} });
  const label = (name, n) => `${name} · claude/claude-opus-4-7 · ${n}w`;
  // A stored list with a broken entry: the rest is kept.
  await page.evaluate(([good]) => {
    localStorage.setItem('quenk:team-presets', JSON.stringify([good, { name: 'broken', lead: 'x' }]));
  }, [{ name: 'old', goal: 'g', lead: { vendor: 'claude', model: 'claude-opus-4-7', effort: 'high' }, workers: [{ vendor: 'codex', model: 'gpt-5.4', effort: 'medium', role: 'r' }], savedAt: 1 }]);
  await page.evaluate(() => fetch('/api/swarm/memory', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ preferredName: 'Ada' }) }));
  await page.evaluate(() => window.__quenkCore.grid.room(true));

  await page.click('#swarm-room .swarm-room-compose');
  await page.waitForSelector('#swarm-team-modal.open .team-worker-row');
  const options = () => page.$$eval('#team-saved option', (os) => os.map((o) => o.textContent));
  assert.deepEqual(await options(), ['— pick a saved team —', label('old', 1)]);
  // The lead on claude-opus-4-7 (whatever the model lists start with here).
  await page.evaluate(() => document.querySelector('#team-lead-model').arenaSetValue('claude-opus-4-7'));
  await page.click('#btn-team-save');
  assert.ok(toasts.includes('Name your team first'));
  await page.fill('#team-name', 't');
  await page.click('#btn-team-save');
  assert.deepEqual(await options(), ['— pick a saved team —', label('old', 1), label('t', 2)]);
  await page.click('#btn-team-add-worker');
  await page.fill('.team-worker-row:nth-child(3) .team-worker-role', 'third role');
  await page.click('#btn-team-save');
  assert.deepEqual(await options(), ['— pick a saved team —', label('old', 1), label('t', 3)], 'saved again under its name: replaced');
  assert.ok(toasts.includes('Saved team “t”'));
  await page.click('#btn-team-close');
  await page.click('#swarm-room .swarm-room-compose');
  await waitFor(async () => (await page.$$('.team-worker-row')).length === 2 || null, 'two rows again on opening');
  await page.selectOption('#team-saved', 't');
  const roles = await page.$$eval('.team-worker-row .team-worker-role', (els) => els.map((x) => x.value));
  assert.equal(roles.length, 3, 'one row per saved worker');
  assert.equal(roles[2], 'third role');
  await page.click('#btn-team-remove');
  assert.ok(toasts.includes('Removed team “t”'));
  assert.deepEqual(await options(), ['— pick a saved team —', label('old', 1)]);
  await page.click('#btn-team-close');

  // The capability editor: an emptied text is kept as a change; Reset brings the default back.
  await page.click('#swarm-room .swarm-room-caps');
  await page.fill('.team-cap-text[data-vendor="codex"]', '');
  await page.click('.team-caps-save');
  assert.ok(toasts.includes('Capabilities saved'));
  assert.equal(await page.evaluate(() => localStorage.getItem('quenk-swarm-capabilities')), '{"codex":""}');
  await page.click('#swarm-room .swarm-room-caps');
  assert.equal(await page.$eval('.team-cap-text[data-vendor="codex"]', (x) => x.value), '');
  await page.click('.team-caps-reset');
  await page.click('.team-caps-save');
  assert.equal(await page.evaluate(() => localStorage.getItem('quenk-swarm-capabilities')), '{}');

  // "@codex" posts open the invite dialog once per text; "@antigravity" opens it for Gemini.
  await page.evaluate(() => {
    window.__invites = [];
    new MutationObserver((list) => {
      for (const m of list) for (const n of m.addedNodes) if (n.querySelector && n.querySelector('.team-invite-card')) window.__invites.push(`${n.querySelector('h2').textContent} | ${n.querySelector('.team-invite-pending').textContent}`);
    }).observe(document.body, { childList: true });
  });
  const say = async (text) => { await page.fill('.swarm-room-input', text); await page.press('.swarm-room-input', 'Enter'); };
  await say('@codex please review');
  await page.waitForSelector('.team-invite-card');
  await page.click('.team-invite-card .btn:has-text("Cancel")');
  await say('@codex please review');
  await say('@antigravity find sources');
  await waitFor(async () => ((await page.evaluate(() => window.__invites.length)) >= 2) || null, 'the second dialog');
  assert.deepEqual(await page.evaluate(() => window.__invites), ['Invite Codex | Ada: please review', 'Invite Antigravity | Ada: find sources']);
  assert.deepEqual(await page.$$eval('.team-invite-row', (rows) => rows.map((r) => r.dataset.vendor)), ['gemini']);
  await page.keyboard.press('Escape');

  // An invite message carries a card that opens the dialog with its text.
  await page.evaluate(() => fetch('/api/rooms/main/post', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ author: 'Claude', vendor: 'team', kind: 'invite', text: 'bring <b>everyone</b>' }) }));
  await page.waitForSelector('.swarm-invite-card');
  assert.equal(await page.textContent('.swarm-invite-card .swarm-invite-title'), '✨ No live teammates yet');
  await page.click('.swarm-invite-card .swarm-invite-go');
  await waitFor(async () => ((await page.evaluate(() => window.__invites.length)) >= 3) || null, 'the card\'s dialog');
  assert.equal(await page.evaluate(() => window.__invites[2]), 'Invite teammates to this debate | You: bring <b>everyone</b>');
  await page.keyboard.press('Escape');
  await page.click('.swarm-invite-card .swarm-invite-skip');
  assert.equal(await page.$('.swarm-invite-card'), null);
  assert.deepEqual(errors, []);
});

test('with no window open, the worker a lead asks for starts in the sidecar with its prompt once; a window opened later shows its tab', async (t) => {
  const home = tempDir('qd-team-alone-');
  const bin = makeFakeBin(path.join(home, 'fakebin'));
  const log = path.join(home, 'fake.log');
  const sc = await startSidecar({ home, env: { PATH: `${bin}${path.delimiter}${process.env.PATH}`, FAKE_LOG: log, FAKE_BUSY_MS: '400' } });
  t.after(() => sc.stop());
  const mcp = new Client({ name: 'lead', version: '1' });
  await mcp.connect(new StreamableHTTPClientTransport(new URL(`${sc.origin}/mcp`), { requestInit: { headers: { Authorization: `Bearer ${createAuth(sc.secret).mcpToken()}` } } }));
  t.after(() => mcp.close());

  const asked = await mcp.callTool({ name: 'swarm_spawn', arguments: { vendor: 'codex', model: 'gpt-5.4', role: 'triage', task: 'sort the inbox', room: 'team-alone' } });
  assert.equal(asked.isError, undefined, JSON.stringify(asked));
  const started = JSON.parse(asked.content[0].text);
  assert.deepEqual([started.started, started.title], [true, 'Codex · gpt-5.4']);
  const worker = await waitFor(() => byProcess(log).find((x) => x.vendor === 'codex' && x.submits.length), 'the worker\'s prompt, with no window open');
  assert.equal(worker.submits.length, 1);
  assert.ok(worker.submits[0].startsWith('You are Codex in Quenkdesk SwarmRoom "team-alone". Role: triage'), worker.submits[0].slice(0, 80));
  assert.ok(worker.submits[0].endsWith('GOAL: sort the inbox'));

  // A window opened now lists the worker's tab; its terminal shows the agent.
  const browser = await launchBrowser();
  t.after(() => browser.close());
  let claims = [];
  const { context, page, errors } = await openPage(browser, `${sc.origin}/`, {
    offline: true,
    beforeGoto: (p) => { claims = watchSent(p).sent; },
  });
  const tab = `#tab-strip .tab[data-id="${started.sessionId}"]`;
  await page.waitForSelector(tab, { timeout: 20000 });
  const rec = await page.evaluate((id) => window.__quenkTabs.getTabs().find((x) => x.id === id), started.sessionId);
  assert.deepEqual([rec.title, rec.vendor, rec.model], ['Codex · gpt-5.4', 'codex', 'gpt-5.4']);
  await page.click(tab);
  await waitScreen(page, /OpenAI Codex/);
  await waitScreen(page, /SwarmRoom "team-alone"\. Role: triage/);
  assert.equal(byProcess(log).filter((x) => x.vendor === 'codex').length, 1, 'one worker');
  assert.equal(byProcess(log).find((x) => x.vendor === 'codex').submits.length, 1, 'the window delivered nothing more');

  // The window claims the job with its Live mode, and again when that
  // changes; the workers started after it closed follow the last claim.
  const lastClaim = () => claims.filter((m) => m.type === 'swarm-spawner').map((m) => `${m.liveMode}:${m.turnLimit}`).at(-1);
  await waitFor(() => lastClaim() === 'true:3' || null, `the first claim (${lastClaim()})`);
  await page.evaluate(() => fetch('/api/swarm/memory', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ preferredName: 'Ada' }) }));
  await page.evaluate(() => window.__quenkCore.grid.room(true));
  // The agent tab's chat view covers the room's header: the button is pressed directly.
  await page.dispatchEvent('#swarm-room .swarm-room-live', 'click');
  await page.fill('.swarm-live-dialog .swarm-dialog-input', '5');
  await page.click('.swarm-live-dialog .swarm-dialog-ok');
  await waitFor(() => lastClaim() === 'true:5' || null, `the claim with the new budget (${lastClaim()})`);
  await page.dispatchEvent('#swarm-room .swarm-room-live', 'click');
  await page.click('.swarm-live-dialog .swarm-dialog-cancel');
  await waitFor(() => lastClaim() === 'false:5' || null, `the claim with Live off (${lastClaim()})`);
  assert.deepEqual(errors, []);
  await context.close();
  // A spawn that still reached the closing window started nothing; the
  // next one, with the window gone, starts here.
  const second = await waitFor(async () => {
    const r = await mcp.callTool({ name: 'swarm_spawn', arguments: { vendor: 'opencode', task: 'lint the repo', room: 'team-alone' } });
    const body = JSON.parse(r.content[0].text);
    return body.started ? body : null;
  }, 'a worker started with the window gone');
  assert.equal(second.title, 'OpenCode · default');
  const linter = await waitFor(() => byProcess(log).find((x) => x.vendor === 'opencode' && x.submits.length), 'the second worker\'s prompt');
  assert.equal(linter.submits.length, 1);
  assert.ok(!linter.submits[0].includes('## SwarmRoom Live behavior'), 'Live off, as the window last had it');
  assert.ok(linter.submits[0].includes('- Preferred name: Ada'));
});

test('a model the arena hands over goes into the composer\'s first worker row once; the lists are refreshed when it is missing from them', async (t) => {
  const home = tempDir('qd-team-handed-');
  const { page, errors } = await openLaunchPage(t, { home, env: {} });
  // The refreshed lists know a model the first ones did not.
  const refreshes = [];
  await page.route('**/api/models*', async (route) => {
    const refresh = new URL(route.request().url()).searchParams.get('refresh') === '1';
    if (refresh) refreshes.push(route.request().url());
    const reply = await (await route.fetch()).json();
    if (refresh && reply.vendors && reply.vendors.codex) reply.vendors.codex.models.push({ id: 'gpt-9-handed', label: 'GPT 9 handed', tier: null });
    await route.fulfill({ contentType: 'application/json', body: JSON.stringify(reply) });
  });
  // The memory asks once for a name: answered up front.
  await page.evaluate(() => fetch('/api/swarm/memory', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ preferredName: 'Ada' }) }));
  await page.evaluate(() => window.__quenkCore.grid.room(true));
  const lists = () => page.evaluate(() => window.__quenkCore.arena.arenaModelLists());
  // The page's own first load of the lists is over (entries come with it).
  await waitFor(() => page.evaluate(() => (window.__quenkCore.arena.arenaModelEntries().codex || []).length > 0), 'the first model lists');
  assert.equal((await lists()).codex.includes('gpt-9-handed'), false);
  const firstRow = () => page.$eval('.team-worker-row:first-child', (r) => [r.querySelector('.team-worker-vendor').value, r.querySelector('.arena-model').value]);
  const openComposer = async () => {
    await page.click('#swarm-room .swarm-room-compose');
    await page.waitForSelector('#swarm-team-modal.open .team-worker-row');
  };

  const cases = [
    { pending: { vendor: 'codex', model: 'gpt-9-handed' }, refreshed: 1 },
    { pending: { vendor: 'claude', model: (await lists()).claude.at(-1) }, refreshed: 0 },
  ];
  for (const c of cases) {
    const before = refreshes.length;
    await page.evaluate((p) => { window.__pendingArenaModel = p; }, c.pending);
    await openComposer();
    await waitFor(async () => (await firstRow()).join() === `${c.pending.vendor},${c.pending.model}` || null, `the first worker row on ${c.pending.model} (${JSON.stringify(await firstRow())})`);
    assert.equal(refreshes.length - before, c.refreshed, `${c.pending.model}: lists refreshed ${c.refreshed} time(s)`);
    assert.equal(await page.evaluate(() => window.__pendingArenaModel), null, 'taken');
    const lead = await page.$eval('.team-lead-row', (r) => [r.querySelector('select').value, r.querySelector('.arena-model').value]);
    assert.equal(lead[1], (await lists())[lead[0]][0], 'the lead stays on its vendor\'s first model');
    await page.click('#btn-team-close');
  }
  assert.equal((await lists()).codex.includes('gpt-9-handed'), true, 'the refreshed lists hold the handed model');

  // Taken once: the next opening starts from the installed vendors again.
  await openComposer();
  await waitFor(async () => (await firstRow())[1] !== cases[1].pending.model || null, 'the first row back to its default');
  assert.deepEqual(errors, []);
});
