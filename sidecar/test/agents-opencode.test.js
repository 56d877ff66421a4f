'use strict';
// OpenCode's conversations, read from its SQLite database while it may be
// writing it: a database built here with OpenCode's tables, a recording of
// a real session's rows, rows updated in place, rows caught half-written,
// and databases that are missing, locked or damaged.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const Database = require('better-sqlite3');
const { Conversation, RESULT_CUT } = require('../lib/agents/transcripts/conversation');
const { TranscriptReader } = require('../lib/agents/transcripts');
const opencode = require('../lib/agents/transcripts/opencode');
const { openReadOnly, DatabaseReadError } = require('../lib/agents/transcripts/sqlite');

const own = path.join(path.dirname(require.resolve('better-sqlite3/package.json')), 'abi', process.versions.modules, 'better_sqlite3.node');
const nativeBinding = fs.existsSync(own) ? own : undefined;

const FIX = path.join(__dirname, 'fixtures', 'agents', 'transcripts', 'opencode-session.json');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-opencode-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const SCHEMA = `
CREATE TABLE session (id text PRIMARY KEY, project_id text NOT NULL, parent_id text, slug text NOT NULL,
  directory text NOT NULL, title text NOT NULL, version text NOT NULL, time_created integer NOT NULL, time_updated integer NOT NULL);
CREATE TABLE message (id text PRIMARY KEY, session_id text NOT NULL, time_created integer NOT NULL, time_updated integer NOT NULL, data text NOT NULL);
CREATE TABLE part (id text PRIMARY KEY, message_id text NOT NULL, session_id text NOT NULL, time_created integer NOT NULL,
  time_updated integer NOT NULL, data text NOT NULL);
CREATE TABLE todo (session_id text NOT NULL, content text NOT NULL, status text NOT NULL, priority text NOT NULL,
  position integer NOT NULL, time_created integer NOT NULL, time_updated integer NOT NULL, PRIMARY KEY(session_id, position));
CREATE INDEX message_session_time_created_id_idx ON message (session_id, time_created, id);
CREATE INDEX part_session_idx ON part (session_id);
`;

let seq = 0;
// A database in OpenCode's layout under <home>/.local/share/opencode, with
// a writer connection the test drives as OpenCode would.
function makeStore({ wal = true, todoTable = true } = {}) {
  const home = fs.mkdtempSync(path.join(tmp, 'home-'));
  const dir = path.join(home, '.local', 'share', 'opencode');
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, 'opencode.db');
  const db = new Database(file, { nativeBinding });
  db.pragma(`journal_mode = ${wal ? 'WAL' : 'DELETE'}`);
  db.exec(todoTable ? SCHEMA : SCHEMA.replace(/CREATE TABLE todo[\s\S]*?\);/, ''));
  const now = Date.now();
  const w = {
    home, file, db,
    session(id, { directory = '/home/dev/project', title = 'New session', parent = null, at = now } = {}) {
      db.prepare('INSERT INTO session VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)').run(id, 'global', parent, `slug-${id}`, directory, title, '1.19.5', at, at);
    },
    touch(id, at) { db.prepare('UPDATE session SET time_updated = ? WHERE id = ?').run(at, id); },
    message(sid, id, data, at = Date.now()) {
      db.prepare('INSERT INTO message VALUES (?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET data = excluded.data, time_updated = excluded.time_updated')
        .run(id, sid, at, at + (seq++), typeof data === 'string' ? data : JSON.stringify(data));
    },
    part(sid, mid, id, data, at = Date.now()) {
      db.prepare('INSERT INTO part VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET data = excluded.data, time_updated = excluded.time_updated')
        .run(id, mid, sid, at, at + (seq++), typeof data === 'string' ? data : JSON.stringify(data));
    },
    todos(sid, list) {
      db.prepare('DELETE FROM todo WHERE session_id = ?').run(sid);
      list.forEach(([content, status], i) => db.prepare('INSERT INTO todo VALUES (?, ?, ?, ?, ?, ?, ?)').run(sid, content, status, 'medium', i, now, now));
    },
  };
  return w;
}

function follow(w, session, opts) {
  const conv = new Conversation();
  const src = opencode.openSource({ file: w.file, session }, conv, opts);
  return { conv, src };
}

