'use strict';
// The agent substrate against the fake agent CLI: detection in the tab
// list, the digest's live state and conversation, and the actions, checked
// byte for byte in the fake's input log.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { prepareAgentEnv, startAgentSidecar, waitUntil, newTab, typeCommand, api, readFakeLog, sleep } = require('./agents-helpers');

const { home } = prepareAgentEnv();
const logFile = (name) => path.join(home, `${name}.log`);

test('a fake claude: detection, states, send, menu, choose', async (t) => {
  const { port, c } = await startAgentSidecar(t);
  const http = api(port);
  const id = await newTab(c);
  const log = logFile('claude-flow');
  typeCommand(c, id, `FAKE_LOG=${log} FAKE_TRANSCRIPT=1 FAKE_MENU_ON=approve FAKE_BUSY_MS=1500 claude --model x`);

  await t.test('the tab list names the agent once it runs', async () => {
    const tab = await waitUntil(() => {
      const lists = c.messages.filter((m) => m.type === 'tab-list');
      const last = lists.length ? lists[lists.length - 1].tabs.find((x) => x.id === id) : null;
      return last && last.liveAgent === 'claude' ? last : null;
    }, 8000, 'liveAgent claude');
    assert.equal(tab.liveAgentKnown, true);
    assert.ok(Array.isArray(tab.sharedConversation));
    assert.ok(typeof tab.cwd === 'string' && tab.cwd !== '');
  });

  await t.test('the digest says ready, then busy after a send, then holds the reply', async () => {
    const ready = await waitUntil(async () => {
      const d = await http.get(`/api/skin/${id}`);
      return d.live.state === 'ready' ? d : null;
    }, 8000, 'ready');
    assert.equal(ready.agent, 'claude');
    assert.equal(ready.live.vendor, 'claude');
    const sent = await http.post(`/api/skin/${id}/send`, { text: 'hello\x1b[31m there\x07', files: ['/tmp/a b.png'] });
    assert.equal(sent.status, 200);
    assert.equal(sent.json.ok, true);
    assert.equal(sent.json.queued, false);
    await waitUntil(async () => (await http.get(`/api/skin/${id}`)).live.state === 'busy', 5000, 'busy');
    const withReply = await waitUntil(async () => {
      const d = await http.get(`/api/skin/${id}?tail=10`);
      const texts = (d.messages || []).flatMap((m) => m.blocks.filter((b) => b.type === 'text').map((b) => `${m.role}:${b.text}`));
      return texts.some((x) => x.startsWith('assistant:Reply to: hello[31m there')) && d.live.state === 'ready' ? d : null;
    }, 8000, 'the reply in the conversation');
    assert.equal(withReply.live.state, 'ready');
    assert.equal(withReply.transcript, true);
    const user = withReply.messages.find((m) => m.role === 'user');
    assert.equal(user.blocks[0].text, "hello[31m there '/tmp/a b.png'");
    // The same version again: no messages.
    const again = await http.get(`/api/skin/${id}?v=${encodeURIComponent(withReply.version)}`);
    assert.equal(again.version, withReply.version);
    assert.equal(again.messages, undefined);
    // Bytes typed: bracketed paste (the fake turned it on), controls gone, then Enter.
    const { input } = readFakeLog(log);
    assert.ok(input.includes("\x1b[200~hello[31m there '/tmp/a b.png'\x1b[201~\r"), JSON.stringify(input));
  });

  await t.test('an approval menu: choice with its rows, send refused with 409, choose types the digit', async () => {
    await http.post(`/api/skin/${id}/send`, { text: 'please approve this' });
    const d = await waitUntil(async () => {
      const x = await http.get(`/api/skin/${id}`);
      return x.live.state === 'choice' ? x : null;
    }, 5000, 'choice');
    assert.equal(d.live.menu.question, 'Do you want to proceed?');
    assert.deepEqual(d.live.menu.options.map((o) => [o.n, o.label, o.selected]), [[1, 'Yes', true], [2, 'Yes, and always allow this command', false], [3, 'No', false]]);
    assert.ok(d.bridge.ask, 'the pending tool call is the ask');
    assert.equal(d.bridge.ask.tool, 'Bash');
    const lite = await http.get(`/api/skin/${id}?lite=1`);
    assert.equal(lite.live.state, 'choice');
    assert.equal(lite.messages, undefined);
    const refused = await http.post(`/api/skin/${id}/send`, { text: 'more' });
    assert.equal(refused.status, 409);
    assert.equal(refused.json.ok, false);
    const mark = readFakeLog(log).input.length;
    const chosen = await http.post(`/api/skin/${id}/choose`, { n: 2 });
    assert.equal(chosen.status, 200);
    await waitUntil(() => readFakeLog(log).input.length > mark, 3000, 'the choice typed');
    assert.equal(readFakeLog(log).input.slice(mark), '2');
    const paired = await waitUntil(async () => {
      const x = await http.get(`/api/skin/${id}?tail=20`);
      const tool = (x.messages || []).flatMap((m) => m.blocks).find((b) => b.type === 'tool');
      return tool && tool.done ? tool : null;
    }, 5000, 'the tool result');
    assert.equal(paired.name, 'Bash');
    assert.equal(paired.result, 'ran touch approve.txt');
    const full = await http.get(`/api/skin/${id}/tool/${paired.id}`);
    assert.equal(full.ok, true);
    assert.equal(full.block.result, 'ran touch approve.txt');
  });

  await t.test('keys: interrupt is Esc, hints become bytes, unknown keys are refused', async () => {
    await waitUntil(async () => (await http.get(`/api/skin/${id}`)).live.state !== 'choice', 5000, 'menu gone');
    const mark = readFakeLog(log).input.length;
    assert.equal((await http.post(`/api/skin/${id}/key`, { key: 'interrupt' })).status, 200);
    assert.equal((await http.post(`/api/skin/${id}/keys`, { seq: 'shift+tab' })).status, 200);
    assert.equal((await http.post(`/api/skin/${id}/key`, { key: 'up' })).status, 200);
    assert.equal((await http.post(`/api/skin/${id}/key`, { key: 'rm -rf' })).status, 400);
    assert.equal((await http.post(`/api/skin/${id}/keys`, { seq: 'hyper+q' })).status, 400);
    await waitUntil(() => readFakeLog(log).input.length >= mark + 5, 3000, 'keys typed');
    assert.equal(readFakeLog(log).input.slice(mark), '\x1b\x1b[Z\x1b[A');
  });

  await t.test('the agent leaving takes liveAgent off the tab', async () => {
    c.send({ type: 'input', sessionId: id, data: '\x04' });
    await waitUntil(() => {
      const lists = c.messages.filter((m) => m.type === 'tab-list');
      const last = lists[lists.length - 1].tabs.find((x) => x.id === id);
      return last.liveAgent === null;
    }, 8000, 'liveAgent null');
  });
});

