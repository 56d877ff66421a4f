'use strict';
// The conversation readers over recorded transcripts of the real CLIs and
// over made-up records: pairing, cut results, versions, half-written and
// unknown lines, and a large file followed incrementally.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Conversation, RESULT_CUT } = require('../lib/agents/transcripts/conversation');
const { JsonlFollower } = require('../lib/agents/transcripts/follow');
const { TranscriptReader } = require('../lib/agents/transcripts');
const claude = require('../lib/agents/transcripts/claude');
const codex = require('../lib/agents/transcripts/codex');
const gemini = require('../lib/agents/transcripts/gemini');

const FIX = path.join(__dirname, 'fixtures', 'agents', 'transcripts');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-transcripts-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

function read(adapter, file) {
  const conv = new Conversation();
  const f = new JsonlFollower(file, { onRecord: (r, offset, length) => adapter.apply(conv, r, { offset, length }) });
  f.poll();
  return { conv, f };
}

const texts = (m) => m.blocks.filter((b) => b.type === 'text').map((b) => b.text).join('|');

test('recorded transcripts of the real CLIs: turns, tool calls paired with results, meta', () => {
  for (const [adapter, file, toolName] of [[claude, 'claude-session.jsonl', 'Bash'], [codex, 'codex-session.jsonl', 'exec_command'], [gemini, 'gemini-session.jsonl', 'run_shell_command']]) {
    const { conv } = read(adapter, path.join(FIX, file));
    const shape = conv.messages.map((m) => `${m.role}:${texts(m)}`);
    assert.deepEqual(shape.filter((x) => x.startsWith('user')), ['user:please answer SLOW', 'user:please RUN_TOOL now'], file);
    assert.ok(shape.includes('assistant:Hello from the fake model.'), file);
    assert.ok(shape.some((x) => x.endsWith('Tool finished.')), file);
    const tool = conv.messages.flatMap((m) => m.blocks).find((b) => b.type === 'tool');
    assert.equal(tool.name, toolName, file);
    assert.equal(tool.done, true, file);
    assert.equal(tool.error, false, file);
    assert.match(tool.result, /made-by-fake\.txt/, file);
    if (adapter !== gemini) assert.ok(conv.meta.cwd.endsWith('/project'), file); // Gemini's files do not name the folder
    assert.ok(conv.meta.model, file);
    assert.ok(conv.id, file);
    for (const m of conv.messages) assert.ok(['user', 'assistant', 'system'].includes(m.role));
  }
  const { conv } = read(claude, path.join(FIX, 'claude-session.jsonl'));
  assert.equal(conv.meta.title, 'Fake session');
  assert.ok(conv.messages.find((m) => m.role === 'assistant' && m.durationMs > 0));
});

test('claude: a "!" shell command is one user turn with its command and output, not tag text', () => {
  const { conv } = read(claude, path.join(FIX, 'claude-tour.jsonl'));
  const shells = conv.messages.filter((m) => m.shell);
  assert.deepEqual(shells.map((m) => [m.role, m.shell, m.blocks]), [['user', { cmd: 'echo shell-said-hi', out: 'shell-said-hi', error: false }, []]]);
  assert.ok(!conv.messages.some((m) => /<bash-/.test(texts(m))), 'no raw shell tags are left as text');
  // While it runs the output is null; stderr marks it failed.
  const c = new Conversation();
  const rec = (uuid, content) => claude.apply(c, { type: 'user', uuid, timestamp: 't', message: { role: 'user', content } }, null);
  rec('a', '<bash-input>false</bash-input>');
  assert.deepEqual(c.messages[0].shell, { cmd: 'false', out: null });
  rec('b', [{ type: 'text', text: '<bash-stdout></bash-stdout><bash-stderr>boom\n</bash-stderr>' }]);
  assert.deepEqual(c.messages.map((m) => m.shell), [{ cmd: 'false', out: 'boom', error: true }]);
});