const shape = (conv) => conv.messages.map((m) => `${m.role}:${m.blocks.map((b) => (b.type === 'tool' ? `[${b.name}${b.done ? (b.error ? '!' : '✓') : '…'}]` : b.text ?? `<${b.type}>`)).join('|')}`);

test('a recorded real session: prompts, replies, a shell call paired with its result, meta and turn length', () => {
  const rec = JSON.parse(fs.readFileSync(FIX, 'utf8'));
  const w = makeStore();
  for (const s of rec.session) w.db.prepare('INSERT INTO session VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)').run(s.id, s.project_id, s.parent_id, s.slug, s.directory, s.title, s.version, s.time_created, s.time_updated);
  for (const m of rec.message) w.db.prepare('INSERT INTO message VALUES (?, ?, ?, ?, ?)').run(m.id, m.session_id, m.time_created, m.time_updated, m.data);
  for (const p of rec.part) w.db.prepare('INSERT INTO part VALUES (?, ?, ?, ?, ?, ?)').run(p.id, p.message_id, p.session_id, p.time_created, p.time_updated, p.data);
  const found = opencode.locate({ home: w.home, cwd: '/home/dev/project', startedAt: rec.session[1].time_created - 1000 });
  assert.equal(found.session, rec.session[1].id, 'the session of the folder updated since the start');
  assert.equal(found.exact, false);
  const { conv, src } = follow(w, found.session);
  assert.equal(src.poll(), true);
  assert.deepEqual(shape(conv), ['user:"RUN_TOOL please"', 'assistant:I will run a shell command.|[bash✓]', 'assistant:Tool finished.']);
  const tool = conv.messages[1].blocks[1];
  assert.equal(tool.input.command, 'touch made-by-fake.txt && ls -la');
  assert.match(tool.result, /made-by-fake\.txt/);
  assert.equal(tool.exitCode, 0);
  assert.deepEqual([conv.id, conv.meta.title, conv.meta.cwd, conv.meta.model], [rec.session[1].id, 'Fake session', '/home/dev/project', 'fake-model']);
  assert.ok(conv.messages[2].durationMs > 0);
  const gen = conv.gen;
  assert.equal(src.poll(), false, 'nothing new: nothing applied');
  assert.equal(conv.gen, gen);
  src.close();
});

