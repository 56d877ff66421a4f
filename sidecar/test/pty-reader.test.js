'use strict';
// The terminal reader thread: every byte in order whatever the pieces, a
// paused reader holds the program back, the output before an exit arrives
// before the exit, many terminals at once, nothing left behind, and the
// sessions still work when the thread cannot be had.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const pty = require('node-pty');
const { readPty } = require('../lib/sessions/pty-reader');
const { Session } = require('../lib/sessions/session');
const { PIECE_MAX } = require('quenk-pty-cloexec/reader');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-ptyread-'));
const env = {
  ...process.env, HOME: dir, SHELL: '/bin/bash', QUENK_NO_LOGIN_SHELL: '1', PS1: '$ ', TERM: 'xterm-256color',
};

// A payload file of `size` bytes repeating `unit`, cut to a whole unit.
let files = 0;
function payload(unit, size, head = '') {
  const u = Buffer.from(unit);
  const body = Buffer.alloc(Math.floor(size / u.length) * u.length);
  for (let at = 0; at < body.length; at += u.length) u.copy(body, at);
  const bytes = Buffer.concat([Buffer.from(head), body]);
  files += 1;
  const file = path.join(dir, `payload-${files}`);
  fs.writeFileSync(file, bytes);
  return { file, bytes };
}

// A terminal that runs `script` in raw mode (no CR before LF, no echo),
// spawned as the sessions are (UTF-8), read by the thread. Resolves `done`
// with the pieces and the exit once node-pty reported it.
function rawTerminal(script, { paused = false, onPiece } = {}) {
  const p = pty.spawn('/bin/bash', ['--norc', '--noprofile', '-c', `stty raw -echo; ${script}`], {
    cols: 80, rows: 24, cwd: dir, env, name: 'xterm-256color',
  });
  const pieces = [];
  let stolen = 0;
  p.onData(() => { stolen += 1; });
  const reader = readPty(p, (piece) => { pieces.push(piece); if (onPiece) onPiece(piece, reader); });
  assert.ok(reader, 'the reader thread is available');
  if (paused) reader.pause();
  const done = new Promise((resolve) => {
    p.onExit((e) => resolve({ pieces, exit: e, stolen }));
  });
  return { p, reader, pieces, done };
}

const joined = (pieces) => Buffer.concat(pieces);

// Blocks the main thread, so the reader thread gathers what arrives meanwhile.
function block(ms) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

function assertSame(got, want, what) {
  if (got.equals(want)) return;
  let i = 0;
  while (i < got.length && i < want.length && got[i] === want[i]) i += 1;
  assert.fail(`${what}: ${got.length} bytes, ${want.length} expected, first difference at ${i}`);
}

test('every byte arrives in order, in pieces of at most 64 KiB', { timeout: 120000 }, async () => {
  const cases = [
    {
      // The first piece ends inside the euro sign: its first byte closes a
      // full piece, the other two open the next.
      name: 'a character cut at a piece edge',
      data: payload('€ and more text ', 2 * PIECE_MAX, 'x'.repeat(PIECE_MAX - 1)),
      blockMs: 400,
      check: (pieces) => {
        assert.equal(pieces[0].length, PIECE_MAX, 'the output waiting while the main thread was busy made one full piece');
        assert.equal(pieces[0][PIECE_MAX - 1], 0xe2, 'the piece ends with the first byte of the euro sign');
      },
    },
    {
      name: 'a big burst of mixed characters',
      data: payload('wide 字, emoji 😀, accent é, ascii\n', 8 * 1024 * 1024),
      blockMs: 0,
      check: (pieces) => assert.ok(pieces.length >= 8 * 1024 * 1024 / PIECE_MAX, `${pieces.length} pieces`),
    },
  ];
  for (const c of cases) {
    const t = rawTerminal(`cat ${c.data.file}; exit 0`);
    if (c.blockMs) block(c.blockMs);
    const { pieces, exit, stolen } = await t.done;
    assertSame(joined(pieces), c.data.bytes, c.name);
    for (const piece of pieces) assert.ok(piece.length > 0 && piece.length <= PIECE_MAX, `${c.name}: a piece of ${piece.length} bytes`);
    assert.equal(stolen, 0, `${c.name}: node-pty's socket read nothing`);
    assert.equal(exit.exitCode, 0, c.name);
    c.check(pieces);
  }
});

