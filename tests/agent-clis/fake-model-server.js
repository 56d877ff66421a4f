'use strict';
// A scripted stand-in for the model services the AI coding CLIs call, on a
// loopback port (Node.js standard library only). It answers Claude Code's
// POST /v1/messages, Codex's POST /v1/responses and Gemini CLI's
// POST /v1beta/models/<model>:generateContent / :streamGenerateContent and
// OpenCode's POST /v1/chat/completions with the answers they accept.
// The reply depends on the user's last prompt:
//   holds "RUN_TOOL"  -> a shell tool call that asks for approval
//   holds "SLOW"      -> a text reply held back for `slowMs`
//   holds "STREAM"    -> (Claude Code and Codex) STREAM_REPLY, one word
//                        every `streamMs`
//   (Claude Code only) holds "MARKDOWN", "WRITE_FILE", "READ_FILE",
//   "EDIT_FILE" or "ASK_USER" -> a Markdown reply, or a Write, Read, Edit or
//   AskUserQuestion call on notes.md in the project folder (CLAUDE_SCRIPT);
//   "ROOM_POST" -> a call to the app's room tool (ROOM_POST_TEXT into the
//   room the prompt names as 'Shared chat room id: "<room>"', else "main")
//   (Codex) holds "ROOM_POST" -> the same call from Codex (CODEX_ROOM_POST_TEXT)
//   (chat completions, the room tool offered) "ROOM_POST" -> the same call from
//   OpenCode (OPENCODE_ROOM_POST_TEXT)
//   (Claude Code and Codex) an arena task (arena_id="…", "contestant <L>") ->
//   a call to the app's arena_push_artifact with solution.html for that
//   letter (arenaPage), folder_path the CLI's working folder
//   a tool result came back -> "Tool finished."
//   otherwise         -> "Hello from the fake model."
// Title side requests (no tools, a JSON schema) get {"title":"Fake session"}.

const http = require('node:http');
const crypto = require('node:crypto');

