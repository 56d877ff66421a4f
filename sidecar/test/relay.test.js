'use strict';
// Relay routes: the hand-over prompt from the source CLI's newest session
// log of the folder (Claude and Codex logs), the cases with nothing to hand
// over, control characters kept out of the prompt, and the receipts file.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { request, startTempSidecar } = require('./helpers/http');
const { projectFolder } = require('../lib/agents/transcripts/claude');
const { plainText, withoutLimitLines } = require('../lib/relay/handover');
const limitTable = require('../../config/limit-patterns.json');

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-relay-home-'));
test.after(() => fs.rmSync(home, { recursive: true, force: true }));
const project = '/srv/work/app';

const jsonl = (recs) => `${recs.map((r) => JSON.stringify(r)).join('\n')}\n`;

function writeClaudeLog(turns) {
  const dir = path.join(home, '.claude', 'projects', projectFolder(project));
  fs.mkdirSync(dir, { recursive: true });
  const recs = turns.map(([role, text], i) => (role === 'user'
    ? { type: 'user', uuid: `u${i}`, sessionId: 's1', cwd: project, timestamp: new Date(1e12 + i * 1000).toISOString(), message: { role: 'user', content: text } }
    : { type: 'assistant', uuid: `a${i}`, sessionId: 's1', cwd: project, timestamp: new Date(1e12 + i * 1000).toISOString(), message: { id: `m${i}`, role: 'assistant', model: 'claude-x', content: [{ type: 'text', text }] } }));
  fs.writeFileSync(path.join(dir, 's1.jsonl'), jsonl(recs));
}

function writeCodexLog() {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  const dir = path.join(home, '.codex', 'sessions', String(d.getFullYear()), pad(d.getMonth() + 1), pad(d.getDate()));
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'rollout-2026-01-01T00-00-00-abc.jsonl'), jsonl([
    { timestamp: d.toISOString(), type: 'session_meta', payload: { id: 'c1', cwd: project } },
    { timestamp: d.toISOString(), type: 'response_item', payload: { type: 'message', role: 'user', content: [{ type: 'input_text', text: 'Rename the parser module' }] } },
    { timestamp: d.toISOString(), type: 'response_item', payload: { type: 'message', role: 'assistant', content: [{ type: 'output_text', text: 'Renamed parser.js to reader.js' }] } },
  ]));
}

test('relay build: the hand-over prompt from the newest session log of the folder', async (t) => {
  const many = [];
  for (let i = 0; i < 20; i++) many.push(i % 2 ? ['assistant', `answer ${i}`] : ['user', `question ${i}`]);
  many.push(['assistant', 'Claude AI usage limit reached|1760000000']);
  many.push(['user', 'Fix the \x1b[31mlogin\x1b[0m bug\x07 now']);
  writeClaudeLog(many);
  writeCodexLog();
  const { port } = await startTempSidecar(t, null, { homeDir: home });
  const build = (json) => request(port, { method: 'POST', path: '/api/relay/build', json });

  const r = (await build({ fromVendor: 'claude', toVendor: 'codex', cwd: project, partialPty: 'Edited src/login.js\r\nError: \x1b[1m5-hour limit reached\x1b[0m\r\nAPI 429: rate\r\n' })).json;
  assert.equal(r.ok, true, JSON.stringify(r));
  assert.deepEqual([r.totalTurns, r.keptTurns], [22, 16]);
  assert.ok(r.sessionFile.endsWith('s1.jsonl'));
  assert.match(r.prompt, /Fix the login bug now/);
  assert.match(r.prompt, /Edited src\/login\.js/, 'the terminal tail is handed over');
  // Shown by the next CLI, a limit text would make the page relay again.
  for (const p of limitTable.patterns) assert.doesNotMatch(r.prompt, new RegExp(p.source, p.flags));
  assert.ok(!r.prompt.includes('answer 5\n'), 'older turns are left out');
  assert.match(r.prompt, /question 6/);
  assert.ok(!/[\x00-\x08\x0b-\x1f\x7f-\x9f]/.test(r.prompt), 'no control characters reach the paste');

  const c = (await build({ fromVendor: 'codex', toVendor: 'claude', cwd: project, partialPty: '' })).json;
  assert.equal(c.ok, true, JSON.stringify(c));
  assert.deepEqual([c.totalTurns, c.keptTurns], [2, 2]);
  assert.match(c.prompt, /Rename the parser module[\s\S]*Renamed parser\.js/);

  // [request, error]: nothing to hand over
  const refused = [
    [{ fromVendor: 'claude', toVendor: 'codex', cwd: '/srv/other' }, 'no session log'],
    [{ fromVendor: 'gemini', toVendor: 'codex', cwd: project }, 'no session log'],
    [{ fromVendor: 'nobody', toVendor: 'codex', cwd: project }, 'no session log reader for nobody'],
    [{ fromVendor: '../x', toVendor: 'codex', cwd: project }, 'unknown vendor'],
  ];
  for (const [body, error] of refused) {
    const x = (await build(body)).json;
    assert.deepEqual([x.ok, x.error], [false, error], JSON.stringify(body));
  }
});

test('relay receipts: known fields of both kinds are appended, others refused', async (t) => {
  const { port } = await startTempSidecar(t, null, { homeDir: home });
  const send = (json) => request(port, { method: 'POST', path: '/api/relay/receipt', json });
  assert.equal((await send({ kind: 'fired', from: 'claude', to: 'codex', cwd: project, sessionFile: '/x.jsonl', totalTurns: 3, keptTurns: 3, secret: 'drop me' })).json.ok, true);
  assert.equal((await send({ kind: 'completed', from: 'claude', to: 'codex', cwd: project, newSessionId: 't9' })).json.ok, true);
  assert.equal((await send({ kind: 'other' })).json.ok, false);
  const lines = fs.readFileSync(path.join(home, '.quenk', 'relay-receipts.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  assert.deepEqual(lines.map((l) => [l.kind, l.from, l.to, l.keptTurns ?? l.newSessionId]), [['fired', 'claude', 'codex', 3], ['completed', 'claude', 'codex', 't9']]);
  assert.ok(!('secret' in lines[0]));
});

test('plain text: escape sequences and controls go, lines and tabs stay', () => {
  const cases = [
    ['a\x1b[31mb\x1b[0mc', 'abc'],
    ['x\x1b]0;title\x07y', 'xy'],
    ['one\r\ntwo\tthree', 'one\ntwo\tthree'],
    ['paste\x1b[201~end', 'pasteend'],
    ['bell\x07\x00\x9bdone', 'belldone'],
  ];
  for (const [input, want] of cases) assert.equal(plainText(input), want, JSON.stringify(input));
});

test('limit lines are taken out of a hand-over text, other lines stay', () => {
  const cases = [
    ['a\nError: 5-hour limit reached\nb', 'a\nb'],
    ['{"error_type": "rate_limit_error"}\nkeep', 'keep'],
    ['status RESOURCE_EXHAUSTED', ''],
    ['resource_exhausted stays (case)', 'resource_exhausted stays (case)'],
    ['HTTP 429\nrate', 'HTTP 429\nrate'],
    ['we hit a usage limit earlier', 'we hit a usage limit earlier'],
  ];
  for (const [input, want] of cases) assert.equal(withoutLimitLines(input), want, JSON.stringify(input));
});
