'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Terminal } = require('@xterm/headless');
const { prepareEnv, Client, pidAlive, until } = require('./sessions-helpers');
const { get, SECRET } = require('./helpers/http');
const { checkToPage, TO_PAGE } = require('../lib/protocol');

const home = prepareEnv();
const { createSidecar } = require('../lib/app');

// Replays a snapshot and the output after it into a terminal of the same
// size, as the page does, and returns the buffer's lines.
function replay(cols, rows, parts) {
  const term = new Terminal({ cols, rows, scrollback: 100000, allowProposedApi: true });
  return new Promise((resolve) => {
    for (const p of parts) term.write(p);
    term.write('', () => {
      const b = term.buffer.active;
      const lines = [];
      for (let i = 0; i < b.length; i++) lines.push(b.getLine(i).translateToString(true));
      term.dispose();
      resolve(lines);
    });
  });
}

async function createTab(c, fields = {}) {
  const mark = c.messages.length;
  c.send({ type: 'create-tab', cols: 100, rows: 30, title: 'Shell', ...fields });
  const created = await c.waitFor((m) => m.type === 'tab-created', mark);
  return { created, mark };
}

async function shellPid(c, id) {
  const mark = c.messages.length;
  c.send({ type: 'input', sessionId: id, data: 'echo "PID=$$=DIP"\r' });
  await c.waitForOutput(id, '=DIP\r', mark);
  return Number(/PID=(\d+)=DIP\r/.exec(c.outputOf(id, mark))[1]);
}