test('rows written while reading: streamed text, a tool call going from pending to done, cut results, half-written rows', () => {
  const w = makeStore();
  const S = 'ses_live';
  w.session(S);
  const { conv, src } = follow(w, S);
  const steps = [
    {
      name: 'a prompt and a command',
      write: () => {
        // A part may be committed before its message.
        w.part(S, 'msg_0', 'prt_0a', { type: 'text', text: '/init' });
        w.part(S, 'msg_0', 'prt_0b', { type: 'text', text: 'context', synthetic: true });
        w.message(S, 'msg_0', { role: 'user', time: { created: 900 } });
        w.message(S, 'msg_1', { role: 'user', time: { created: 1000 } });
        w.part(S, 'msg_1', 'prt_1a', { type: 'text', text: 'fix the build' });
      },
      want: ['user:/init', 'user:fix the build'],
    },
    {
      name: 'the reply streams and a tool call starts',
      write: () => {
        w.message(S, 'msg_2', { role: 'assistant', parentID: 'msg_1', modelID: 'big-model', time: { created: 2000 } });
        w.part(S, 'msg_2', 'prt_2a', { type: 'reasoning', text: 'Looking at the build.' });
        w.part(S, 'msg_2', 'prt_2b', { type: 'text', text: 'Run' });
        w.part(S, 'msg_2', 'prt_2c', { type: 'tool', tool: 'bash', callID: 'call_1', state: { status: 'running', input: { command: 'make' } } });
      },
      want: ['user:/init', 'user:fix the build', 'assistant:Looking at the build.|Run|[bash…]'],
    },
    {
      name: 'a row caught half-written is left for the next poll',
      write: () => {
        w.part(S, 'msg_2', 'prt_2b', '{"type":"text","text":"Running ma');
        w.part(S, 'msg_2', 'prt_2d', '{"type":"tool","tool":"edit","callID":"ca');
      },
      want: ['user:/init', 'user:fix the build', 'assistant:Looking at the build.|Run|[bash…]'],
    },
    {
      name: 'the rows are complete, the call finished with a long output, another one failed',
      write: () => {
        w.part(S, 'msg_2', 'prt_2b', { type: 'text', text: 'Running make.' });
        w.part(S, 'msg_2', 'prt_2c', { type: 'tool', tool: 'bash', callID: 'call_1', state: { status: 'completed', input: { command: 'make' }, output: 'y'.repeat(RESULT_CUT * 2), metadata: { exit: 2 }, title: 'make' } });
        w.part(S, 'msg_2', 'prt_2d', { type: 'tool', tool: 'edit', callID: 'call_2', state: { status: 'error', input: { filePath: '/x' }, error: 'file not found' } });
        w.message(S, 'msg_2', { role: 'assistant', parentID: 'msg_1', modelID: 'big-model', finish: 'stop', time: { created: 2000, completed: 9000 } });
      },
      want: ['user:/init', 'user:fix the build', 'assistant:Looking at the build.|Running make.|[bash!]|[edit!]'],
    },
    {
      name: 'an interrupted reply',
      write: () => {
        w.message(S, 'msg_3', { role: 'user', time: { created: 10000 } });
        w.part(S, 'msg_3', 'prt_3a', { type: 'text', text: 'again' });
        w.message(S, 'msg_4', { role: 'assistant', parentID: 'msg_3', time: { created: 11000, completed: 12000 }, error: { name: 'MessageAbortedError', data: { message: 'aborted' } } });
      },
      want: ['user:/init', 'user:fix the build', 'assistant:Looking at the build.|Running make.|[bash!]|[edit!]', 'user:again', 'system:Interrupted'],
    },
    {
      name: 'an undo takes the last exchange back',
      write: () => {
        w.db.prepare('DELETE FROM part WHERE message_id IN (?, ?)').run('msg_3', 'msg_4');
        w.db.prepare('DELETE FROM message WHERE id IN (?, ?)').run('msg_3', 'msg_4');
      },
      want: ['user:/init', 'user:fix the build', 'assistant:Looking at the build.|Running make.|[bash!]|[edit!]'],
    },
  ];
  for (const step of steps) {
    step.write();
    src.poll();
    assert.equal(src.error, null, step.name);
    assert.deepEqual(shape(conv), step.want, step.name);
  }
  assert.equal(conv.byId.get('msg_0').blocks[0].type, 'command');
  const reply = conv.byId.get('msg_2');
  assert.equal(reply.blocks[0].phase, 'commentary');
  assert.equal(reply.durationMs, 8000, 'from the prompt to the end of the reply');
  assert.equal(conv.meta.model, 'big-model');
  const bash = conv.tools.get('call_1').block;
  assert.deepEqual([bash.more, bash.result.length, bash.exitCode, bash.summary], [true, RESULT_CUT, 2, 'make']);
  assert.equal(conv.tools.get('call_2').block.result, 'file not found');
  // The uncut result is read back from its row.
  const r = new TranscriptReader({ id: 'opencode', pid: 0, startedAt: 0 }, opencode);
  r.refresh(w.home, '/home/dev/project');
  assert.equal(r.conv.id, S);
  assert.equal(r.hasTranscript, true);
  const full = r.toolBlock('call_1');
  assert.equal(full.result.length, RESULT_CUT * 2);
  assert.equal(full.more, undefined);
  r.close();
  src.close();
});

