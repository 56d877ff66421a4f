import test from 'node:test';
import assert from 'node:assert/strict';
import {
  cleanReply, splitReply, inlineMd, blocksMd, decodeCommand, visibleCommand, isDangerous, typedBytes, lineCount,
  tokenCount, meter, createSseSplitter, createLineSplitter, createUnifiedReader, createCodexReader, createOllamaReader,
  userMessage, historyView, savedHistory, screenForContext, attachmentKey, systemPrompt, pickProvider, pickModel,
} from '../src/ai/logic.js';

test('replies: control tokens and reminders go, runs of line feeds collapse', () => {
  const cases = [
    ['<|im_start|>assistant\nHi<|im_end|>', 'assistant\nHi'],
    ['a<|channel|>b<reserved_12>c<|end|>', 'abc'],
    ['x<system-reminder>secret\nstuff</system-reminder>y', 'xy'],
    ['a\n\n\n\n\nb', 'a\n\nb'],
    ['<b>kept</b> <user>', '<b>kept</b> '],
  ];
  for (const [input, want] of cases) assert.equal(cleanReply(input), want, input);
});

test('replies split into run cards, task cards, code and text', () => {
  const cases = [
    ['<exec>df -h</exec>', [{ kind: 'run', command: 'df -h' }]],
    ['Look:\n```bash\nls -la\n```\ndone', [{ kind: 'md', text: 'Look:' }, { kind: 'run', command: 'ls -la' }, { kind: 'md', text: 'done' }]],
    ['```bash\nls\npwd\n```', [{ kind: 'code', lang: 'bash', code: 'ls\npwd' }]],
    ['```python\nprint(1)\n```', [{ kind: 'code', lang: 'python', code: 'print(1)' }]],
    ['```\nuptime\n```', [{ kind: 'run', command: 'uptime' }]],
    ['<task>{"notes":"no title"}</task>', []],
    ['<task>{"title":"Fix CI","notes":"n","durationMin":30}</task>', [{ kind: 'task', task: { title: 'Fix CI', notes: 'n', durationMin: 30 } }]],
    ['<task>not json</task>ok', [{ kind: 'md', text: 'ok' }]],
  ];
  for (const [input, want] of cases) assert.deepEqual(splitReply(input), want, input);
});

test('light Markdown: inline marks and blocks', () => {
  assert.deepEqual(inlineMd('a `b` **c** *d* <e>'), [
    { t: 'text', text: 'a ' }, { t: 'code', text: 'b' }, { t: 'text', text: ' ' }, { t: 'b', text: 'c' },
    { t: 'text', text: ' ' }, { t: 'i', text: 'd' }, { t: 'text', text: ' <e>' },
  ]);
  assert.deepEqual(blocksMd('# One\n## Two\n---\n| A | B |\n|---|---|\n| 1 | 2 |\n\n- x\n- y\n\n1. p\n2. q\ntext\nmore'), [
    { type: 'h', level: 1, text: 'One' }, { type: 'h', level: 2, text: 'Two' }, { type: 'hr' },
    { type: 'table', head: [['A', 'B']], rows: [['1', '2']] },
    { type: 'ul', items: ['x', 'y'] }, { type: 'ol', items: ['p', 'q'] }, { type: 'p', lines: ['text', 'more'] },
  ]);
});

test('run cards: what is shown is what is typed, checked after decoding', () => {
  const cases = [
    // [raw, typed, shown, dangerous, lines]
    ['df -h', 'df -h\r', 'df -h', false, 1],
    ['\\x03', '\x03\r', '^C', false, 1],
    ['echo hi\\x1b[2J', 'echo hi\x1b[2J\r', 'echo hi␛[2J', false, 1],
    ['ls\\nrm -rf ~', 'ls\rrm -rf ~\r', 'ls\nrm -rf ~', true, 2],
    ['ls\\n', 'ls\r', 'ls\n', false, 1],
    ['rm -rf build', 'rm -rf build\r', 'rm -rf build', true, 1],
    ['sudo apt update', 'sudo apt update\r', 'sudo apt update', true, 1],
    ['dd if=/dev/zero of=x', 'dd if=/dev/zero of=x\r', 'dd if=/dev/zero of=x', true, 1],
    ['echo x > /dev/sda', 'echo x > /dev/sda\r', 'echo x > /dev/sda', true, 1],
    ['ls > /dev/null', 'ls > /dev/null\r', 'ls > /dev/null', false, 1],
    ['chmod 777 f', 'chmod 777 f\r', 'chmod 777 f', true, 1],
    ['mkfs.ext4 /dev/sdb1', 'mkfs.ext4 /dev/sdb1\r', 'mkfs.ext4 /dev/sdb1', true, 1],
    ['rm -r build', 'rm -r build\r', 'rm -r build', false, 1],
  ];
  for (const [raw, typed, shown, danger, lines] of cases) {
    const d = decodeCommand(raw);
    assert.equal(typedBytes(d), typed, raw);
    assert.equal(visibleCommand(d), shown, raw);
    assert.equal(isDangerous(d), danger, raw);
    assert.equal(lineCount(d), lines, raw);
  }
});