test('long results are cut with `more`; the full block comes back from the file', () => {
  const file = path.join(tmp, 'long.jsonl');
  const big = 'x'.repeat(RESULT_CUT * 3);
  const lines = [
    { type: 'user', uuid: 'u1', message: { role: 'user', content: 'go' } },
    { type: 'assistant', uuid: 'a1', message: { id: 'm1', role: 'assistant', content: [{ type: 'tool_use', id: 't1', name: 'Read', input: { file_path: '/x' } }] } },
    { type: 'mystery-record', whatever: true },
    { type: 'assistant', uuid: 'a2', message: { id: 'm1', role: 'assistant', content: [{ type: 'text', text: 'same API message, next block' }] } },
    { type: 'user', uuid: 'u2', message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: 't1', content: [{ type: 'text', text: big }, { type: 'image', source: { type: 'base64', media_type: 'image/png', data: 'iVBORw0KGgo=' } }] }] } },
    { type: 'assistant', uuid: 'a3', message: { id: 'm2', role: 'assistant', content: [{ type: 'tool_use', id: 'todo', name: 'TodoWrite', input: { todos: [{ content: 'one', status: 'completed' }, { content: 'two', status: 'in_progress' }] } }] } },
  ];
  fs.writeFileSync(file, `${lines.map((l) => JSON.stringify(l)).join('\n')}\n{"type":"user","message":{"role":"us`);
  const r = new TranscriptReader({ id: 'claude', pid: 0, startedAt: 0 }, claude);
  r._open(file, true);
  r.follower.poll();
  const conv = r.conv;
  assert.equal(conv.messages.length, 3, 'the half-written last line and the unknown record are skipped');
  const a = conv.messages[1];
  assert.deepEqual(a.blocks.map((b) => b.type), ['tool', 'text'], 'blocks of one API message gather in one message');
  const tool = a.blocks[0];
  assert.equal(tool.result.length, RESULT_CUT);
  assert.equal(tool.more, true);
  assert.equal(tool.images, 1);
  const full = r.toolBlock('t1');
  assert.equal(full.result, big);
  assert.equal(full.more, undefined);
  assert.deepEqual(r.toolImage('t1', 0), { mime: 'image/png', data: 'iVBORw0KGgo=' });
  assert.equal(r.toolImage('t1', 1), null);
  assert.deepEqual(conv.todos, [{ status: 'completed', text: 'one' }, { status: 'in_progress', text: 'two' }]);
  // The rest of the half-written line arrives: it is read then.
  const gen = conv.gen;
  fs.appendFileSync(file, 'er","content":"late"}}\n');
  r.follower.poll();
  assert.equal(texts(conv.messages[conv.messages.length - 1]), 'late');
  assert.notEqual(conv.gen, gen);
  const gen2 = conv.gen;
  r.follower.poll();
  assert.equal(conv.gen, gen2, 'nothing new: the version stays');
});

test('a file replaced by a shorter one is read again from the start', () => {
  const file = path.join(tmp, 'replaced.jsonl');
  const rec = (t) => `${JSON.stringify({ type: 'user', uuid: t, message: { role: 'user', content: t } })}\n`;
  fs.writeFileSync(file, rec('one') + rec('two') + rec('three'));
  const { conv, f } = read(claude, file);
  assert.equal(conv.messages.length, 3);
  const conv2 = new Conversation();
  const f2 = new JsonlFollower(file, { onRecord: (r, o, l) => claude.apply(conv2, r, { offset: o, length: l }), onReset: () => conv2.reset() });
  f2.poll();
  fs.writeFileSync(`${file}.new`, rec('fresh'));
  fs.renameSync(`${file}.new`, file);
  f2.poll();
  assert.deepEqual(conv2.messages.map(texts), ['fresh']);
  assert.ok(f);
});