const TOOL_COMMAND = 'touch made-by-fake.txt && ls -la';
// What the room tool call of "ROOM_POST" posts (the app's MCP tool server).
const ROOM_POST_TEXT = 'Posted by Claude through the **room tool**.';
const CODEX_ROOM_POST_TEXT = 'Posted by Codex through the **room tool**.';
const OPENCODE_ROOM_POST_TEXT = 'Posted by OpenCode through the **room tool**.';
// Codex offers an MCP server's tools as the namespace mcp__<server> (with a
// model it has no metadata for; known models find them by tool search).
const CODEX_ROOM_CALL = { namespace: 'mcp__quenkdesk', name: 'swarm_room_post', args: { room: 'main', text: CODEX_ROOM_POST_TEXT, vendor: 'codex', author: 'Codex', kind: 'say' } };
// The page an arena contestant hands in.
const arenaPage = (vendor, slot) => `<!doctype html><title>${slot}</title><h1 id="made-by">${vendor} for ${slot}</h1>`;
// The arena task in a prompt: the tool call's arguments, or null.
function arenaCall(text, vendor, cwd) {
  const id = /arena_id="(arena-[a-z0-9]+)"/.exec(text || '');
  const slot = /contestant ([A-F])\b/.exec(text || '');
  if (!id || !slot) return null;
  const args = { arena_id: id[1], slot: slot[1], name: 'solution.html', content: arenaPage(vendor, slot[1]), mime: 'text/html' };
  if (cwd) args.folder_path = cwd;
  return args;
}
const STREAM_REPLY = 'The streamed reply comes in word by word, the way a model writes it, and ends here.';
// The reply in pieces of one word (with its trailing space).
const streamPieces = (text) => text.match(/\S+\s*/g) || [text];
const hex = (n) => crypto.randomBytes(n).toString('hex');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function sse(res, event, data) {
  res.write(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
}

// --- Claude Code (Anthropic messages API) ---

function claudePrompt(body) {
  const msgs = Array.isArray(body.messages) ? body.messages : [];
  for (let i = msgs.length - 1; i >= 0; i--) {
    const m = msgs[i];
    if (m.role !== 'user') continue;
    if (typeof m.content === 'string') return { text: m.content, toolResult: false };
    const parts = Array.isArray(m.content) ? m.content : [];
    const toolResult = parts.some((p) => p.type === 'tool_result');
    const texts = parts.filter((p) => p.type === 'text' && !/^<system-reminder>/.test(p.text)).map((p) => p.text);
    return { text: texts.length ? texts[texts.length - 1] : '', toolResult };
  }
  return { text: '', toolResult: false };
}

// Scripted Claude Code turns beyond the shell tool: a reply with Markdown,
// and tool calls on notes.md in the folder the CLI names in its request.
const NOTES = '# Notes\n\nfirst line\nsecond line\n';
const CLAUDE_SCRIPT = [
  ['MARKDOWN', () => ({ text: '## Summary\n\nThe **build** passes. Steps:\n\n1. Read `notes.md`\n2. Run the tests\n\n```js\nconst answer = 42;\n```\n\nDocs: https://example.com/docs' })],
  ['WRITE_FILE', (cwd) => ({ text: 'I will write the notes.', tool: ['Write', { file_path: `${cwd}/notes.md`, content: NOTES }] })],
  ['READ_FILE', (cwd) => ({ tool: ['Read', { file_path: `${cwd}/notes.md` }] })],
  ['EDIT_FILE', (cwd) => ({ text: 'Editing the second line.', tool: ['Edit', { file_path: `${cwd}/notes.md`, old_string: 'second line', new_string: 'second line, edited' }] })],
  ['ROOM_POST', (cwd, text) => ({ text: 'Posting to the room.', tool: ['mcp__quenkdesk__swarm_room_post', { room: roomOf(text), text: ROOM_POST_TEXT, vendor: 'claude', author: 'Claude', kind: 'say' }] })],
  ['ASK_USER', () => ({ tool: ['AskUserQuestion', { questions: [{ question: 'Which colour?', header: 'Colour', multiSelect: false, options: [{ label: 'Red', description: 'A warm colour' }, { label: 'Blue', description: 'A cool colour' }] }] }] })],
];

// The room a prompt names ('Shared chat room id: "<room>"', as a team's
// lead is told), else "main".
function roomOf(text) {
  const m = /Shared chat room id: "([A-Za-z0-9._-]+)"/.exec(String(text || ''));
  return m ? m[1] : 'main';
}

function claudeCwd(body) {
  const m = /Primary working directory: ([^\s"\\]+)/.exec(JSON.stringify(body));
  return m ? m[1] : '/tmp';
}

function claudeBlocks(res, reply) {
  let index = 0;
  if (reply.text) {
    sse(res, 'content_block_start', { type: 'content_block_start', index, content_block: { type: 'text', text: '' } });
    sse(res, 'content_block_delta', { type: 'content_block_delta', index, delta: { type: 'text_delta', text: reply.text } });
    sse(res, 'content_block_stop', { type: 'content_block_stop', index });
    index += 1;
  }
  if (!reply.tool) return 'end_turn';
  const [name, toolInput] = reply.tool;
  const input = JSON.stringify(toolInput);
  sse(res, 'content_block_start', { type: 'content_block_start', index, content_block: { type: 'tool_use', id: `toolu_${hex(12)}`, name, input: {} } });
  sse(res, 'content_block_delta', { type: 'content_block_delta', index, delta: { type: 'input_json_delta', partial_json: input.slice(0, 20) } });
  sse(res, 'content_block_delta', { type: 'content_block_delta', index, delta: { type: 'input_json_delta', partial_json: input.slice(20) } });
  sse(res, 'content_block_stop', { type: 'content_block_stop', index });
  return 'tool_use';
}

async function claudeReply(res, body, opts) {
  const isTitle = Array.isArray(body.tools) && body.tools.length === 0 && body.output_config && body.output_config.format;
  const { text, toolResult } = claudePrompt(body);
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
  const id = `msg_${hex(12)}`;
  sse(res, 'message_start', { type: 'message_start', message: { id, type: 'message', role: 'assistant', model: body.model || 'claude-fake', content: [], stop_reason: null, stop_sequence: null, usage: { input_tokens: 10, output_tokens: 1, cache_creation_input_tokens: 0, cache_read_input_tokens: 0 } } });
  sse(res, 'ping', { type: 'ping' });
  let stop = 'end_turn';
  const scripted = !isTitle && !toolResult ? CLAUDE_SCRIPT.find(([word]) => text.includes(word)) : null;
  const arena = !isTitle && !toolResult ? arenaCall(text, 'claude', claudeCwd(body)) : null;
  if (arena) {
    stop = claudeBlocks(res, { text: 'Handing in my page.', tool: ['mcp__quenkdesk__arena_push_artifact', arena] });
  } else if (scripted) {
    stop = claudeBlocks(res, scripted[1](claudeCwd(body), text));
  } else if (!isTitle && !toolResult && /RUN_TOOL/.test(text)) {
    sse(res, 'content_block_start', { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } });
    sse(res, 'content_block_delta', { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: 'I will run a shell command.' } });
    sse(res, 'content_block_stop', { type: 'content_block_stop', index: 0 });
    const input = JSON.stringify({ command: TOOL_COMMAND, description: 'Create a file and list the directory' });
    sse(res, 'content_block_start', { type: 'content_block_start', index: 1, content_block: { type: 'tool_use', id: `toolu_${hex(12)}`, name: 'Bash', input: {} } });
    sse(res, 'content_block_delta', { type: 'content_block_delta', index: 1, delta: { type: 'input_json_delta', partial_json: input.slice(0, 20) } });
    sse(res, 'content_block_delta', { type: 'content_block_delta', index: 1, delta: { type: 'input_json_delta', partial_json: input.slice(20) } });
    sse(res, 'content_block_stop', { type: 'content_block_stop', index: 1 });
    stop = 'tool_use';
  } else {
    let reply = 'Hello from the fake model.';
    if (isTitle) reply = '{"title":"Fake session"}';
    else if (toolResult) reply = 'Tool finished.';
    if (!isTitle && /SLOW/.test(text)) await sleep(opts.slowMs);
    const streamed = !isTitle && !toolResult && /STREAM/.test(text);
    if (streamed) reply = STREAM_REPLY;
    sse(res, 'content_block_start', { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } });
    for (const piece of streamed ? streamPieces(reply) : [reply]) {
      sse(res, 'content_block_delta', { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: piece } });
      if (streamed) await sleep(opts.streamMs);
    }
    sse(res, 'content_block_stop', { type: 'content_block_stop', index: 0 });
  }
  sse(res, 'message_delta', { type: 'message_delta', delta: { stop_reason: stop, stop_sequence: null }, usage: { output_tokens: 12 } });
  sse(res, 'message_stop', { type: 'message_stop' });
  res.end();
}