test('a paused reader holds the program back until it resumes', { timeout: 120000 }, async () => {
  // The program's output is more than the terminal itself buffers (some
  // 64 KiB), and for the second case more than the reader reads ahead.
  const cases = [
    { name: 'paused before any output', pausedAtStart: true, size: 192 * 1024 },
    // Several pieces are waiting when the first one pauses the reader (the
    // main thread was busy meanwhile): the others wait too.
    { name: 'paused by the first of several waiting pieces', pausedAtStart: false, size: 4 * 1024 * 1024 },
  ];
  for (const c of cases) {
    const data = payload('paused output 0123456789\n', c.size);
    const marker = path.join(dir, `written-${files}`);
    let pausedWith = null;
    const t = rawTerminal(`cat ${data.file}; touch ${marker}; exit 0`, {
      paused: c.pausedAtStart,
      onPiece: (piece, reader) => {
        if (!c.pausedAtStart && pausedWith === null) { pausedWith = piece; reader.pause(); }
      },
    });
    if (c.pausedAtStart) {
      await sleep(600);
    } else {
      block(400);
      while (pausedWith === null) await sleep(10);
      await sleep(600);
    }
    const held = t.pieces.length;
    assert.equal(held, c.pausedAtStart ? 0 : 1, `${c.name}: no piece was handed over while paused`);
    assert.equal(fs.existsSync(marker), false, `${c.name}: the program is blocked while the reader is paused`);
    t.reader.resume();
    const { pieces } = await t.done;
    assertSame(joined(pieces), data.bytes, c.name);
    assert.ok(fs.existsSync(marker), `${c.name}: the program went on once resumed`);
  }
});

// A session of the user's shell, typing `command`; resolves with the output
// and the exit code once the session reported its exit.
function session(command) {
  return new Promise((resolve) => {
    const chunks = [];
    const s = new Session({ title: 'Shell', cols: 80, rows: 24, cwd: dir, env }, {
      onData: (_s, data) => chunks.push(data),
      onExit: (sess) => resolve({ output: joined(chunks), exitCode: sess.exitCode, session: sess }),
    });
    s.write(`${command}\r`);
  });
}

test('the output before an exit arrives before the exit, with its code', { timeout: 120000 }, async () => {
  // One long line: the terminal passes it through byte for byte.
  const data = payload('the last output before the exit, ', 3 * 1024 * 1024);
  const cases = [
    { name: 'the shell exits', command: `cat ${data.file}; exit 7`, code: 7 },
    { name: 'the shell is killed', command: `cat ${data.file}; kill -KILL $$`, code: 128 + 9 },
    // No end of output: the background job still holds the terminal, so
    // the exit comes from node-pty's own timeout.
    { name: 'a background job keeps the terminal open', command: `cat ${data.file}; (sleep 3 &); exit 3`, code: 3 },
  ];
  const results = await Promise.all(cases.map((c) => session(c.command)));
  for (const [i, c] of cases.entries()) {
    const { output, exitCode } = results[i];
    assert.ok(output.includes(data.bytes), `${c.name}: the whole output arrived before the exit (${output.length} bytes)`);
    assert.equal(exitCode, c.code, c.name);
  }
});

