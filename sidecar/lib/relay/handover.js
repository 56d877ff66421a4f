'use strict';
// The hand-over prompt of a relay: when one agent CLI hits its usage limit,
// the conversation goes on in another CLI. The prompt is made from the
// source CLI's own session log (the newest one of its folder), read with the
// same transcript readers the chat view uses, plus the tail of what its
// terminal showed last. Everything in it is plain text: escape sequences and
// other control characters are taken out, since the prompt is pasted into a
// terminal.

const { JsonlFollower } = require('../agents/transcripts/follow');
const { Conversation } = require('../agents/transcripts/conversation');
const { ADAPTERS } = require('../agents/transcripts');
const limitTable = require('../../../config/limit-patterns.json');

// The page relays when one of these shows in a terminal: a line holding one
// is left out of the prompt, or the next CLI would show it and relay again.
const LIMIT_LINES = limitTable.patterns.map((p) => new RegExp(p.source, p.flags));
const withoutLimitLines = (text) => text.split('\n').filter((l) => !LIMIT_LINES.some((re) => re.test(l))).join('\n');

// How much of the conversation is carried over.
const KEEP_TURNS = 16;
const TURN_CHARS = 2000;
const TERMINAL_CHARS = 1500;

// CSI, OSC and other escape sequences, then every control character but
// line feeds and tabs (and the C1 range).
const ESCAPES = /\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)?|\x1b[@-Z\\-_]?/g;
const CONTROLS = /[\x00-\x08\x0b-\x1f\x7f-\x9f]/g;

function plainText(s) {
  return String(s ?? '').replace(/\r\n?/g, '\n').replace(ESCAPES, '').replace(CONTROLS, '');
}

function cut(text, max) {
  return text.length <= max ? text : `${text.slice(0, max)}…`;
}

// The user's and the agent's words, one entry per message that has text.
function turnsOf(conv) {
  const turns = [];
  for (const m of conv.messages) {
    if (m.role !== 'user' && m.role !== 'assistant') continue;
    const text = m.blocks.filter((b) => b && b.type === 'text' && typeof b.text === 'string')
      .map((b) => b.text).join('\n').trim();
    if (text) turns.push({ role: m.role, text });
  }
  return turns;
}

async function readConversation(adapter, file) {
  const conv = new Conversation();
  const follower = new JsonlFollower(file, {
    onRecord: (rec, offset, length) => adapter.apply(conv, rec, { offset, length }),
    onReset: () => conv.reset(),
  });
  await follower.pollAsync();
  follower.close();
  return conv;
}

const NAMES = { user: 'User', assistant: 'Agent' };

function composePrompt({ fromVendor, toVendor, cwd, kept, totalTurns, partialPty }) {
  const lines = [
    `You (${toVendor || 'the next agent'}) are taking over a coding session from ${fromVendor}, which stopped because it hit a usage limit.`,
    cwd ? `Working folder: ${cwd}` : null,
    `Here are the last ${kept.length} of ${totalTurns} messages of that conversation. Read them, then carry on with the user's task where ${fromVendor} left off. Do not redo work that is already done; check the files first.`,
    '',
    ...kept.map((t) => `--- ${NAMES[t.role]} ---\n${cut(t.text, TURN_CHARS)}`),
  ].filter((l) => l !== null);
  const tail = plainText(partialPty).trim();
  if (tail) lines.push('', `--- Last terminal output of ${fromVendor} ---`, tail.slice(-TERMINAL_CHARS));
  lines.push('', 'Continue the task.');
  return withoutLimitLines(plainText(lines.join('\n')));
}

// { ok, error } or { ok, prompt, sessionFile, totalTurns, keptTurns }.
async function buildHandOver({ home, fromVendor, toVendor, cwd, partialPty }) {
  const adapter = Object.prototype.hasOwnProperty.call(ADAPTERS, fromVendor) ? ADAPTERS[fromVendor] : null;
  if (!adapter) return { ok: false, error: `no session log reader for ${fromVendor}` };
  if (!home) return { ok: false, error: 'no home folder' };
  let found = null;
  try {
    found = adapter.locate({ home, cwd: cwd || '', pid: 0, pids: [], startedAt: 0, taken: () => false });
  } catch { found = null; }
  if (!found || !found.file || adapter.openSource) return { ok: false, error: 'no session log' };
  const conv = await readConversation(adapter, found.file);
  const turns = turnsOf(conv);
  if (!turns.length) return { ok: false, error: 'no session log' };
  const kept = turns.slice(-KEEP_TURNS);
  return {
    ok: true,
    prompt: composePrompt({ fromVendor, toVendor, cwd, kept, totalTurns: turns.length, partialPty }),
    sessionFile: found.file,
    totalTurns: turns.length,
    keptTurns: kept.length,
  };
}

module.exports = { buildHandOver, plainText, withoutLimitLines, KEEP_TURNS };