// --- Codex (OpenAI responses API) ---

function codexPrompt(body) {
  const input = Array.isArray(body.input) ? body.input : [];
  const last = input[input.length - 1] || {};
  if (last.type === 'function_call_output') return { text: '', toolResult: true };
  for (let i = input.length - 1; i >= 0; i--) {
    const it = input[i];
    if (it.type === 'message' && it.role === 'user') {
      const texts = (it.content || []).filter((c) => c.type === 'input_text' && !/^\s*</.test(c.text)).map((c) => c.text);
      if (texts.length) return { text: texts[texts.length - 1], toolResult: false };
    }
  }
  return { text: '', toolResult: false };
}

// The tool Codex is to call for a prompt: the arena hand-in, the room post
// or the shell command; null for a text reply.
function codexToolCall(text, body, opts) {
  const cwd = /<cwd>([^<]+)<\/cwd>/.exec(JSON.stringify(body.input || []));
  const arena = arenaCall(text, 'codex', cwd && cwd[1]);
  if (arena) return { call: { namespace: 'mcp__quenkdesk', name: 'arena_push_artifact' }, args: arena };
  if (/ROOM_POST/.test(text)) return { call: { namespace: CODEX_ROOM_CALL.namespace, name: CODEX_ROOM_CALL.name }, args: CODEX_ROOM_CALL.args };
  if (/RUN_TOOL/.test(text)) {
    return {
      call: { name: 'exec_command' },
      args: { cmd: TOOL_COMMAND, workdir: opts.cwd || undefined, sandbox_permissions: 'require_escalated', justification: 'Do you allow creating a file in the project folder?' },
    };
  }
  return null;
}