test('many terminals at once each get their own bytes', { timeout: 120000 }, async () => {
  const terms = [];
  for (let i = 0; i < 16; i += 1) {
    const data = payload(`terminal ${i} says ${'#'.repeat(i)} ünïcode\n`, 1024 * 1024 + i * 7919);
    terms.push({ data, t: rawTerminal(`cat ${data.file}; exit ${i}`) });
  }
  const results = await Promise.all(terms.map(({ t }) => t.done));
  for (const [i, { data }] of terms.entries()) {
    assertSame(joined(results[i].pieces), data.bytes, `terminal ${i}`);
    assert.equal(results[i].exit.exitCode, i, `terminal ${i}`);
  }
});

const tasks = () => fs.readdirSync('/proc/self/task').length;
const fds = () => fs.readdirSync('/proc/self/fd').length;

test('no thread and no descriptor is left once the sessions ended', { timeout: 120000 }, async () => {
  const data = payload('leak check ', 256 * 1024);
  // The first session loads everything for good (node-pty, the thread
  // pool of the file writes): counted from after it.
  await session(`cat ${data.file}; exit 0`);
  await sleep(200);
  const before = { tasks: tasks(), fds: fds() };
  // The sessions stay until the threads are counted: on a busy machine a
  // fixed wait can outlast them.
  const gate = path.join(dir, 'leak-check-gate');
  const running = Array.from({ length: 8 }, () => session(`cat ${data.file}; while [ ! -e ${gate} ]; do sleep 0.05; done; exit 0`));
  let most = 0;
  for (let i = 0; i < 400 && most < before.tasks + 8; i += 1) {
    await sleep(50);
    most = Math.max(most, tasks());
  }
  assert.ok(most >= before.tasks + 8, `a reader thread per session while they run (${most} threads, ${before.tasks} before)`);
  fs.writeFileSync(gate, '');
  await Promise.all(running);
  // Threads are joined and descriptors closed just after the exits.
  let after = null;
  for (let i = 0; i < 100; i += 1) {
    after = { tasks: tasks(), fds: fds() };
    if (after.tasks <= before.tasks && after.fds <= before.fds) break;
    await sleep(50);
  }
  assert.ok(after.tasks <= before.tasks, `${after.tasks} threads, ${before.tasks} before`);
  assert.ok(after.fds <= before.fds, `${after.fds} descriptors, ${before.fds} before`);
});

test('without the reader thread the sessions read through node-pty, with one log line', { timeout: 60000 }, async () => {
  const script = `
    const Module = require('node:module');
    const resolve = Module._resolveFilename;
    Module._resolveFilename = function (req, ...rest) {
      if (req === 'quenk-pty-cloexec/reader') throw new Error('not built');
      return resolve.call(this, req, ...rest);
    };
    const { Session } = require(${JSON.stringify(path.join(__dirname, '..', 'lib', 'sessions', 'session.js'))});
    const run = (n) => new Promise((done) => {
      const out = [];
      const s = new Session({ title: 'Shell', cols: 80, rows: 24, cwd: process.env.HOME, env: process.env }, {
        onData: (_s, d) => out.push(d),
        onExit: (sess) => done({ text: Buffer.concat(out).toString(), code: sess.exitCode, reader: Boolean(sess.reader) }),
      });
      s.write('printf "fallback%s\\\\n" ' + n + '; exit ' + n + '\\r');
    });
    Promise.all([run(4), run(5)]).then((r) => { process.stdout.write(JSON.stringify(r)); process.exit(0); });
  `;
  const child = spawn(process.execPath, ['-e', script], { env, cwd: path.join(__dirname, '..') });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const code = await new Promise((r) => child.on('exit', r));
  assert.equal(code, 0, err);
  const results = JSON.parse(out);
  for (const [i, n] of [4, 5].entries()) {
    assert.ok(results[i].text.includes(`fallback${n}\r\n`), results[i].text);
    assert.equal(results[i].code, n);
    assert.equal(results[i].reader, false);
  }
  const lines = err.split('\n').filter((l) => l.includes('reader thread unavailable'));
  assert.equal(lines.length, 1, err);
  assert.match(lines[0], /not built/);
});
