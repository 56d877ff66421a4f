'use strict';
// Gemini CLI's exact token use, read from its own chat files: a chat
// captured from the real CLI (and variants of it) read directly, and the
// real CLI run offline against the fake model server, asked through the
// sidecar's usage route.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { cliUsage } = require('../lib/arena/cli-usage');
const { request, startTempSidecar } = require('./helpers/http');
const { cliPath, makeHome, seedGemini, geminiEnv } = require('../../tests/agent-clis/setup');
const { startFakeModelServer } = require('../../tests/agent-clis/fake-model-server');
const { removeHome } = require('../../tests/lib/temp-dirs.cjs');

const GEMINI = cliPath('gemini');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-gemini-usage-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// The captured chat: three replies of 10 in / 12 out, the second written
// twice (again once its tool call finished); its folder is the one the
// header's hash names.
const CAPTURED = path.join(__dirname, 'fixtures', 'agents', 'transcripts', 'gemini-session.jsonl');
const CWD = '/var/tmp/qd-cap-gemini-oaKFjh/project';
const START = Date.parse('2026-12-16T14:26:27.013Z');
const records = () => fs.readFileSync(CAPTURED, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
const asFile = (recs) => `${recs.map((r) => JSON.stringify(r)).join('\n')}\n`;

// A home whose Gemini CLI wrote `chats` ({ file name: records }) in the
// project folder `short` of the folder `cwd` (mapped, or only named by the
// folder's .project_root when `mapped` is false).
function geminiHome({ chats, cwd = CWD, short = 'project', mapped = true }) {
  const home = fs.mkdtempSync(path.join(tmp, 'home-'));
  const dir = path.join(home, '.gemini', 'tmp', short, 'chats');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(home, '.gemini', 'tmp', short, '.project_root'), cwd);
  if (mapped) fs.writeFileSync(path.join(home, '.gemini', 'projects.json'), JSON.stringify({ projects: { [cwd]: short } }));
  for (const [name, recs] of Object.entries(chats)) fs.writeFileSync(path.join(dir, name), asFile(recs));
  return home;
}

// The captured chat with each reply's counts (or none) replaced.
function withTokens(tokensOf) {
  return records().map((r) => {
    if (r.type !== 'gemini') return r;
    const out = { ...r };
    delete out.tokens;
    const tokens = tokensOf(r);
    if (tokens) out.tokens = tokens;
    return out;
  });
}

const fields = (r) => [r.ok, r.total_tokens, r.tokens_in, r.tokens_out, r.cached_tokens, r.cache_read_tokens, r.reasoning_tokens, r.source];

test('Gemini CLI: each reply of the chat counted once, from its recorded counts, only since the start', async () => {
  const firstReply = Date.parse('2026-12-16T14:26:34.034Z');
  const rich = { input: 1200, output: 30, cached: 200, thoughts: 7, tool: 5, total: 1242 };
  const lastReplyOnly = (r) => (r.id.startsWith('feba9d') ? null : r.tokens);
  const untouched = withTokens((r) => r.tokens);
  const cases = [
    ['the captured chat', { chats: { 'session-a.jsonl': records() } }, START, [true, 66, 30, 36, 0, 0, 0, 'jsonl']],
    ['since after the first reply', { chats: { 'session-a.jsonl': records() } }, firstReply + 1, [true, 44, 20, 24, 0, 0, 0, 'jsonl']],
    // Tool-use prompt tokens are input, thoughts are output.
    ['cached, thought and tool tokens', { chats: { 'session-a.jsonl': withTokens(() => rich) } }, START, [true, 3 * 1242, 3 * 1205, 3 * 37, 600, 600, 21, 'jsonl']],
    ['two chats of the folder', { chats: { 'session-a.jsonl': records(), 'session-b.jsonl': untouched } }, START, [true, 132, 60, 72, 0, 0, 0, 'jsonl']],
    ['found by its project root, not mapped', { chats: { 'session-a.jsonl': records() }, mapped: false, short: 'project-1' }, START, [true, 66, 30, 36, 0, 0, 0, 'jsonl']],
  ];
  for (const [what, setup, since, want] of cases) {
    const home = geminiHome(setup);
    assert.deepEqual(fields(await cliUsage({ home, vendor: 'gemini', cwd: CWD, since, now: since + 60000 })), want, what);
  }

  // A reply without counts is estimated from the text, and said to be.
  const home = geminiHome({ chats: { 'session-a.jsonl': withTokens(lastReplyOnly) } });
  const est = await cliUsage({ home, vendor: 'gemini', cwd: CWD, since: START });
  assert.equal(est.source, 'transcript-estimate');
  assert.equal(est.tokens_out, 24 + Math.ceil('Tool finished.'.length / 4));
  assert.ok(est.tokens_in > 20 + 100, `the chat before the reply counts as its input (${est.tokens_in})`);
  assert.equal(est.total_tokens, est.tokens_in + est.tokens_out);

  const refusals = [
    ['another folder', { chats: { 'session-a.jsonl': records() } }, '/var/tmp/elsewhere/project'],
    // The project folder's name is mapped to this folder, the chat's header says another one.
    ['a chat of another folder', { chats: { 'session-a.jsonl': records().map((r) => (r.projectHash ? { ...r, projectHash: 'f'.repeat(64) } : r)) } }, CWD],
    ['no reply yet', { chats: { 'session-a.jsonl': records().filter((r) => r.type !== 'gemini') } }, CWD],
  ];
  for (const [what, setup, cwd] of refusals) {
    const h = geminiHome(setup);
    assert.equal((await cliUsage({ home: h, vendor: 'gemini', cwd, since: START })).ok, false, what);
  }
});

