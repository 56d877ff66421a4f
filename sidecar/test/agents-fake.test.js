'use strict';
// The agent substrate against the fake agent CLI: detection in the tab
// list, the digest's live state and conversation, and the actions, checked
// byte for byte in the fake's input log.
const test = require('node:test');
const assert = require('node:assert');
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
  // Typing into a terminal takes a JSON body only (a cross-site form cannot send one).
  const { request } = require('./helpers/http');
  const form = await request(port, { method: 'POST', path: `/api/skin/${id}/send`, body: 'text=x', headers: { 'content-type': 'application/x-www-form-urlencoded', origin: `http://127.0.0.1:${port}` } });
  assert.equal(form.status, 415);
  await sleep(300);
  const idle = await http.get('/api/sessions/idle?stuckMs=100');
  assert.ok(idle.stuck.some((s) => s.id === id));
  const none = await http.get('/api/sessions/idle?stuckMs=600000');
  assert.deepEqual(none.stuck, []);
});

test('the fake\'s switches: submit keys, ignored Enters, long and check-box menus', async (t) => {
  const { port, c } = await startAgentSidecar(t);
  const http = api(port);
  const screenHas = async (id, text) => (await http.get(`/api/sessions/${id}/screen`)).text.includes(text);

  const grok = await newTab(c);
  const glog = logFile('grok');
  typeCommand(c, grok, `FAKE_LOG=${glog} FAKE_SUBMIT_KEYS=esc-O-M FAKE_IGNORE_ENTERS=1 OPENCODE_YOLO=true grok --model m`);
  await waitUntil(async () => (await http.get(`/api/skin/${grok}`)).live.state === 'ready', 8000, 'grok ready');
  const start = readFakeLog(glog).records.find((r) => r.kind === 'start');
  assert.deepEqual(start.argv, ['--model', 'm']);
  assert.equal(start.env.OPENCODE_YOLO, 'true');
  c.send({ type: 'input', sessionId: grok, data: 'hi' });
  c.send({ type: 'input', sessionId: grok, data: '\r' });
  c.send({ type: 'input', sessionId: grok, data: '\x1bOM' });
  await sleep(300);
  assert.equal(readFakeLog(glog).records.filter((r) => r.kind === 'submit').length, 0, 'Enter does not submit; the first ESC O M is ignored');
  c.send({ type: 'input', sessionId: grok, data: '\x1bOM' });
  await waitUntil(() => screenHas(grok, 'Reply to: hi'), 5000, 'the grok reply').catch(async (e) => { console.log((await http.get(`/api/sessions/${grok}/screen`)).text, JSON.stringify(readFakeLog(glog).records)); throw e; });

  const menu = await newTab(c);
  typeCommand(c, menu, 'FAKE_MENU_ON=go FAKE_MENU_OPTIONS=9 claude');
  await waitUntil(async () => (await http.get(`/api/skin/${menu}`)).live.state === 'ready', 8000, 'claude ready');
  await http.post(`/api/skin/${menu}/send`, { text: 'go' });
  const long = await waitUntil(async () => {
    const d = await http.get(`/api/skin/${menu}?lite=1`);
    return d.live.state === 'choice' ? d.live.menu : null;
  }, 5000, 'long menu');
  assert.deepEqual([long.options.length, long.moreAbove, long.moreBelow], [5, 0, 4]);
  // Option 9 is past the screen and past the digits: the cursor walks there.
  assert.equal((await http.post(`/api/skin/${menu}/choose`, { n: 9 })).status, 400, 'an option not on screen is refused');
  await http.post(`/api/skin/${menu}/key`, { key: 'down' });
  await http.post(`/api/skin/${menu}/key`, { key: 'down' });
  await http.post(`/api/skin/${menu}/key`, { key: 'down' });
  const scrolled = await waitUntil(async () => {
    const m = (await http.get(`/api/skin/${menu}?lite=1`)).live.menu;
    return m && m.moreAbove > 0 ? m : null;
  }, 5000, 'scrolled menu');
  assert.deepEqual([scrolled.moreAbove, scrolled.moreBelow, scrolled.options.find((o) => o.selected).n], [1, 3, 4]);

  const boxes = await newTab(c);
  const blog = logFile('boxes');
  typeCommand(c, boxes, `FAKE_LOG=${blog} FAKE_MENU_ON=pick FAKE_CHECKBOX=1 codex`);
  await waitUntil(async () => (await http.get(`/api/skin/${boxes}`)).live.state === 'ready', 8000, 'codex ready');
  await http.post(`/api/skin/${boxes}/send`, { text: 'pick some' });
  await waitUntil(async () => (await http.get(`/api/skin/${boxes}?lite=1`)).live.state === 'choice', 5000, 'check boxes');
  await http.post(`/api/skin/${boxes}/choose`, { n: 2 });
  const multi = await waitUntil(async () => {
    const m = (await http.get(`/api/skin/${boxes}?lite=1`)).live.menu;
    return m && m.options[1].checked ? m : null;
  }, 5000, 'box 2 checked');
  assert.equal(multi.kind, 'multi');
  assert.deepEqual(multi.options.map((o) => o.checked), [false, true, false]);
  const mark = readFakeLog(blog).input.length;
  await http.post(`/api/skin/${boxes}/submit`, {});
  await waitUntil(() => screenHas(boxes, 'You chose Yes, and always allow this command'), 5000, 'submitted');
  assert.equal(readFakeLog(blog).input.slice(mark), '\r');
});