test('claude: a call the user refused is marked refused; one that failed or ran is not', () => {
  const file = path.join(tmp, 'claude-refused.jsonl');
  const rec = (o) => JSON.stringify({ sessionId: 's1', cwd: '/p', timestamp: '2026-01-01T00:00:00Z', ...o });
  const use = (id, name, input) => rec({ type: 'assistant', uuid: `a-${id}`, message: { id: `m-${id}`, role: 'assistant', content: [{ type: 'tool_use', id, name, input }] } });
  const result = (id, content, extra = {}, isError) => rec({ type: 'user', uuid: `r-${id}`, message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: id, content, ...(isError === undefined ? {} : { is_error: isError }) }] }, ...extra });
  const refusal = "The user doesn't want to proceed with this tool use. The tool use was rejected (eg. if it was a file edit, the new_string was NOT written to the file). STOP what you are doing and wait for the user to tell you how to proceed.";
  fs.writeFileSync(file, [
    rec({ type: 'user', uuid: 'u1', message: { role: 'user', content: 'write the notes' } }),
    use('w1', 'Write', { file_path: '/p/notes.md', content: 'x\n' }),
    result('w1', refusal, { toolUseResult: 'User rejected tool use', toolDenialKind: 'user-rejected', toolDenialBeforeRun: true }, true),
    rec({ type: 'user', uuid: 'u2', message: { role: 'user', content: [{ type: 'text', text: '[Request interrupted by user for tool use]' }] }, rowSource: 'harness' }),
    use('b1', 'Bash', { command: 'false' }),
    result('b1', 'Exit code 1', {}, true),
    use('b2', 'Bash', { command: 'rm -rf x' }),
    // Esc at the permission prompt: the same refusal without the record's marks.
    result('b2', "The user doesn't want to take this action right now. STOP what you are doing and wait for the user to tell you how to proceed.", {}, true),
    use('w2', 'Write', { file_path: '/p/ok.md', content: 'y\n' }),
    result('w2', 'File created successfully at: /p/ok.md'),
    '',
  ].join('\n'));
  const { conv } = read(claude, file);
  const calls = Object.fromEntries(conv.messages.flatMap((m) => m.blocks).filter((b) => b.type === 'tool').map((b) => [b.id, [b.done, b.error, Boolean(b.refused)]]));
  assert.deepEqual(calls, { w1: [true, true, true], b1: [true, true, false], b2: [true, true, true], w2: [true, false, false] });
});

test('codex: declined calls, aborted turns, plan updates and context texts', () => {
  const file = path.join(tmp, 'codex.jsonl');
  const L = (type, payload) => JSON.stringify({ timestamp: '2026-01-01T00:00:00Z', type, payload });
  fs.writeFileSync(file, [
    L('session_meta', { id: 'th1', cwd: '/p', cli_version: '9' }),
    L('response_item', { type: 'message', role: 'user', content: [{ type: 'input_text', text: '<environment_context>\n<cwd>/p</cwd>' }] }),
    L('response_item', { type: 'message', role: 'developer', content: [{ type: 'input_text', text: 'rules' }] }),
    L('response_item', { type: 'message', role: 'user', content: [{ type: 'input_text', text: 'do it' }] }),
    L('response_item', { type: 'function_call', name: 'update_plan', arguments: JSON.stringify({ plan: [{ step: 'a', status: 'completed' }, { step: 'b', status: 'pending' }] }), call_id: 'p1' }),
    L('response_item', { type: 'function_call', name: 'exec_command', arguments: '{"cmd":"rm x"}', call_id: 'c1' }),
    L('event_msg', { type: 'item_completed', item: { type: 'CommandExecution', id: 'c1', status: 'declined' } }),
    L('response_item', { type: 'function_call_output', call_id: 'c1', output: 'Wall time: 2.8 seconds\naborted by user' }),
    L('event_msg', { type: 'turn_aborted', reason: 'interrupted' }),
    'not json at all',
  ].join('\n'));
  const { conv } = read(codex, file);
  assert.deepEqual(conv.messages.map((m) => m.role), ['user', 'assistant', 'system']);
  assert.equal(texts(conv.messages[0]), 'do it');
  const call = conv.messages[1].blocks.find((b) => b.id === 'c1');
  assert.equal(call.error, true);
  assert.equal(call.refused, true, 'a declined command is refused: it never ran');
  assert.deepEqual(conv.todos, [{ status: 'completed', text: 'a' }, { status: 'pending', text: 'b' }]);
});