// Gemini CLI run once in print mode, approving its own tool call: the
// answer of the route against the replies the fake model sent.
function runGemini(env, cwd, prompt) {
  return new Promise((resolve, reject) => {
    execFile(GEMINI, ['-y', '-p', prompt], { cwd, env, timeout: 90000 }, (err, stdout, stderr) => {
      if (err) reject(new Error(`${err.message}\n${stderr}`)); else resolve(stdout);
    });
  });
}

test('the real Gemini CLI: the usage route gives the counts of the fake model\'s replies', { skip: !GEMINI && 'the real CLIs are not installed (scripts/setup.sh installs them)', timeout: 240000 }, async (t) => {
  // Replies with counts unlike the side requests' (10 / 12 / 22): those are not part of the chat.
  const usage = { promptTokenCount: 1500, candidatesTokenCount: 40, cachedContentTokenCount: 300, thoughtsTokenCount: 9, totalTokenCount: 1549 };
  const server = await startFakeModelServer({ geminiUsage: usage });
  t.after(() => server.close());
  const { home, project } = makeHome('qd-gemini-usage-');
  t.after(() => removeHome(home));
  seedGemini(home);
  const env = { ...process.env, ...geminiEnv(home, server.url) };
  for (const k of ['CI', 'CONTINUOUS_INTEGRATION', 'BUILD_NUMBER', 'RUN_ID']) delete env[k];
  const { port } = await startTempSidecar(t, null, { homeDir: home, cliSearchFolders: [], loginShell: '/bin/false' });
  const ask = async (since) => (await request(port, { path: `/api/cli-usage?vendor=gemini&cwd=${encodeURIComponent(project)}&since=${since}` })).json;

  const first = Date.now();
  assert.match(await runGemini(env, project, 'please RUN_TOOL now'), /Tool finished\./);
  const streamed = () => server.requests.filter((q) => /:streamGenerateContent$/.test(q.path)).length;
  assert.equal(streamed(), 2, 'a tool call and the reply after its result');
  assert.ok(server.requests.some((q) => /:generateContent$/.test(q.path)), 'the CLI also made side requests');
  const one = (n) => [true, 1549 * n, 1500 * n, 49 * n, 300 * n, 300 * n, 9 * n, 'jsonl'];
  assert.deepEqual(fields(await ask(first)), one(2));

  // A second run in the same folder: counted from its own start only.
  await new Promise((r) => { setTimeout(r, 20); });
  const second = Date.now();
  assert.match(await runGemini(env, project, 'hello there'), /Hello from the fake model\./);
  assert.deepEqual(fields(await ask(second)), one(1));
  assert.deepEqual(fields(await ask(first)), one(3));
});