test('context meter: counts, units and classes', () => {
  assert.equal(tokenCount('abcd', [{ content: 'abcde' }]), 3);
  const cases = [
    [5000, 8192, '5.0K / 8K', 'warn'],
    [999, 8192, '999 / 8K', ''],
    [7000, 8192, '7.0K / 8K', 'full'],
    [100, 0, '100 / 8K', ''],
    [1500, 131072, '1.5K / 131K', ''],
  ];
  for (const [used, w, text, cls] of cases) {
    const m = meter(used, w);
    assert.equal(m.text, text);
    assert.equal(m.cls, cls);
  }
  assert.deepEqual([meter(5000, 0).used, meter(5000, 0).window], [5000, 8192]);
});

const chunked = (text, size) => { const out = []; for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size)); return out; };

test('unified events: deltas, thinking, whole texts once, errors in order', () => {
  const ev = (type, fields) => `event: ${type}\ndata: ${JSON.stringify({ type, ...fields })}\n\n`;
  const stream = ev('thinking_delta', { delta: 'hm' }) + ev('text_delta', { delta: 'Hé' }) + ev('text_delta', { delta: 'llo 🙂' }) + ev('text_end', { text: 'Héllo 🙂' }) + 'data: {"type":"message","content":"Extra"}\n\n';
  for (const size of [1, 4, 1000]) {
    for (const thinking of [true, false]) {
      const sp = createSseSplitter();
      const r = createUnifiedReader({ thinking });
      for (const c of chunked(stream, size)) for (const e of sp.push(c)) r.take(e);
      for (const e of sp.flush()) r.take(e);
      assert.equal(r.state.text, 'Héllo 🙂Extra', `size ${size}`);
      assert.equal(r.state.reasoning, thinking ? 'hm' : '');
    }
  }
  const errors = [
    [{ type: 'error', errorMessage: 'A', message: 'B' }, 'A'],
    [{ type: 'error', message: 'B', error: 'C' }, 'B'],
    [{ type: 'error', error: 'C' }, 'C'],
    [{ type: 'error', error: { errorMessage: 'D', message: 'E' } }, 'D'],
    [{ type: 'error', error: { message: 'E' } }, 'E'],
    [{ type: 'error', error: { code: 7 } }, '{"code":7}'],
    [{ type: 'error' }, 'AI provider error'],
    [{ type: 'stream_error' }, 'AI provider error'],
  ];
  for (const [json, want] of errors) {
    const r = createUnifiedReader();
    r.take({ event: '', data: JSON.stringify(json) });
    assert.equal(r.state.error, want, JSON.stringify(json));
  }
  const byName = createUnifiedReader();
  byName.take({ event: 'text_delta', data: '{"delta":"x"}' });
  byName.take({ event: 'text', data: '{"text":"y"}' });
  assert.equal(byName.state.text, 'xy');
});

test('Codex events: answer, reasoning, commands, tool calls, failures', () => {
  const r = createCodexReader();
  const events = [
    { type: 'event', event: { type: 'item.started', item: { type: 'reasoning', text: 'Thinking about tests' } } },
    { type: 'event', event: { type: 'item.completed', item: { type: 'command_execution', command: 'npm test' } } },
    { type: 'event', event: { type: 'item.started', item: { id: 'm1', type: 'mcp_tool_call', server: 'qd', tool: 'post', status: 'in_progress', arguments: { a: 'x'.repeat(700) } } } },
    { type: 'event', event: { type: 'item.completed', item: { id: 'm1', type: 'mcp_tool_call', server: 'qd', tool: 'post', status: 'completed', arguments: { a: 1 } } } },
    { type: 'event', event: { type: 'item.completed', item: { type: 'agent_message', text: 'All green.' } } },
    { type: 'done', result: { outPath: '/tmp/x.png' } },
  ];
  for (const e of events) r.take(e);
  assert.equal(r.state.text, 'All green.');
  assert.equal(r.state.reasoning, 'Thinking about tests');
  assert.deepEqual(r.state.commands, ['npm test']);
  assert.equal(r.state.mcp.length, 1);
  assert.equal(r.state.mcp[0].status, 'completed');
  assert.equal(r.state.outPath, '/tmp/x.png');
  const fails = [
    [{ type: 'event', event: { type: 'turn.failed', error: { message: 'quota' } } }, 'quota'],
    [{ type: 'error', message: 'not signed in' }, 'not signed in'],
  ];
  for (const [e, want] of fails) { const f = createCodexReader(); f.take(e); assert.equal(f.state.error, want); }
  const long = createCodexReader();
  long.take(events[2]);
  assert.equal(long.state.mcp[0].args.length, 600);
});

