'use strict';
// Video analysis for the rooms against a local HTTPS stand-in of the model
// service: the request's checks, the key only in a header, the answer kept
// as a room artifact and posted to the room, and the service's failures.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { request, startTempSidecar } = require('./helpers/http');
const { startFakeHttps } = require('../../tests/fakes/fake-https.cjs');
const { createKeyring } = require('../lib/secrets/keyring');
const { checkRequest } = require('../lib/video');
const { Client: McpClient } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');

const KEY = 'AIzaSyFAKE-0123456789abcdefghijklmnop';
const noBus = () => createKeyring({ env: { PATH: process.env.PATH } });

test('what an analysis request may hold', () => {
  const ok = { url: 'https://youtu.be/dQw4w9WgXcQ', roomId: 'room-1' };
  const cases = [
    [{}, /Paste a YouTube or public video URL first/],
    [{ ...ok, url: 'ftp://x/y.mp4' }, /must start with http/],
    [{ ...ok, url: 'javascript:alert(1)' }, /must start with http/],
    [{ ...ok, model: '../../v1/files' }, /not a model name/],
    [{ ...ok, mode: 'other' }, /unknown analysis mode/],
    [{ ...ok, roomId: '../x' }, /room id/],
  ];
  for (const [body, err] of cases) assert.throws(() => checkRequest(body), err, JSON.stringify(body));
  assert.deepEqual(checkRequest({ ...ok, target: 'codex' }), {
    url: ok.url, mode: 'agent-context', model: 'gemini-3-flash-preview', postToRoom: true, roomId: 'room-1', target: 'codex', mime: null,
    prompt: 'Create agent-ready context with timestamps, visual observations, and tasks.',
  });
  const file = checkRequest({ ...ok, url: 'https://cdn.example.com/demo.webm?x=1', target: 'nobody', prompt: '  list bugs ' });
  assert.deepEqual([file.mime, file.target, file.prompt], ['video/webm', null, 'list bugs']);
});

test('an analysis through the sidecar: kept, posted, and the key only in a header', async (t) => {
  const fake = await startFakeHttps();
  t.after(() => fake.stop());
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-video-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const { port, sc } = await startTempSidecar(t, null, {
    homeDir: home, keyring: noBus(),
    videoEndpoints: { generateUrl: fake.url('/v1beta/models/{model}:generateContent'), ca: fake.ca, timeoutMs: 5000 },
  });
  const call = async (method, p, json) => (await request(port, { method, path: p, json })).json;

  assert.deepEqual(await call('GET', '/api/video/status'), { ok: true, has_key: false });
  const body = { url: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ', prompt: 'The <b>bugs</b> shown', mode: 'agent-context', model: 'gemini-3-flash-preview', roomId: 'demo', target: 'claude', postToRoom: true };
  assert.deepEqual(await call('POST', '/api/video/analyze', body), { ok: false, error: 'Add a Google AI API key in Settings first' });
  const saved = (await request(port, {
    method: 'POST', path: '/api/secrets/set', json: { service: 'gemini', api_key: KEY }, headers: { origin: `http://127.0.0.1:${port}` },
  })).json;
  assert.equal(saved.ok, true, JSON.stringify(saved));
  assert.deepEqual(await call('GET', '/api/video/status'), { ok: true, has_key: true });

  const route = 'POST /v1beta/models/gemini-3-flash-preview:generateContent';
  fake.script({ [route]: [
    { status: 200, body: { candidates: [{ content: { parts: [{ text: '## Summary\n00:12 a crash on <script>save</script>' }] } }] } },
    { status: 400, body: { error: { code: 400, message: 'API key not valid. Please pass a valid API key.' } } },
    { status: 200, body: { candidates: [] } },
    { status: 200, body: { candidates: [{ content: { parts: [{ text: '01:00 the deploy button' }] } }] } },
  ] });
  const r = await call('POST', '/api/video/analyze', body);
  assert.equal(r.ok, true, JSON.stringify(r));
  assert.match(r.artifact.name, /^video-context-.*\.md$/);

  const sent = fake.log().find((x) => x.method === 'POST');
  assert.equal(sent.path, '/v1beta/models/gemini-3-flash-preview:generateContent', 'no key in the address');
  assert.deepEqual(sent.headers.filter(([k]) => k.toLowerCase() === 'x-goog-api-key').map(([, v]) => v), [KEY]);
  const asked = JSON.parse(sent.body).contents[0].parts;
  assert.deepEqual(asked[0], { file_data: { file_uri: body.url } });
  assert.match(asked[1].text, /The <b>bugs<\/b> shown$/);

  const history = sc.services.rooms.history('demo', 10);
  const list = Array.isArray(history) ? history : history.messages;
  const posted = list.find((m) => m.kind === 'evidence');
  assert.ok(posted, JSON.stringify(history));
  assert.equal(posted.to, 'claude');
  assert.match(posted.text, /00:12 a crash/);
  assert.equal(posted.artifacts[0].name, r.artifact.name);
  const md = await request(port, { path: posted.artifacts[0].url });
  assert.match(md.text, /^# Video context\n\nSource: https:\/\/www\.youtube\.com\/watch\?v=dQw4w9WgXcQ/);

  // The service's refusals are told, the key never.
  const bad = await call('POST', '/api/video/analyze', body);
  assert.equal(bad.ok, false);
  assert.match(bad.error, /^Google AI answered 400 Bad Request: API key not valid/);
  assert.doesNotMatch(JSON.stringify(bad), new RegExp(KEY));
  assert.deepEqual(await call('POST', '/api/video/analyze', body), { ok: false, error: 'Google AI sent no description of the video' });

  // An agent asks through the tool server: it gets the description, and
  // the room gets the artifact.
  const agent = new McpClient({ name: 'video-test', version: '1' });
  await agent.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${sc.ctx.auth.mcpToken()}` } },
  }));
  t.after(() => agent.close());
  const told = await agent.callTool({ name: 'analyze_video_or_youtube', arguments: { url: 'https://youtu.be/dQw4w9WgXcQ', question: 'the buttons', room: 'demo' } });
  const answer = JSON.parse(told.content[0].text);
  assert.equal(answer.text, '01:00 the deploy button');
  assert.match(answer.artifact.name, /^video-context-.*\.md$/);
  const refused = await agent.callTool({ name: 'analyze_video_or_youtube', arguments: { url: 'file:///etc/passwd' } });
  assert.equal(refused.isError, true);
});