test('the trust dialog is blocked with a reason; /ready reports it, then ready once answered', async (t) => {
  const { port, c } = await startAgentSidecar(t);
  const http = api(port);
  const id = await newTab(c);
  const log = logFile('trust');
  typeCommand(c, id, `FAKE_LOG=${log} FAKE_TRUST_DIALOG=1 FAKE_APP_CURSOR=1 claude`);
  const blocked = await http.get(`/api/sessions/${id}/ready?vendor=claude&wait=8000`);
  assert.equal(blocked.ready, false);
  assert.equal(blocked.state, 'blocked');
  assert.match(blocked.reason, /trust/);
  const d = await http.get(`/api/skin/${id}`);
  assert.equal(d.live.state, 'blocked');
  assert.equal(d.live.menu.options.length, 2);
  // A send while the dialog is up is refused.
  assert.equal((await http.post(`/api/skin/${id}/send`, { text: 'hi' })).status, 409);
  // Arrows follow application cursor mode.
  const mark = readFakeLog(log).input.length;
  await http.post(`/api/skin/${id}/key`, { key: 'down' });
  await http.post(`/api/skin/${id}/key`, { key: 'up' });
  await waitUntil(() => readFakeLog(log).input.length >= mark + 6, 3000, 'arrows');
  assert.equal(readFakeLog(log).input.slice(mark), '\x1bOB\x1bOA');
  await http.post(`/api/skin/${id}/choose`, { n: 1 });
  const ready = await waitUntil(async () => {
    const r = await http.get(`/api/sessions/${id}/ready?vendor=claude&wait=8000`);
    return r.state !== 'blocked' ? r : null;
  }, 8000, 'the dialog answered');
  assert.equal(ready.ready, true);
  assert.equal(ready.state, 'ready');
  const screen = await http.get(`/api/sessions/${id}/screen`);
  assert.equal(screen.ok, true);
  assert.match(screen.text, /\? for shortcuts/);
});

test('ready after exit, idle sessions, unknown tabs', async (t) => {
  const { port, c } = await startAgentSidecar(t);
  const http = api(port);
  const id = await newTab(c);
  typeCommand(c, id, 'FAKE_TRUST_DIALOG=1 codex');
  await waitUntil(async () => (await http.get(`/api/skin/${id}`)).agent === 'codex', 8000, 'codex');
  const blocked = await http.get(`/api/sessions/${id}/ready?vendor=codex&wait=8000`);
  assert.deepEqual([blocked.ready, blocked.state, blocked.reason], [false, 'blocked', 'Codex asks whether to trust this folder']);
  await http.post(`/api/skin/${id}/key`, { key: 'esc' }); // the fake leaves on Esc at its trust dialog
  const gone = await waitUntil(async () => {
    const r = await http.get(`/api/sessions/${id}/ready?vendor=codex&wait=8000`);
    return r.state !== 'blocked' ? r : null;
  }, 8000, 'the agent gone');
  assert.equal(gone.ready, false);
  assert.equal(gone.state, 'exited');
  assert.deepEqual(await http.get('/api/skin/no-such-tab'), { ok: false, code: 'no-session', error: 'no such session' });
  assert.equal((await http.post('/api/skin/no-such-tab/send', { text: 'x' })).status, 404);
  await sleep(300);
  const idle = await http.get('/api/sessions/idle?stuckMs=100');
  assert.ok(idle.stuck.some((s) => s.id === id));
  const none = await http.get('/api/sessions/idle?stuckMs=600000');
  assert.deepEqual(none.stuck, []);
});