test('the plan comes from the todo table, else from the last todowrite call; pictures from file parts', () => {
  for (const todoTable of [true, false]) {
    const w = makeStore({ todoTable });
    const S = 'ses_plan';
    w.session(S);
    w.message(S, 'msg_1', { role: 'user', time: { created: 1 } });
    w.part(S, 'msg_1', 'prt_1a', { type: 'text', text: 'look' });
    w.part(S, 'msg_1', 'prt_1b', { type: 'file', mime: 'image/png', filename: 'a.png', url: 'data:image/png;base64,iVBORw0KGgo=' });
    w.part(S, 'msg_1', 'prt_1c', { type: 'file', mime: 'image/jpeg', filename: 'b.jpg', url: 'file:///home/dev/b%20c.jpg' });
    w.message(S, 'msg_2', { role: 'assistant', parentID: 'msg_1', time: { created: 2 } });
    w.part(S, 'msg_2', 'prt_2a', { type: 'tool', tool: 'todowrite', callID: 'c1', state: { status: 'completed', input: { todos: [{ content: 'from the call', status: 'pending' }] }, output: '' } });
    if (todoTable) w.todos(S, [['read the code', 'completed'], ['fix it', 'in_progress']]);
    const { conv, src } = follow(w, S);
    src.poll();
    assert.equal(src.error, null);
    assert.deepEqual(conv.todos, todoTable
      ? [{ status: 'completed', text: 'read the code' }, { status: 'in_progress', text: 'fix it' }]
      : [{ status: 'pending', text: 'from the call' }]);
    const blocks = conv.byId.get('msg_1').blocks;
    assert.deepEqual(blocks.map((b) => b.type), ['text', 'image', 'image']);
    assert.equal(blocks[2].path, '/home/dev/b c.jpg');
    const img = opencode.imageOf(src.readRef(conv.images.get(blocks[1].image).ref));
    assert.deepEqual(img, { mime: 'image/png', data: 'iVBORw0KGgo=' });
    src.close();
  }
});

test('the session is found by folder and start time; sub-agents, other folders and older sessions are not it', () => {
  const w = makeStore();
  const t0 = Date.now() - 60000;
  w.session('ses_old', { at: t0 - 3600000 });
  w.session('ses_main', { at: t0 + 1000 });
  w.session('ses_child', { at: t0 + 5000, parent: 'ses_main' });
  w.session('ses_other', { at: t0 + 6000, directory: '/home/dev/other' });
  const cases = [
    [{ cwd: '/home/dev/project', startedAt: t0 }, 'ses_main'],
    [{ cwd: '/home/dev/project/', startedAt: t0 }, 'ses_main'],
    [{ cwd: '/home/dev/other', startedAt: t0 }, 'ses_other'],
    [{ cwd: '/home/dev/nowhere', startedAt: t0 }, null],
    [{ cwd: '/home/dev/project', startedAt: t0 + 3600000 }, null],
  ];
  for (const [q, want] of cases) {
    const found = opencode.locate({ home: w.home, ...q });
    assert.equal(found ? found.session : null, want, JSON.stringify(q));
  }
  w.touch('ses_old', t0 + 9000); // resumed: now the newest of the folder
  assert.equal(opencode.locate({ home: w.home, cwd: '/home/dev/project', startedAt: t0 }).session, 'ses_old');
  assert.equal(opencode.locate({ home: path.join(tmp, 'no-such-home'), cwd: '/home/dev/project', startedAt: 0 }), null, 'no database yet: no conversation');
  // A database whose sessions do not name a parent.
  const old = makeStore();
  old.db.exec('DROP TABLE session; CREATE TABLE session (id text PRIMARY KEY, directory text NOT NULL, title text NOT NULL, time_created integer NOT NULL, time_updated integer NOT NULL)');
  old.db.prepare('INSERT INTO session VALUES (?, ?, ?, ?, ?)').run('ses_x', '/home/dev/project', 't', t0, t0);
  assert.equal(opencode.locate({ home: old.home, cwd: '/home/dev/project', startedAt: t0 }).session, 'ses_x');
});

test('ids and folders never become SQL; the database is only read', () => {
  const w = makeStore();
  w.session('ses_a', { directory: "/home/dev/it's" });
  w.message('ses_a', 'msg_1', { role: 'user', time: { created: 1 } });
  w.part('ses_a', 'msg_1', 'prt_1', { type: 'text', text: 'hi' });
  w.db.pragma('wal_checkpoint(TRUNCATE)');
  const before = fs.readFileSync(w.file);
  for (const evil of ["ses_a' OR '1'='1", "x'; DROP TABLE part; --"]) {
    const { conv, src } = follow(w, evil);
    src.poll();
    assert.equal(src.error, null);
    assert.equal(conv.messages.length, 0, evil);
    src.close();
  }
  assert.equal(opencode.locate({ home: w.home, cwd: "/home/dev/it's", startedAt: 0 }).session, 'ses_a');
  const { conv, src } = follow(w, 'ses_a');
  src.poll();
  assert.equal(conv.messages.length, 1);
  assert.throws(() => src.db.exec('DELETE FROM part'), /readonly/i);
  src.close();
  assert.ok(before.equals(fs.readFileSync(w.file)), 'the file is unchanged');
  assert.equal(w.db.prepare('SELECT count(*) AS n FROM part').get().n, 1);
});