test('codex: a refused call is marked refused whether its mark comes before, after or never', () => {
  const L = (type, payload) => JSON.stringify({ timestamp: '2026-01-01T00:00:00Z', type, payload });
  const call = L('response_item', { type: 'function_call', name: 'exec_command', arguments: '{"cmd":"touch x"}', call_id: 'c1' });
  const declined = L('event_msg', { type: 'item_completed', item: { type: 'CommandExecution', id: 'c1', status: 'declined' } });
  const aborted = L('response_item', { type: 'function_call_output', call_id: 'c1', output: 'Wall time: 1.7 seconds\naborted by user' });
  // [case, records after the call, the user said no through us, refused]
  const cases = [
    ['mark before the result', [declined, aborted], false, true],
    ['mark after the result', [aborted, declined], false, true],
    ['no mark, the user said no here', [aborted], true, true],
    ['no mark, stopped while running', [aborted], false, false],
  ];
  for (const [name, after, saidNo, refused] of cases) {
    const file = path.join(tmp, 'codex-refused.jsonl');
    fs.writeFileSync(file, [L('response_item', { type: 'message', role: 'user', content: [{ type: 'input_text', text: 'go' }] }), call].join('\n') + '\n');
    const { conv, f } = read(codex, file);
    if (saidNo) conv.saidNo('c1');
    fs.appendFileSync(file, after.join('\n') + '\n');
    f.poll();
    const block = conv.tools.get('c1').block;
    assert.deepEqual([block.done, block.error, !!block.refused], [true, true, refused], name);
  }
});

test('gemini: a message written again under its id replaces the first', () => {
  const file = path.join(tmp, 'gemini.jsonl');
  const L = (o) => JSON.stringify(o);
  fs.writeFileSync(file, [
    L({ sessionId: 's1', projectHash: 'h', startTime: 't' }),
    L({ id: 'u1', timestamp: 't', type: 'user', content: [{ text: 'list files' }] }),
    L({ id: 'g1', timestamp: 't', type: 'gemini', content: 'Running it', model: 'gemini-x' }),
    L({ $set: { lastUpdated: 't2' } }),
    L({ id: 'g1', timestamp: 't', type: 'gemini', content: 'Running it', model: 'gemini-x', toolCalls: [{ id: 'tc1', name: 'run_shell_command', args: { command: 'ls' }, status: 'success', result: [{ functionResponse: { id: 'tc1', name: 'run_shell_command', response: { output: 'a.txt' } } }] }] }),
    L({ id: 'u2', timestamp: 't', type: 'user', content: [{ functionResponse: { id: 'tc1' } }] }),
  ].join('\n') + '\n');
  const { conv } = read(gemini, file);
  assert.deepEqual(conv.messages.map((m) => m.role), ['user', 'assistant']);
  const tool = conv.messages[1].blocks.find((b) => b.type === 'tool');
  assert.deepEqual([tool.name, tool.done, tool.result], ['run_shell_command', true, 'a.txt']);
  assert.equal(conv.meta.model, 'gemini-x');
});

test('a 50 MB transcript is read once, then followed by its new bytes only', () => {
  const file = path.join(tmp, 'big.jsonl');
  const fd = fs.openSync(file, 'w');
  const filler = 'y'.repeat(2000);
  let size = 0;
  let i = 0;
  while (size < 50 * 1024 * 1024) {
    const u = `${JSON.stringify({ type: 'user', uuid: `u${i}`, message: { role: 'user', content: `q${i} ${filler}` } })}\n`;
    const a = `${JSON.stringify({ type: 'assistant', uuid: `a${i}`, message: { id: `m${i}`, role: 'assistant', content: [{ type: 'text', text: `a${i}` }] } })}\n`;
    fs.writeSync(fd, u + a);
    size += Buffer.byteLength(u + a);
    i += 1;
  }
  fs.closeSync(fd);
  let records = 0;
  const conv = new Conversation();
  const f = new JsonlFollower(file, { onRecord: (r, o, l) => { records += 1; claude.apply(conv, r, { offset: o, length: l }); } });
  f.poll();
  assert.equal(conv.messages.length, i * 2);
  assert.equal(f.offset, size);
  const before = records;
  fs.appendFileSync(file, `${JSON.stringify({ type: 'assistant', uuid: 'z', message: { id: 'mz', role: 'assistant', content: [{ type: 'text', text: 'tail' }] } })}\n`);
  const readBytes = [];
  const realRead = fs.readSync;
  fs.readSync = (...args) => { readBytes.push(args[3] ?? args[2]); return realRead(...args); };
  try { f.poll(); } finally { fs.readSync = realRead; }
  assert.equal(records - before, 1, 'only the appended record is parsed');
  assert.ok(readBytes.reduce((x, y) => x + y, 0) < 4096, `read ${readBytes} bytes`);
  assert.equal(texts(conv.last()), 'tail');
});

