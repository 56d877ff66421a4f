'use strict';
// Records the real CLIs' screens and transcripts as fixtures for the agent
// rules and conversation readers: runs each CLI offline in a sidecar
// session (against the fake model server where it needs one) and writes
// the visible lines of each screen of interest to
// sidecar/test/fixtures/agents/screens/<name>.json and the transcripts to
// sidecar/test/fixtures/agents/transcripts/. Run by hand after a CLI update:
//   node tests/agent-clis/capture.js [claude|codex|gemini|claude-tour]

const fs = require('node:fs');
const path = require('node:path');
const { cliPath, makeHome, seedClaude, claudeEnv, seedCodex, codexEnv, seedGemini, geminiEnv, exportLine } = require('./setup');
const { startFakeModelServer } = require('./fake-model-server');

const OUT = path.join(__dirname, '..', '..', 'sidecar', 'test', 'fixtures', 'agents');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function withSidecar(home, fn) {
  process.env.HOME = home;
  process.env.SHELL = '/bin/bash';
  process.env.QUENK_NO_LOGIN_SHELL = '1';
  process.env.PS1 = '$ ';
  const { createSidecar } = require('../../sidecar/lib/app');
  const sc = createSidecar({ port: 0, publicDir: home });
  await sc.listen();
  try { return await fn(sc.services.sessions, sc.services.agents); } finally {
    await sc.close();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

async function waitScreen(sessions, s, re, ms = 30000) {
  const end = Date.now() + ms;
  let st;
  while (Date.now() < end) {
    st = await sessions.screenState(s);
    if (re.test(st.lines.join('\n'))) return st;
    await sleep(200);
  }
  throw new Error(`screen never matched ${re}:\n${st && st.lines.join('\n')}`);
}

function save(name, vendor, st, expect) {
  fs.mkdirSync(path.join(OUT, 'screens'), { recursive: true });
  const lines = st.lines.map((l) => l.replace(/\s+$/, ''));
  while (lines.length && lines[lines.length - 1] === '') lines.pop();
  fs.writeFileSync(path.join(OUT, 'screens', `${name}.json`), `${JSON.stringify({ vendor, expect, lines }, null, 1)}\n`);
  console.log(`saved ${name}:\n${lines.join('\n')}\n`);
}

// Keeps a transcript small and free of the vendors' built-in instructions:
// bulky request records go, long instruction texts are cut. Every other
// record (known to the readers or not) stays as written.
function trimTranscript(from, to) {
  const out = [];
  for (const line of fs.readFileSync(from, 'utf8').split('\n')) {
    if (!line) continue;
    let rec;
    try { rec = JSON.parse(line); } catch { continue; }
    if (/^api-request/.test(rec.type) || rec.type === 'file-history-snapshot') continue;
    const p = rec.payload;
    if (p && p.base_instructions) p.base_instructions = { text: '(cut)' };
    if (p && p.type === 'message' && p.role === 'developer') p.content = [{ type: 'input_text', text: '(cut)' }];
    if (rec.type === 'attachment') rec.attachment = { type: rec.attachment && rec.attachment.type };
    out.push(JSON.stringify(rec));
  }
  fs.mkdirSync(path.dirname(to), { recursive: true });
  fs.writeFileSync(to, `${out.join('\n')}\n`);
}

async function start(sessions, env, cwd, command) {
  const s = sessions.create({ cols: 120, rows: 40, cwd });
  await new Promise((r) => s.whenReady(r));
  s.write(`${exportLine(env)}; cd '${cwd}'; clear\r`);
  await sleep(300);
  s.write(`${command}\r`);
  return s;
}

// Ready, busy and approval screens of one conversation with the fake model,
// answered so the tool runs; ends when the reply after the tool is shown.
async function conversationScreens(sessions, s, vendor, readyRe, question) {
  save(`${vendor}-ready`, vendor, await waitScreen(sessions, s, readyRe), { state: 'ready' });
  await sleep(1500); // Codex's first start can swallow a prompt typed the moment its box shows
  s.write('please answer SLOW');
  await sleep(600);
  s.write('\r');
  save(`${vendor}-busy`, vendor, await waitScreen(sessions, s, /esc to (interrupt|cancel)/), { state: 'busy' });
  await waitScreen(sessions, s, /Hello from the fake model/, 20000);
  await sleep(1500);
  s.write('please RUN_TOOL now');
  await sleep(600);
  s.write('\r');
  const asked = new RegExp(question.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  save(`${vendor}-approval`, vendor, await waitScreen(sessions, s, asked), { state: 'choice', question, selected: 1 });
  await sleep(800);
  s.write('1');
  await waitScreen(sessions, s, /Tool finished/, 20000);
  await sleep(1500);
}

async function claude() {
  const bin = cliPath('claude');
  if (!bin) throw new Error('run the test set-up first: the real CLIs are not installed');
  const server = await startFakeModelServer({ slowMs: 6000 });
  try {
    // First run without onboarding: the connectivity check fails offline.
    {
      const { home, project } = makeHome('qd-cap-claude-');
      seedClaude(home, project, { onboarded: false });
      await withSidecar(home, async (sessions) => {
        const s = await start(sessions, claudeEnv(home, server.url), project, bin);
        save('claude-first-run-style', 'claude', await waitScreen(sessions, s, /Choose the text style/), { state: 'blocked', options: 7 });
        s.write('\r');
        await sleep(1500);
        save('claude-first-run-security', 'claude', await waitScreen(sessions, s, /Press Enter to continue/), { state: 'blocked' });
        s.write('\r');
        await sleep(1500);
        save('claude-after-first-run', 'claude', await waitScreen(sessions, s, /\? for shortcuts/), { state: 'ready' });
      });
    }
    // The API key in the environment, not yet approved.
    {
      const { home, project } = makeHome('qd-cap-claude-');
      seedClaude(home, project, { keyApproved: false });
      await withSidecar(home, async (sessions) => {
        const s = await start(sessions, claudeEnv(home, server.url), project, bin);
        save('claude-api-key', 'claude', await waitScreen(sessions, s, /Do you want to use this API key\?/), { state: 'blocked', options: 2 });
        s.write('\x1b');
        await sleep(1500);
      });
    }
    // Trust dialog.
    {
      const { home, project } = makeHome('qd-cap-claude-');
      seedClaude(home, project, { trusted: false });
      await withSidecar(home, async (sessions) => {
        const s = await start(sessions, claudeEnv(home, server.url), project, bin);
        save('claude-trust', 'claude', await waitScreen(sessions, s, /trust this folder/i), { state: 'blocked', options: 2 });
        s.write('\x1b');
        await sleep(1500);
      });
    }
    // Ready, busy, approval, done; the transcript.
    {
      const { home, project } = makeHome('qd-cap-claude-');
      seedClaude(home, project);
      await withSidecar(home, async (sessions) => {
        const s = await start(sessions, claudeEnv(home, server.url), project, bin);
        await conversationScreens(sessions, s, 'claude', /\? for shortcuts|shift\+tab to cycle/, 'Do you want to proceed?');
        save('claude-done', 'claude', await sessions.screenState(s), { state: 'ready' });
        s.write('/model');
        await sleep(800);
        s.write('\r');
        save('claude-model-picker', 'claude', await waitScreen(sessions, s, /Select model/), { state: 'choice', options: 5, question: 'Select model', selected: 1 });
        s.write('\x1b');
        await sleep(800);
        const dir = path.join(home, '.claude', 'projects');
        const sub = fs.readdirSync(dir)[0];
        const file = fs.readdirSync(path.join(dir, sub)).find((n) => n.endsWith('.jsonl'));
        trimTranscript(path.join(dir, sub, file), path.join(OUT, 'transcripts', 'claude-session.jsonl'));
        s.write('\x03');
        await sleep(300);
        s.write('\x03');
        await sleep(1000);
      });
    }
  } finally { await server.close(); }
}

async function codex() {
  const bin = cliPath('codex');
  if (!bin) throw new Error('run the test set-up first: the real CLIs are not installed');
  const server = await startFakeModelServer({ slowMs: 6000 });
  try {
    {
      const { home, project } = makeHome('qd-cap-codex-');
      seedCodex(home, project, server.url, { signedIn: false });
      await withSidecar(home, async (sessions) => {
        const s = await start(sessions, codexEnv(home), project, bin);
        save('codex-sign-in', 'codex', await waitScreen(sessions, s, /Sign in with ChatGPT/), { state: 'blocked' });
        s.write('\x03');
        await sleep(1000);
      });
    }
    // A git repository not trusted yet.
    {
      const { home, project } = makeHome('qd-cap-codex-');
      seedCodex(home, project, server.url, { trusted: false });
      require('node:child_process').execFileSync('git', ['init', '-q', project]);
      await withSidecar(home, async (sessions) => {
        const s = await start(sessions, codexEnv(home), project, bin);
        save('codex-trust', 'codex', await waitScreen(sessions, s, /Trust this folder\?/), { state: 'blocked', options: 2 });
        s.write('\x03');
        await sleep(1000);
      });
    }
    {
      const { home, project } = makeHome('qd-cap-codex-');
      seedCodex(home, project, server.url);
      await withSidecar(home, async (sessions) => {
        const s = await start(sessions, codexEnv(home), project, bin);
        await conversationScreens(sessions, s, 'codex', /\? for shortcuts/, 'Would you like to run the following command?');
        save('codex-done', 'codex', await sessions.screenState(s), { state: 'ready' });
        const root = path.join(home, '.codex', 'sessions');
        const found = [];
        const walk = (d) => { for (const n of fs.readdirSync(d)) { const p = path.join(d, n); if (fs.statSync(p).isDirectory()) walk(p); else if (n.endsWith('.jsonl')) found.push(p); } };
        walk(root);
        trimTranscript(found[0], path.join(OUT, 'transcripts', 'codex-session.jsonl'));
        s.write('\x03');
        await sleep(1000);
      });
    }
  } finally { await server.close(); }
}

async function gemini() {
  const bin = cliPath('gemini');
  if (!bin) throw new Error('run the test set-up first: the real CLIs are not installed');
  const server = await startFakeModelServer({ slowMs: 6000 });
  try {
    {
      const { home, project } = makeHome('qd-cap-gemini-');
      seedGemini(home, { signedIn: false });
      await withSidecar(home, async (sessions) => {
        const s = await start(sessions, geminiEnv(home, server.url), project, bin);
        save('gemini-sign-in', 'gemini', await waitScreen(sessions, s, /How would you like to authenticate/), { state: 'blocked' });
        s.write('\x03');
        await sleep(300);
        s.write('\x03');
        await sleep(1000);
      });
    }
    {
      const { home, project } = makeHome('qd-cap-gemini-');
      seedGemini(home, { trust: true });
      await withSidecar(home, async (sessions) => {
        const s = await start(sessions, geminiEnv(home, server.url), project, bin);
        save('gemini-trust', 'gemini', await waitScreen(sessions, s, /Do you trust the files in this folder\?/), { state: 'blocked', options: 3 });
        s.write('\x03');
        await sleep(300);
        s.write('\x03');
        await sleep(1000);
      });
    }
    {
      const { home, project } = makeHome('qd-cap-gemini-');
      seedGemini(home);
      await withSidecar(home, async (sessions) => {
        const s = await start(sessions, geminiEnv(home, server.url), project, bin);
        await conversationScreens(sessions, s, 'gemini', /Type your message/, 'Allow execution of [Shell]?');
        save('gemini-done', 'gemini', await sessions.screenState(s), { state: 'ready' });
        const chats = path.join(home, '.gemini', 'tmp', 'project', 'chats');
        trimTranscript(path.join(chats, fs.readdirSync(chats).find((n) => n.endsWith('.jsonl'))), path.join(OUT, 'transcripts', 'gemini-session.jsonl'));
        s.write('\x03');
        await sleep(300);
        s.write('\x03');
        await sleep(1000);
      });
    }
  } finally { await server.close(); }
}

// A longer Claude Code session for replaying through the chat view: a
// Markdown reply, Write, Read and Edit on one file, a shell tool, a question
// with choices and a "!" shell command, each approved as asked. Written to
// transcripts/claude-tour.jsonl.
async function claudeTour() {
  const bin = cliPath('claude');
  if (!bin) throw new Error('run the test set-up first: the real CLIs are not installed');
  const server = await startFakeModelServer({ slowMs: 1000 });
  const { home, project } = makeHome('qd-cap-claude-tour-');
  seedClaude(home, project);
  try {
    await withSidecar(home, async (sessions) => {
      const transcript = () => {
        const dir = path.join(home, '.claude', 'projects');
        for (const sub of fs.existsSync(dir) ? fs.readdirSync(dir) : []) {
          const file = fs.readdirSync(path.join(dir, sub)).find((n) => n.endsWith('.jsonl'));
          if (file) return path.join(dir, sub, file);
        }
        return null;
      };
      const count = (word) => {
        const f = transcript();
        return f ? fs.readFileSync(f, 'utf8').split(word).length - 1 : 0;
      };
      const s = await start(sessions, claudeEnv(home, server.url), project, bin);
      await waitScreen(sessions, s, /\? for shortcuts|shift\+tab to cycle/);
      await sleep(1500);
      // One turn: the prompt, each menu answered with 1, until the transcript holds `until`.
      const turn = async (text, until, times = 1) => {
        const before = count(until);
        s.write(text);
        await sleep(600);
        s.write('\r');
        const end = Date.now() + 40000;
        let answered = 0;
        while (count(until) < before + times) {
          if (Date.now() > end) throw new Error(`no ${until} after ${text}:\n${(await sessions.screenState(s)).lines.join('\n')}`);
          const screen = (await sessions.screenState(s)).lines.join('\n');
          if (/Do you want to|Which colour\?/.test(screen) && /esc to cancel/.test(screen) && answered < 3) {
            await sleep(800);
            s.write('1');
            answered += 1;
            await sleep(1500);
          }
          await sleep(200);
        }
        await waitScreen(sessions, s, /\? for shortcuts|shift\+tab to cycle/);
        await sleep(1500);
      };
      await turn('please answer MARKDOWN', 'const answer = 42');
      await turn('please WRITE_FILE', 'Tool finished.');
      await turn('please READ_FILE', 'Tool finished.');
      await turn('please EDIT_FILE', 'Tool finished.');
      await turn('please RUN_TOOL now', 'Tool finished.');
      await turn('please ASK_USER', 'Tool finished.');
      s.write('!');
      await sleep(800);
      await turn('echo shell-said-hi', 'bash-stdout');
      trimTranscript(transcript(), path.join(OUT, 'transcripts', 'claude-tour.jsonl'));
      s.write('\x03');
      await sleep(300);
      s.write('\x03');
      await sleep(1000);
    });
  } finally { await server.close(); }
}

module.exports = { trimTranscript };

if (require.main === module) {
  const which = process.argv[2];
  (async () => {
    if (!which || which === 'claude') await claude();
    if (!which || which === 'codex') await codex();
    if (!which || which === 'gemini') await gemini();
    if (!which || which === 'claude-tour') await claudeTour();
  })().then(() => process.exit(0), (err) => { console.error(err); process.exit(1); });
}