test('two tabs writing one conversation see each other', async (t) => {
  const { port, c } = await startAgentSidecar(t);
  const http = api(port);
  const a = await newTab(c);
  typeCommand(c, a, 'FAKE_TRANSCRIPT=1 FAKE_BUSY_MS=100 claude');
  await waitUntil(async () => (await http.get(`/api/skin/${a}`)).live.state === 'ready', 8000, 'a ready');
  await http.post(`/api/skin/${a}/send`, { text: 'first' });
  const conv = await waitUntil(async () => (await http.get(`/api/skin/${a}`)).conversation, 8000, 'a conversation');
  const b = await newTab(c);
  // A third tab in the same folder with a conversation of its own.
  const other = await newTab(c);
  typeCommand(c, b, `FAKE_TRANSCRIPT=1 claude --resume ${conv}`);
  typeCommand(c, other, 'FAKE_TRANSCRIPT=1 claude');
  const shared = await waitUntil(() => {
    const l = c.messages.filter((m) => m.type === 'tab-list').pop();
    const ta = l.tabs.find((x) => x.id === a);
    const tb = l.tabs.find((x) => x.id === b);
    return ta.sharedConversation.length && tb.sharedConversation.length ? { ta, tb, l } : null;
  }, 10000, 'shared conversation in the tab list');
  assert.deepEqual(shared.ta.sharedConversation.map((x) => x.id), [b]);
  assert.deepEqual(shared.tb.sharedConversation.map((x) => x.id), [a]);
  assert.deepEqual(shared.l.tabs.find((x) => x.id === other).sharedConversation, []);
  // A new conversation shows nothing of the other one (once the CLI has
  // named its session: a guess made before that is dropped).
  const fresh = await waitUntil(async () => {
    const x = await http.get(`/api/skin/${other}`);
    return x.transcript === false ? x : null;
  }, 6000, 'the third tab without a transcript');
  assert.deepEqual(fresh.messages, []);
  const d = await http.get(`/api/skin/${b}`);
  assert.equal(d.conversation, conv);
  assert.deepEqual(d.sharedWith.map((x) => x.id), [a]);
});

test('a prompt sent while the agent is still starting waits for its input box', async (t) => {
  const { port, c } = await startAgentSidecar(t);
  const http = api(port);
  const id = await newTab(c);
  const log = logFile('slow-start');
  typeCommand(c, id, `FAKE_LOG=${log} FAKE_READY_MS=2500 FAKE_BUSY_MS=100 claude`);
  const loading = await waitUntil(async () => {
    const d = await http.get(`/api/skin/${id}?lite=1`);
    return d.agent === 'claude' ? d : null;
  }, 8000, 'claude detected');
  assert.equal(loading.live.state, 'loading');
  const sent = await http.post(`/api/skin/${id}/send`, { text: 'early bird' });
  assert.equal(sent.status, 200);
  assert.equal(sent.json.live.state, 'ready');
  await waitUntil(() => readFakeLog(log).records.some((r) => r.kind === 'submit' && r.text === 'early bird'), 5000, 'the prompt submitted');
});

test('send presses Enter again while the prompt still waits in the input line', async (t) => {
  const { port, c } = await startAgentSidecar(t);
  const http = api(port);
  const id = await newTab(c);
  const log = logFile('ignored-enter');
  typeCommand(c, id, `FAKE_LOG=${log} FAKE_IGNORE_ENTERS=1 FAKE_BUSY_MS=100 codex`);
  await waitUntil(async () => (await http.get(`/api/skin/${id}`)).live.state === 'ready', 8000, 'codex ready');
  const sent = await http.post(`/api/skin/${id}/send`, { text: 'second time lucky' });
  assert.equal(sent.status, 200);
  await waitUntil(() => readFakeLog(log).records.some((r) => r.kind === 'submit' && r.text === 'second time lucky'), 5000, 'submitted');
  assert.equal(readFakeLog(log).input, '\x1b[200~second time lucky\x1b[201~\r\r', 'exactly one more Enter');
});