test('claude files are found by the CLI\'s own session record, else by folder and time', () => {
  const home = path.join(tmp, 'home');
  const cwd = '/work/My_Proj.v2 x';
  const dir = path.join(home, '.claude', 'projects', '-work-My-Proj-v2-x');
  fs.mkdirSync(dir, { recursive: true });
  fs.mkdirSync(path.join(home, '.claude', 'sessions'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'aaa.jsonl'), '{}\n');
  fs.writeFileSync(path.join(dir, 'bbb.jsonl'), '{}\n');
  const past = new Date(Date.now() - 60000);
  fs.utimesSync(path.join(dir, 'aaa.jsonl'), past, past);
  assert.equal(claude.locate({ home, cwd, pid: 4242, startedAt: Date.now() - 1000 }).file, path.join(dir, 'bbb.jsonl'));
  fs.writeFileSync(path.join(home, '.claude', 'sessions', '4242.json'), JSON.stringify({ pid: 4242, sessionId: 'aaa', cwd }));
  assert.deepEqual(claude.locate({ home, cwd, pid: 4242, startedAt: Date.now() - 1000 }), { file: path.join(dir, 'aaa.jsonl'), exact: true });
  fs.writeFileSync(path.join(home, '.claude', 'sessions', '4243.json'), JSON.stringify({ pid: 4243, sessionId: '../../etc/passwd', cwd }));
  assert.equal(claude.locate({ home, cwd, pid: 4243, startedAt: Date.now() + 60000 }), null, 'a session id that is no plain name is ignored');
  fs.writeFileSync(path.join(home, '.claude', 'sessions', '4244.json'), JSON.stringify({ pid: 4244, sessionId: 'ccc', cwd }));
  assert.equal(claude.locate({ home, cwd, pid: 4244, startedAt: 0 }), null, 'the named session has no file yet: no other file stands in');
});

test('pictures in prompts: numbered as the prompt names them, served from their record', () => {
  const file = path.join(tmp, 'pictures.jsonl');
  const png = (d) => ({ type: 'image', source: { type: 'base64', media_type: 'image/png', data: d } });
  fs.writeFileSync(file, [
    { type: 'user', uuid: 'u1', message: { role: 'user', content: [{ type: 'text', text: 'see [Image #3] and [Image #4]' }, png('AAAA'), png('BBBB')] } },
    { type: 'user', uuid: 'u2', message: { role: 'user', content: [{ type: 'text', text: 'no name' }, png('CCCC')] } },
  ].map((l) => JSON.stringify(l)).join('\n') + '\n');
  const r = new TranscriptReader({ id: 'claude', pid: 0, startedAt: 0 }, claude);
  r._open(file, true);
  r.follower.poll();
  const [a, b] = r.conv.messages;
  assert.deepEqual(a.blocks.slice(1), [{ type: 'image', image: 3, named: true }, { type: 'image', image: 4, named: true }]);
  assert.deepEqual(b.blocks.slice(1), [{ type: 'image', image: 5 }]);
  assert.deepEqual([3, 4, 5].map((n) => r.image(n).data), ['AAAA', 'BBBB', 'CCCC']);
  assert.equal(r.image(1), null);
});