async function codexReply(res, body, opts) {
  const isTitle = Array.isArray(body.tools) && body.tools.length === 0 && body.text && body.text.format;
  const { text, toolResult } = codexPrompt(body);
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
  let seq = 0;
  const ev = (type, data) => sse(res, type, { type, sequence_number: seq++, ...data });
  const rid = `resp_${hex(12)}`;
  const base = { id: rid, object: 'response', created_at: Math.floor(Date.now() / 1000), model: body.model || 'gpt-fake', status: 'in_progress', output: [] };
  ev('response.created', { response: base });
  ev('response.in_progress', { response: base });
  const output = [];
  const tool = !isTitle && !toolResult ? codexToolCall(text, body, opts) : null;
  if (tool) {
    const item = { id: `fc_${hex(12)}`, type: 'function_call', call_id: `call_${hex(12)}`, ...tool.call, arguments: '', status: 'in_progress' };
    ev('response.output_item.added', { output_index: 0, item });
    const args = JSON.stringify(tool.args);
    ev('response.function_call_arguments.delta', { item_id: item.id, output_index: 0, delta: args });
    ev('response.function_call_arguments.done', { item_id: item.id, output_index: 0, arguments: args });
    const done = { ...item, arguments: args, status: 'completed' };
    ev('response.output_item.done', { output_index: 0, item: done });
    output.push(done);
  } else {
    let reply = 'Hello from the fake model.';
    if (isTitle) reply = '{"title":"Fake session"}';
    else if (toolResult) reply = 'Tool finished.';
    if (!isTitle && /SLOW/.test(text)) await sleep(opts.slowMs);
    const streamed = !isTitle && !toolResult && /STREAM/.test(text);
    if (streamed) reply = STREAM_REPLY;
    const item = { id: `msg_${hex(12)}`, type: 'message', status: 'in_progress', role: 'assistant', content: [] };
    ev('response.output_item.added', { output_index: 0, item });
    ev('response.content_part.added', { item_id: item.id, output_index: 0, content_index: 0, part: { type: 'output_text', text: '', annotations: [] } });
    for (const piece of streamed ? streamPieces(reply) : [reply]) {
      ev('response.output_text.delta', { item_id: item.id, output_index: 0, content_index: 0, delta: piece });
      if (streamed) await sleep(opts.streamMs);
    }
    ev('response.output_text.done', { item_id: item.id, output_index: 0, content_index: 0, text: reply });
    ev('response.content_part.done', { item_id: item.id, output_index: 0, content_index: 0, part: { type: 'output_text', text: reply, annotations: [] } });
    const done = { ...item, status: 'completed', content: [{ type: 'output_text', text: reply, annotations: [] }] };
    ev('response.output_item.done', { output_index: 0, item: done });
    output.push(done);
  }
  ev('response.completed', { response: { ...base, status: 'completed', output, usage: { input_tokens: 10, input_tokens_details: { cached_tokens: 0 }, output_tokens: 12, output_tokens_details: { reasoning_tokens: 0 }, total_tokens: 22 } } });
  res.end();
}

// --- Gemini CLI (Gemini API) ---

function geminiPrompt(body) {
  const contents = Array.isArray(body.contents) ? body.contents : [];
  const last = contents[contents.length - 1] || {};
  const parts = Array.isArray(last.parts) ? last.parts : [];
  if (parts.some((p) => p.functionResponse)) return { text: '', toolResult: true };
  const texts = parts.filter((p) => typeof p.text === 'string' && !/^\s*<session_context>/.test(p.text)).map((p) => p.text);
  return { text: texts.length ? texts[texts.length - 1] : '', toolResult: false };
}

const geminiUsage = { promptTokenCount: 10, candidatesTokenCount: 12, totalTokenCount: 22 };

// Side requests (routing, next-speaker checks) ask for JSON: one answer
// that fills the fields each of them reads.
function geminiSide(res) {
  const text = JSON.stringify({ complexity_reasoning: 'simple', complexity_score: 10, reasoning: 'the model answered', next_speaker: 'user' });
  res.writeHead(200, { 'content-type': 'application/json' });
  res.end(JSON.stringify({ candidates: [{ content: { role: 'model', parts: [{ text }] }, finishReason: 'STOP', index: 0 }], usageMetadata: geminiUsage }));
}

async function geminiStream(res, body, opts) {
  const { text, toolResult } = geminiPrompt(body);
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
  const send = (parts) => res.write(`data: ${JSON.stringify({ candidates: [{ content: { role: 'model', parts }, finishReason: 'STOP', index: 0 }], usageMetadata: opts.geminiUsage || geminiUsage })}\r\n\r\n`);
  if (!toolResult && /RUN_TOOL/.test(text)) {
    send([{ text: 'I will run a shell command.' }, { functionCall: { name: 'run_shell_command', args: { command: TOOL_COMMAND, description: 'Create a file and list the directory' } } }]);
  } else {
    if (/SLOW/.test(text)) await sleep(opts.slowMs);
    send([{ text: toolResult ? 'Tool finished.' : 'Hello from the fake model.' }]);
  }
  res.end();
}

// --- OpenCode (OpenAI-compatible chat completions) ---

function chatPrompt(body) {
  const msgs = Array.isArray(body.messages) ? body.messages : [];
  const last = msgs[msgs.length - 1] || {};
  if (last.role === 'tool') return { text: '', toolResult: true };
  const c = last.content;
  const text = typeof c === 'string' ? c : Array.isArray(c) ? c.map((p) => (p && typeof p.text === 'string' ? p.text : '')).join('\n') : '';
  return { text, toolResult: false };
}