test('local answer lines: cut-up lines rejoined, tool calls once each, appended as tags', () => {
  const lines = [
    { message: { content: 'Sure ' } },
    { message: { thinking: 'plan' } },
    { message: { content: 'thing ✓', tool_calls: [{ function: { name: 'exec', arguments: { command: 'ls -la' } } }] } },
    { message: { tool_calls: [{ function: { name: 'exec', arguments: '{"command":"ls -la"}' } }, { function: { name: 'create_task', arguments: { title: 'Ship it', durationMin: 15 } } }] } },
    { message: { tool_calls: [{ function: { name: 'create_task', arguments: { title: 'Ship it' } } }, { function: { name: 'exec', arguments: {} } }] } },
    { done: true },
  ];
  const text = lines.map((l) => JSON.stringify(l)).join('\n');
  for (const size of [1, 7, 10000]) {
    const sp = createLineSplitter();
    const r = createOllamaReader();
    for (const c of chunked(text, size)) for (const l of sp.push(c)) r.take(JSON.parse(l));
    for (const l of sp.flush()) r.take(JSON.parse(l));
    assert.equal(r.state.thinking, 'plan');
    assert.equal(r.result(), 'Sure thing ✓\n<exec>ls -la</exec>\n<task>{"title":"Ship it","notes":"","durationMin":15}</task>');
  }
  const e = createOllamaReader();
  e.take({ error: 'model not found' });
  assert.equal(e.state.error, 'model not found');
});

test('messages: the screen as context, image-only questions, history views', () => {
  assert.deepEqual(userMessage('why?', 'ls\nerr', []), { role: 'user', content: '[Terminal context]\nls\nerr\n\nwhy?' });
  assert.deepEqual(userMessage('', '', ['QUJD']), { role: 'user', content: 'Describe this image.', images: ['QUJD'] });
  assert.deepEqual(userMessage('hi', '   ', []), { role: 'user', content: 'hi' });
  const views = [
    [{ role: 'user', content: '[Terminal context]\nx\n\ny\n\nwhy?' }, { role: 'user', text: 'y\n\nwhy?' }],
    [{ role: 'user', content: '[Terminal output after running command]\n...' }, null],
    [{ role: 'assistant', content: 'ok' }, { role: 'assistant', text: 'ok' }],
    [{ role: 'system', content: 'x' }, null],
  ];
  for (const [m, want] of views) assert.deepEqual(historyView(m), want);
  assert.equal(screenForContext(['a  ', 'b', '   ', '']), 'a\nb');
  const many = Array.from({ length: 25 }, (_, i) => ({ role: 'user', content: String(i), images: ['QUJD'] }));
  const kept = JSON.parse(savedHistory(many));
  assert.equal(kept.length, 20);
  assert.equal(kept[0].content, '5');
  assert.equal(JSON.parse(savedHistory(many, 100))[0].images, undefined, 'images dropped when too big');
  assert.equal(attachmentKey({ base64: 'b', filepath: 'f' }), 'b');
  assert.equal(attachmentKey({ filepath: 'f', url: 'u' }), 'f');
  assert.equal(attachmentKey({ filename: 'n' }), 'n');
});

test('system prompt from machine facts', () => {
  assert.equal(systemPrompt(null), 'You are Quenkdesk AI, a terminal assistant. Loading...');
  const p = systemPrompt({ osVersion: 'Debian 12', isWSL: true, kernel: '6.1', shell: 'bash', user: 'u', hostname: 'h', home: '/home/u', ram: { total: 16 * 1024 ** 3 }, cpus: 8, gpu: null });
  assert.match(p, /^You are Quenkdesk AI — a terminal assistant running on this machine:\nOS: Debian 12 \(WSL2\) \| Kernel: 6\.1\nShell: bash \| User: u@h\nHome: \/home\/u \| RAM: 16GB \| CPU: 8 cores \| GPU: none \(CPU only\)/);
  assert.match(systemPrompt({ ram: {}, gpu: { name: 'RTX', vramTotal: 8192 } }), /GPU: RTX \(8GB VRAM\)/);
});

test('starting choices: provider and model', () => {
  const ps = [{ id: 'a', authState: 'needs-key' }, { id: 'b', authState: 'ready' }, { id: 'c', authState: 'ready' }];
  assert.equal(pickProvider(ps, 'a').id, 'b', 'a stored provider that is not ready gives way');
  assert.equal(pickProvider(ps, 'c').id, 'c');
  assert.equal(pickProvider([{ id: 'x', authState: 'offline' }], null).id, 'x');
  assert.equal(pickProvider([], 'a'), null);
  const ms = [{ id: 'm1' }, { id: 'm2' }, { id: 'm3' }];
  assert.equal(pickModel(ms, 'm2', 'm3').pick.id, 'm3');
  assert.equal(pickModel(ms, 'm2', 'gone').pick.id, 'm2');
  assert.equal(pickModel(ms, null, null).pick.id, 'm1');
  const one = pickModel([], 'def', null);
  assert.deepEqual(one.list.map((m) => [m.id, m.capabilities.tools]), [['def', true]]);
  assert.equal(pickModel([], null, null).pick, null);
});