test('a CLI just started beside another in one folder is not given the other\'s file by the guess', () => {
  const home = path.join(tmp, 'home-two-codex');
  const cwd = '/work/beta';
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  const day = path.join(home, '.codex', 'sessions', String(now.getFullYear()), pad(now.getMonth() + 1), pad(now.getDate()));
  fs.mkdirSync(day, { recursive: true });
  const meta = JSON.stringify({ type: 'session_meta', payload: { id: 'x', cwd } });
  const first = path.join(day, 'rollout-first.jsonl');
  fs.writeFileSync(first, `${meta}\n`);

  const t0 = Date.now();
  const a = new TranscriptReader({ id: 'codex', pid: 0, startedAt: t0 - 1000 }, codex).refresh(home, cwd, t0);
  assert.equal(a.file, first);
  // Started a moment later in the same folder: the first file was written
  // within the guess's slack, but the first CLI is known to write it.
  const b = new TranscriptReader({ id: 'codex', pid: 0, startedAt: t0 }, codex).refresh(home, cwd, t0);
  assert.equal(b.file, null);
  assert.equal(b.conv.messages.length, 0);

  // Once the second CLI writes its own file, each reader keeps its own.
  const second = path.join(day, 'rollout-second.jsonl');
  fs.writeFileSync(second, `${meta}\n`);
  const later = new Date(Date.now() + 1000);
  fs.utimesSync(second, later, later);
  // The older one looks again first: the newer file is not taken as a new
  // conversation of its own, since it was made after the second CLI started.
  a.refresh(home, cwd, t0 + 5000);
  b.refresh(home, cwd, t0 + 5000);
  assert.equal(a.file, first);
  assert.equal(b.file, second);

  // A file made a moment ago, by a CLI not known yet, is left alone too.
  const third = path.join(day, 'rollout-third.jsonl');
  fs.writeFileSync(third, `${meta}\n`);
  const latest = new Date(Date.now() + 2000);
  fs.utimesSync(third, latest, latest);
  a.refresh(home, cwd, Date.now() + 2500);
  assert.equal(a.file, first);
  fs.rmSync(third);

  // A reader that goes away lets go of its file.
  a.close();
  const c = new TranscriptReader({ id: 'codex', pid: 0, startedAt: t0 }, codex).refresh(home, cwd, t0);
  assert.equal(c.file, first);
  b.close();
  c.close();
});

test('the asynchronous poll reads what the whole-file poll reads, in slices, and stops once closed', async () => {
  const file = path.join(tmp, 'claude-async.jsonl');
  const rec = (i) => JSON.stringify({ type: i % 2 ? 'assistant' : 'user', uuid: `r${i}`, message: i % 2
    ? { id: `m${i}`, role: 'assistant', content: [{ type: 'text', text: `a${i} ${'y'.repeat(3000)}` }] }
    : { role: 'user', content: `q${i} ${'x'.repeat(3000)}` } });
  // Over a megabyte (several reads) with a half-written last line.
  const lines = Array.from({ length: 800 }, (_, i) => rec(i));
  fs.writeFileSync(file, `${lines.join('\n')}\n{"type":"user","mess`);
  const follow = () => {
    const conv = new Conversation();
    const f = new JsonlFollower(file, { onRecord: (r, o, l) => claude.apply(conv, r, { offset: o, length: l }) });
    return { conv, f };
  };
  const sync = follow();
  sync.f.poll();
  const shape = (conv) => conv.messages.map((m) => `${m.role}:${texts(m).slice(0, 6)}`);

  const whole = follow();
  let turns = 0;
  const counter = setInterval(() => { turns += 1; }, 0);
  // Polls asked for meanwhile share the one under way.
  const [first, second] = await Promise.all([whole.f.pollAsync(), whole.f.pollAsync()]);
  clearInterval(counter);
  assert.deepEqual([first, second], [true, true]);
  assert.deepEqual(shape(whole.conv), shape(sync.conv));
  assert.equal(whole.f.offset, sync.f.offset, 'the half-written line waits');
  assert.ok(turns > 0, 'the loop ran while the file was read');
  // The rest of the half-written line arrives.
  fs.appendFileSync(file, 'age":{"role":"user","content":"late"}}\n');
  assert.equal(await whole.f.pollAsync(), true);
  assert.equal(texts(whole.conv.last()), 'late');
  assert.equal(await whole.f.pollAsync(), false, 'nothing new');

  // Closed while reading: nothing more is handed on.
  const closed = follow();
  const reading = closed.f.pollAsync();
  closed.f.close();
  await reading;
  assert.ok(closed.conv.messages.length < sync.conv.messages.length, `${closed.conv.messages.length} messages after close`);
});