test('a missing, locked or damaged database gives a clear error, never a crash, and reading resumes', () => {
  const missing = path.join(tmp, 'none', 'opencode.db');
  assert.throws(() => openReadOnly(missing, { label: 'the store' }), (err) => err instanceof DatabaseReadError && /the store does not exist/.test(err.message));
  assert.equal(fs.existsSync(missing), false, 'never created');

  const cases = [
    {
      name: 'missing',
      make: () => ({ file: missing, hold: () => {}, release: () => {} }),
      error: /does not exist/,
    },
    {
      name: 'locked by a writer holding an exclusive lock',
      make: () => {
        const w = makeStore({ wal: false });
        w.session('ses_l');
        w.message('ses_l', 'msg_1', { role: 'user', time: { created: 1 } });
        w.part('ses_l', 'msg_1', 'prt_1', { type: 'text', text: 'hi' });
        return { file: w.file, hold: () => w.db.exec('BEGIN EXCLUSIVE'), release: () => w.db.exec('COMMIT') };
      },
      error: /is locked/,
      resumes: true,
    },
    {
      name: 'not a database',
      make: () => {
        const file = path.join(tmp, 'garbage.db');
        fs.writeFileSync(file, 'this is not a database file at all, just text'.repeat(200));
        return { file, hold: () => {}, release: () => {} };
      },
      error: /damaged or not a database|cannot be opened/,
    },
  ];
  for (const c of cases) {
    const { file, hold, release } = c.make();
    const conv = new Conversation();
    const src = opencode.openSource({ file, session: 'ses_l' }, conv, { timeout: 50 });
    hold();
    assert.equal(src.poll(), false, c.name);
    assert.match(src.error, c.error, c.name);
    assert.match(src.error, /OpenCode's session database/, c.name);
    release();
    if (c.resumes) {
      assert.equal(src.poll(), true, c.name);
      assert.equal(src.error, null, c.name);
      assert.equal(conv.messages.length, 1, c.name);
    }
    src.close();
  }
});

test('a WAL database open for writing: committed rows are read, an open transaction is not seen', () => {
  const w = makeStore({ wal: true });
  w.session('ses_w');
  w.message('ses_w', 'msg_1', { role: 'user', time: { created: 1 } });
  w.part('ses_w', 'msg_1', 'prt_1', { type: 'text', text: 'committed' });
  w.db.exec('BEGIN IMMEDIATE');
  w.part('ses_w', 'msg_1', 'prt_2', { type: 'text', text: 'not yet' });
  const { conv, src } = follow(w, 'ses_w', { timeout: 50 });
  src.poll();
  assert.equal(src.error, null);
  assert.deepEqual(shape(conv), ['user:committed']);
  w.db.exec('COMMIT');
  src.poll();
  assert.deepEqual(shape(conv), ['user:committed|not yet']);
  src.close();
});

test('a reader keeps what it read while the database is locked, and says why', () => {
  const w = makeStore({ wal: false });
  w.session('ses_k', { at: Date.now() });
  w.message('ses_k', 'msg_1', { role: 'user', time: { created: 1 } });
  w.part('ses_k', 'msg_1', 'prt_1', { type: 'text', text: 'kept' });
  const r = new TranscriptReader({ id: 'opencode', pid: 0, startedAt: 0 }, opencode);
  r.refresh(w.home, '/home/dev/project', 1);
  assert.deepEqual(shape(r.conv), ['user:kept']);
  assert.equal(r.error, null);
  w.db.exec('BEGIN EXCLUSIVE');
  r.refresh(w.home, '/home/dev/project', 10000); // locating again and polling both meet the lock
  assert.deepEqual(shape(r.conv), ['user:kept']);
  assert.match(r.error, /OpenCode's session database is locked/);
  w.db.exec('COMMIT');
  r.refresh(w.home, '/home/dev/project', 20000);
  assert.equal(r.error, null);
  assert.deepEqual(shape(r.conv), ['user:kept']);
  r.close();
});