test('terminal sessions over the WebSocket', async (t) => {
  const pub = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-pub-'));
  const sc = createSidecar({ port: 0, publicDir: pub, secret: SECRET });
  const { port } = await sc.listen();
  t.after(() => sc.close());
  const clients = [];
  const open = async () => { const c = await Client.open(port); clients.push(c); return c; };
  t.after(() => Promise.all(clients.map((c) => c.close())));

  const a = await open();
  const { created, mark } = await createTab(a, { focus: true, vendor: 'claude' });
  const id = created.sessionId;

  await t.test('create-tab answers tab-created with the tab record, then attaches the creator', async () => {
    assert.equal(created.title, 'Shell');
    assert.equal(created.hidden, false);
    assert.equal(created.focus, true);
    assert.equal(created.vendor, 'claude');
    assert.equal(created.alive, true);
    assert.equal(created.cwd, home);
    const attached = await a.waitFor((m) => m.type === 'attached' && m.sessionId === id, mark);
    assert.deepEqual(attached, { type: 'attached', sessionId: id, title: 'Shell', alive: true });
    const list = await a.waitFor((m) => m.type === 'tab-list' && m.tabs.some((x) => x.id === id), mark);
    const rec = list.tabs.find((x) => x.id === id);
    for (const k of ['title', 'alive', 'cols', 'rows', 'cwd', 'project', 'userTitle', 'titleSource', 'liveAgent', 'liveAgentKnown', 'vendor', 'model', 'gitTracked', 'agentTitle', 'icon', 'cloudIdentity']) {
      assert.ok(k in rec, `tab record has ${k}`);
    }
    assert.equal(rec.cols, 100);
    assert.equal(rec.gitTracked, false);
  });

  await t.test('typed input is echoed back as output of the attached session', async () => {
    const from = a.messages.length;
    a.send({ type: 'input', data: 'echo "MARK""-one"\r' });
    await a.waitForOutput(id, 'MARK-one', from);
  });

  await t.test('the shell gets the session environment', async () => {
    const from = a.messages.length;
    a.send({ type: 'input', data: 'echo "T=$TERM P=$TERM_PROGRAM PORT=[$PORT] H=$HOME"\r' });
    await a.waitForOutput(id, `T=xterm-256color P=Quenkdesk PORT=[] H=${home}`, from);
  });

  await t.test('a second connection attaching gets attached, then one snapshot holding the screen', async () => {
    const b = await open();
    const from = b.messages.length;
    b.send({ type: 'attach', sessionId: id, cols: 100, rows: 30 });
    const attached = await b.waitFor((m) => m.type === 'attached', from);
    assert.equal(attached.sessionId, id);
    const snap = await b.waitFor((m) => m.type === 'snapshot', from);
    assert.equal(snap.sessionId, id);
    assert.match(snap.data, /MARK-one/);
    const kinds = b.messages.slice(from).map((m) => m.type).filter((k) => k === 'attached' || k === 'snapshot' || k === 'scrollback');
    assert.deepEqual(kinds, ['attached', 'snapshot']);
    // Live output follows on the new connection too.
    const after = b.messages.length;
    a.send({ type: 'input', sessionId: id, data: 'echo "MARK""-two"\r' });
    await b.waitForOutput(id, 'MARK-two', after);
  });

  await t.test('attaching during a flood loses and repeats nothing between snapshot and output', async () => {
    const { created: c2 } = await createTab(a);
    const sid = c2.sessionId;
    const b = await open();
    a.send({ type: 'input', sessionId: sid, data: 'seq 1 100000; echo "FLOOD""-DONE"\r' });
    await a.waitForOutput(sid, '\n2000\r');
    const from = b.messages.length;
    b.send({ type: 'attach', sessionId: sid, cols: 100, rows: 30 });
    // The end mark arrives in the snapshot (flood already over) or in the
    // output after it.
    await b.waitFor((m) => m.sessionId === sid && (m.type === 'snapshot' || m.type === 'output') && m.data.includes('FLOOD-DONE'), from);
    const msgs = b.messages.slice(from).filter((m) => m.sessionId === sid && (m.type === 'snapshot' || m.type === 'output'));
    assert.equal(msgs[0].type, 'snapshot');
    const lines = await replay(100, 30, msgs.map((m) => m.data));
    const nums = lines.map((l) => l.trim()).filter((l) => /^\d+$/.test(l)).map(Number);
    assert.equal(nums[nums.length - 1], 100000);
    assert.ok(nums.length > 900, `the snapshot carries scrollback (${nums.length} lines)`);
    for (let i = 1; i < nums.length; i++) assert.equal(nums[i], nums[i - 1] + 1, `line after ${nums[i - 1]}`);
  });

  await t.test('a reconnecting page finds the session and gets its screen back', async () => {
    const c = await open();
    const from = c.messages.length;
    c.send({ type: 'list-tabs' });
    const list = await c.waitFor((m) => m.type === 'tab-list', from);
    assert.ok(list.tabs.some((x) => x.id === id));
    c.send({ type: 'attach', sessionId: id, cols: 100, rows: 30 });
    const snap = await c.waitFor((m) => m.type === 'snapshot', from);
    assert.match(snap.data, /MARK-two/);
  });

  await t.test('input-when-ready is typed once the new shell is up', async () => {
    const from = a.messages.length;
    a.send({ type: 'create-tab', cols: 80, rows: 24, title: 'Agent' });
    const c3 = await a.waitFor((m) => m.type === 'tab-created', from);
    a.send({ type: 'input-when-ready', sessionId: c3.sessionId, data: 'echo "READY""-OK"\r' });
    await a.waitForOutput(c3.sessionId, 'READY-OK', from);
  });

  await t.test('a probe tab is hidden, never attached and left out of the tab list', async () => {
    a.send({ type: 'attach', sessionId: id, cols: 100, rows: 30 });
    const from = a.messages.length;
    a.send({ type: 'create-tab', cols: 80, rows: 24, title: '__quenk_probe__usage' });
    const pc = await a.waitFor((m) => m.type === 'tab-created', from);
    assert.equal(pc.hidden, true);
    await a.sync();
    const after = a.messages.slice(from);
    assert.ok(!after.some((m) => m.type === 'attached' && m.sessionId === pc.sessionId));
    const lists = after.filter((m) => m.type === 'tab-list');
    assert.ok(lists.length > 0);
    for (const l of lists) assert.ok(!l.tabs.some((x) => x.id === pc.sessionId));
    // Session-less input still goes to the attached (visible) tab.
    const mark2 = a.messages.length;
    a.send({ type: 'input', data: 'echo "STILL""-HERE"\r' });
    await a.waitForOutput(id, 'STILL-HERE', mark2);
    a.send({ type: 'close-tab', sessionId: pc.sessionId });
    await a.waitFor((m) => m.type === 'tab-closed' && m.sessionId === pc.sessionId, from);
  });

  await t.test('subscribe-all is counted per connection', async () => {
    const watcher = await open();
    const owner = await open();
    const { created: oc } = await createTab(owner);
    const sid = oc.sessionId;
    const say = async (word) => {
      const from = owner.messages.length;
      owner.send({ type: 'input', sessionId: sid, data: `echo "${word}""-X"\r` });
      await owner.waitForOutput(sid, `${word}-X`, from);
      await watcher.sync();
    };
    const steps = [
      [null, 'NOSUB', false],
      ['subscribe-all', 'SUB1', true],
      ['subscribe-all', 'SUB2', true],
      ['unsubscribe-all', 'UNSUB1', true],
      ['unsubscribe-all', 'UNSUB2', false],
      ['unsubscribe-all', 'UNSUB3', false],
      ['subscribe-all', 'RESUB', true],
    ];
    for (const [type, word, seen] of steps) {
      if (type) watcher.send({ type });
      await say(word);
      assert.equal(watcher.outputOf(sid).includes(`${word}-X`), seen, `${type || 'start'} -> ${word}`);
    }
  });

  await t.test('subscribe-all with grid seeds every tab with its recent output as grid scrollback', async () => {
    const owner = await open();
    const { created: oc } = await createTab(owner);
    const sid = oc.sessionId;
    const from = owner.messages.length;
    owner.send({ type: 'input', sessionId: sid, data: 'echo "SEED""-MARK"\r' });
    await owner.waitForOutput(sid, 'SEED-MARK', from);
    const grid = await open();
    const mark = grid.messages.length;
    grid.send({ type: 'subscribe-all', grid: true });
    const seed = await grid.waitFor((m) => m.type === 'scrollback' && m.sessionId === sid, mark);
    assert.equal(seed.grid, true);
    assert.match(seed.data, /SEED-MARK/);
    assert.equal(checkToPage(seed), null);
    const plain = await open();
    const pm = plain.messages.length;
    plain.send({ type: 'subscribe-all' });
    await plain.sync();
    assert.equal(plain.messages.slice(pm).some((m) => m.type === 'scrollback'), false, 'no seed without grid');
  });

  await t.test('the grid seed is the last 32 KiB cut at a line break, never inside an escape or a surrogate pair', () => {
    const { recentOutput } = require('../lib/ws/sessions');
    const rows = [
      ['short', 'abc\r\n', 'abc\r\n'],
      ['a line break in the kept part', `${'x'.repeat(40000)}\r\nkept`, 'kept'],
    ];
    for (const [what, text, out] of rows) assert.equal(recentOutput(text), out, what);
    const esc = `${'y'.repeat(40000)}\x1b[38;2;10;20;30m${'z'.repeat(32760)}`;
    assert.ok(!/^[\d;]*m/.test(recentOutput(esc)), 'not inside an escape');
    const emoji = `${'😀'.repeat(20000)}`;
    const cut = recentOutput(emoji);
    assert.ok(!/^[\udc00-\udfff]/.test(cut), 'not inside a surrogate pair');
  });

  await t.test('a cd in the shell reaches every page as the tab\'s new folder', async () => {
    const dir = fs.mkdtempSync(path.join(home, 'proj-'));
    const b = await open();
    const from = b.messages.length;
    a.send({ type: 'input', data: `cd ${dir}\r` });
    await b.waitFor((m) => m.type === 'tab-list' && m.tabs.some((x) => x.id === id && x.cwd === dir), from);
    a.send({ type: 'input', data: 'cd ~\r' });
    await b.waitFor((m) => m.type === 'tab-list' && m.tabs.some((x) => x.id === id && x.cwd === home), from);
  });

  await t.test('a step back to a folder is sent even when a list for another reason showed the new one', async () => {
    const dir = fs.mkdtempSync(path.join(home, 'back-'));
    const b = await open();
    const from = b.messages.length;
    const mark = a.messages.length;
    a.send({ type: 'input', data: `cd ${dir} && echo "MOVED""-IN"\r` });
    await a.waitForOutput(id, 'MOVED-IN', mark);
    // A rename sends the list at once, with the new folder; the shell then
    // goes back before the folder check comes round.
    a.send({ type: 'rename-tab', sessionId: id, title: 'Shell' });
    await b.waitFor((m) => m.type === 'tab-list' && m.tabs.some((x) => x.id === id && x.cwd === dir), from);
    const back = b.messages.length;
    a.send({ type: 'input', data: 'cd ~\r' });
    await b.waitFor((m) => m.type === 'tab-list' && m.tabs.some((x) => x.id === id && x.cwd === home), back);
  });

  await t.test('rename and vendor changes reach every page in the tab list', async () => {
    const b = await open();
    const from = b.messages.length;
    a.send({ type: 'rename-tab', sessionId: id, title: 'Build <b>' });
    const l1 = await b.waitFor((m) => m.type === 'tab-list' && m.tabs.some((x) => x.id === id && x.title === 'Build <b>'), from);
    const r1 = l1.tabs.find((x) => x.id === id);
    assert.equal(r1.userTitle, true);
    assert.equal(r1.titleSource, 'user');
    a.send({ type: 'set-tab-vendor', sessionId: id, vendor: 'codex' });
    await b.waitFor((m) => m.type === 'tab-list' && m.tabs.some((x) => x.id === id && x.vendor === 'codex'), from);
    a.send({ type: 'set-tab-vendor', sessionId: id, vendor: null });
    await b.waitFor((m) => m.type === 'tab-list' && m.tabs.some((x) => x.id === id && x.vendor === null), from);
  });

  await t.test('a shell that exits reports its exit code and stays listed as not alive', async () => {
    const { created: ec } = await createTab(a);
    const from = a.messages.length;
    a.send({ type: 'input', sessionId: ec.sessionId, data: 'exit 3\r' });
    const ex = await a.waitFor((m) => m.type === 'exit' && m.sessionId === ec.sessionId, from);
    assert.equal(ex.exitCode, 3);
    await a.waitFor((m) => m.type === 'tab-list' && m.tabs.some((x) => x.id === ec.sessionId && x.alive === false), from);
  });

  await t.test('close-tab ends the shell and tells every page', async () => {
    const { created: cc } = await createTab(a);
    const pid = await shellPid(a, cc.sessionId);
    assert.ok(pidAlive(pid));
    const b = await open();
    const from = b.messages.length;
    a.send({ type: 'close-tab', sessionId: cc.sessionId });
    await b.waitFor((m) => m.type === 'tab-closed' && m.sessionId === cc.sessionId, from);
    const list = await b.waitFor((m) => m.type === 'tab-list', from);
    assert.ok(!list.tabs.some((x) => x.id === cc.sessionId));
    await until(() => !pidAlive(pid));
    const mark2 = b.messages.length;
    b.send({ type: 'attach', sessionId: cc.sessionId, cols: 80, rows: 24 });
    await b.waitFor((m) => m.type === 'session-gone' && m.sessionId === cc.sessionId, mark2);
  });

  await t.test('bad frames get an error with a stable code and never stop the sidecar', async () => {
    const c = await open();
    const cases = [
      ['not JSON', '{oops', 'error', 'bad-json'],
      ['no type', { sessionId: id }, 'error', 'no-type'],
      ['unknown type', { type: 'teleport' }, 'error', 'unknown-type'],
      ['a room id that would be a path', { type: 'room-post', roomId: '../r', text: 'hi' }, 'error', 'room-refused'],
      ['a profile id that would be a path', { type: 'delete-profile', profileId: '../r' }, 'profile-error'],
      ['attach without a session id', { type: 'attach' }, 'error', 'bad-message'],
      ['attach to an unknown session', { type: 'attach', sessionId: 'nope' }, 'session-gone'],
      ['input without data', { type: 'input', sessionId: id }, 'error', 'bad-message'],
      ['input to an unknown session', { type: 'input', sessionId: 'nope', data: 'x' }, 'session-gone'],
      ['rename without a title', { type: 'rename-tab', sessionId: id, title: 5 }, 'error', 'bad-message'],
      ['rename of an unknown session', { type: 'rename-tab', sessionId: 'nope', title: 'x' }, 'error', 'no-session'],
      ['create-tab with a size that is not a number', { type: 'create-tab', cols: '80' }, 'error', 'bad-message'],
      ['input-when-ready to an unknown session', { type: 'input-when-ready', sessionId: 'nope', data: 'x' }, 'session-gone'],
    ];
    // The tab list is sent to every page whenever the tabs change (the tab
    // closed just before may still be announced); it answers no frame here.
    const reply = (m) => m.type !== 'tab-list';
    for (const [name, frame, expected, code] of cases) {
      const from = c.messages.length;
      c.send(frame);
      const m = await c.waitFor(reply, from);
      assert.equal(m.type, expected, name);
      if (code) {
        assert.equal(m.code, code, name);
        assert.equal(typeof m.message, 'string', name);
      }
    }
    // An error answers with the request's id.
    const mark2 = c.messages.length;
    c.send({ type: 'attach', requestId: 'p1', sessionId: 5 });
    const answer = await c.waitFor(reply, mark2);
    assert.deepEqual([answer.type, answer.code, answer.requestId], ['error', 'bad-message', 'p1']);
    // Ignored without a reply, and the connection still works.
    for (const frame of [{ type: 'resize', cols: 5, rows: 5 }, { type: 'screenshot_reply', requestId: 'none', dataUrl: 'x' }, { type: 'client-visibility', visible: false }]) {
      c.send(frame);
    }
    await c.sync();
  });

  await t.test('save-image stores a checked picture under a name of its own', async () => {
    const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(32, 1)]);
    const from = a.messages.length;
    a.send({ type: 'save-image', requestId: 'r1', data: png.toString('base64'), mimeType: 'image/png' });
    const saved = await a.waitFor((m) => m.type === 'image-saved' || m.type === 'error', from);
    assert.equal(saved.type, 'image-saved');
    assert.equal(saved.requestId, 'r1');
    assert.match(saved.filename, /^paste-\d+-[0-9a-f]{8}\.png$/);
    assert.equal(saved.filepath, path.join(home, '.quenkdesk', 'images', saved.filename));
    assert.equal(saved.posixPath, saved.filepath);
    assert.equal(saved.size, png.length);
    assert.deepEqual(fs.readFileSync(saved.filepath), png);
    const r = await get(port, saved.url);
    assert.equal(r.status, 200);
    assert.deepEqual(r.buf, png);
    const refused = [
      ['a type outside the allow-list', { mimeType: 'image/svg+xml', data: Buffer.from('<svg/>').toString('base64') }],
      ['a path in the type', { mimeType: 'image/../../x', data: png.toString('base64') }],
      ['bytes that are not the announced type', { mimeType: 'image/jpeg', data: png.toString('base64') }],
      ['data that is not base64', { mimeType: 'image/png', data: '@@@' }],
      ['no data', { mimeType: 'image/png' }],
    ];
    for (const [name, fields] of refused) {
      const mark2 = a.messages.length;
      a.send({ type: 'save-image', requestId: name, ...fields });
      const m = await a.waitFor((x) => x.type === 'image-saved' || x.type === 'error', mark2);
      assert.equal(m.type, 'error', name);
      assert.equal(m.requestId, name);
    }
    assert.deepEqual(fs.readdirSync(path.join(home, '.quenkdesk', 'images')), [saved.filename]);
  });

  await t.test('every message the sidecar sent fits the protocol table', () => {
    let seen = 0;
    for (const c of clients) {
      for (const m of c.messages) {
        assert.equal(checkToPage(m), null, JSON.stringify(m).slice(0, 200));
        assert.ok(Object.hasOwn(TO_PAGE, m.type), `${m.type} has a row`);
        seen += 1;
      }
    }
    assert.ok(seen > 50);
  });

  await t.test('closing the sidecar kills every shell', async () => {
    const { created: kc } = await createTab(a);
    const pid = await shellPid(a, kc.sessionId);
    await sc.close();
    await until(() => !pidAlive(pid));
  });
});