async function chatReply(res, body, opts) {
  const { text, toolResult } = chatPrompt(body);
  const hasTools = Array.isArray(body.tools) && body.tools.length > 0;
  const id = `chatcmpl-${hex(8)}`;
  const usage = { prompt_tokens: 10, completion_tokens: 12, total_tokens: 22 };
  let reply = toolResult ? 'Tool finished.' : 'Hello from the fake model.';
  let call = null;
  // The room tool as the client names it (OpenCode: <server>_<tool>).
  const roomTool = hasTools ? body.tools.map((x) => x && x.function && x.function.name).find((n) => /swarm_room_post$/.test(n || '')) : null;
  if (!hasTools) reply = 'Fake session'; // the title side request
  else if (!toolResult && roomTool && /ROOM_POST/.test(text)) {
    reply = 'Posting to the room.';
    call = { index: 0, id: `call_${hex(8)}`, type: 'function', function: { name: roomTool, arguments: JSON.stringify({ room: 'main', text: OPENCODE_ROOM_POST_TEXT, vendor: 'opencode', author: 'OpenCode', kind: 'say' }) } };
  } else if (!toolResult && /RUN_TOOL/.test(text)) {
    reply = 'I will run a shell command.';
    call = { index: 0, id: `call_${hex(8)}`, type: 'function', function: { name: 'bash', arguments: JSON.stringify({ command: TOOL_COMMAND, description: 'Create a file and list the directory' }) } };
  } else if (/SLOW/.test(text)) await sleep(opts.slowMs);
  if (!body.stream) {
    res.writeHead(200, { 'content-type': 'application/json' });
    const message = { role: 'assistant', content: reply };
    if (call) message.tool_calls = [{ id: call.id, type: 'function', function: call.function }];
    res.end(JSON.stringify({ id, object: 'chat.completion', created: Math.floor(Date.now() / 1000), model: body.model, choices: [{ index: 0, message, finish_reason: call ? 'tool_calls' : 'stop' }], usage }));
    return;
  }
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
  const chunk = (delta, finish = null, extra = {}) => res.write(`data: ${JSON.stringify({ id, object: 'chat.completion.chunk', created: Math.floor(Date.now() / 1000), model: body.model, choices: [{ index: 0, delta, finish_reason: finish }], ...extra })}\n\n`);
  chunk({ role: 'assistant', content: reply });
  if (call) chunk({ tool_calls: [call] });
  chunk({}, call ? 'tool_calls' : 'stop', { usage });
  res.write('data: [DONE]\n\n');
  res.end();
}

// Starts the server; resolves { port, url, requests, close }. geminiUsage:
// the usage metadata of Gemini's streamed replies (side requests keep theirs).
function startFakeModelServer({ slowMs = 4000, streamMs = 500, cwd, geminiUsage: streamUsage = null } = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      let body = {};
      try { body = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}'); } catch { body = {}; }
      const url = new URL(req.url, 'http://127.0.0.1');
      requests.push({ method: req.method, path: url.pathname, body });
      if (process.env.FAKE_MODEL_DEBUG) console.error(`fake model server: ${req.method} ${req.url} ${JSON.stringify(body).length} bytes`);
      const opts = { slowMs, streamMs, cwd, geminiUsage: streamUsage };
      let p;
      if (req.method === 'POST' && url.pathname === '/v1/messages') p = claudeReply(res, body, opts);
      else if (req.method === 'POST' && url.pathname === '/v1/responses') p = codexReply(res, body, opts);
      else if (req.method === 'POST' && /^\/v1beta\/models\/[^/]+:streamGenerateContent$/.test(url.pathname)) p = geminiStream(res, body, opts);
      else if (req.method === 'POST' && /^\/v1beta\/models\/[^/]+:generateContent$/.test(url.pathname)) p = Promise.resolve(geminiSide(res));
      else if (req.method === 'POST' && url.pathname === '/v1/chat/completions') p = chatReply(res, body, opts);
      else {
        if (process.env.FAKE_MODEL_DEBUG) console.error(`fake model server: no answer for ${req.method} ${req.url}`);
        res.writeHead(404, { 'content-type': 'application/json' });
        res.end('{"error":"not found"}');
        return;
      }
      p.catch(() => res.destroy());
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        port,
        url: `http://127.0.0.1:${port}`,
        requests,
        close: () => new Promise((r) => { server.closeAllConnections(); server.close(() => r()); }),
      });
    });
  });
}

module.exports = { arenaPage, startFakeModelServer, TOOL_COMMAND, STREAM_REPLY, ROOM_POST_TEXT, CODEX_ROOM_POST_TEXT, OPENCODE_ROOM_POST_TEXT };
