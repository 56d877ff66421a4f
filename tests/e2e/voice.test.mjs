// Dictation end to end: Chromium's fake microphone plays a sentence spoken
// by espeak-ng; with the local provider the sidecar's own recogniser turns
// it into words typed into the shell's input line; a first press shows the
// chooser, Groq without a key opens the key dialog (nothing recorded), and
// once the key is checked and saved the stand-in's transcript is typed
// exactly once.
import test from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { ROOT, startSidecar, launchBrowser, tempDir, waitFor } from './lib/harness.mjs';
import { openShellTab, watchSent } from './lib/terminal-page.mjs';

const require = createRequire(path.join(ROOT, 'sidecar', 'package.json'));
const { WebSocketServer } = require('ws');

const GEMINI_KEY = 'AIzaE2eVoiceKey000000000000000000';
const GROQ_KEY = 'gsk_e2eVoiceKey00000000000000000';
const STAND_IN_TEXT = 'list the files in this folder';

// The stand-in Groq: checks the key on its model list and the form of each
// transcription, and answers a fixed transcript.
async function groqStandIn() {
  const seen = [];
  const server = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const body = Buffer.concat(chunks);
    const reply = (status, value) => { res.writeHead(status, { 'content-type': 'application/json' }); res.end(JSON.stringify(value)); };
    if (req.headers.authorization !== `Bearer ${GROQ_KEY}`) return reply(401, { error: { message: 'Invalid API Key' } });
    if (req.url === '/groq/models') return reply(200, { data: [] });
    if (req.url === '/groq/audio/transcriptions') {
      const form = await new Request('http://x/', { method: 'POST', headers: { 'content-type': req.headers['content-type'] }, body }).formData();
      const file = form.get('file');
      seen.push({ model: form.get('model'), head: Buffer.from(await file.arrayBuffer()).subarray(0, 4).toString('ascii') });
      return reply(200, { text: STAND_IN_TEXT });
    }
    return reply(404, { error: { message: 'no such route' } });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { seen, base: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

// The stand-in live service: ready after the setup, then hears "list the"
// at the 3rd frame and " fil" at the 6th; the end of the audio brings "es"
// and the end of the turn.
async function liveStandIn() {
  const got = { frames: [], ended: false, key: null };
  const wss = new WebSocketServer({ port: 0, host: '127.0.0.1' });
  wss.on('connection', (ws, req) => {
    got.key = req.headers['x-goog-api-key'];
    const hear = (text) => ws.send(JSON.stringify({ serverContent: { inputTranscription: { text } } }));
    ws.on('message', (data) => {
      const m = JSON.parse(data.toString('utf8'));
      if (m.setup) { ws.send(JSON.stringify({ setupComplete: {} })); return; }
      if (m.realtimeInput && m.realtimeInput.audio) {
        got.frames.push(Buffer.from(m.realtimeInput.audio.data, 'base64'));
        if (got.frames.length === 3) hear('list the');
        if (got.frames.length === 6) hear(' fil');
      }
      if (m.realtimeInput && m.realtimeInput.audioStreamEnd) {
        got.ended = true;
        hear('es');
        ws.send(JSON.stringify({ serverContent: { turnComplete: true } }));
      }
    });
  });
  await new Promise((r) => wss.once('listening', r));
  return { got, url: `ws://127.0.0.1:${wss.address().port}/live`, close: () => new Promise((r) => wss.close(r)) };
}

const work = tempDir('qd-voice-e2e-');
const wav = path.join(work, 'speech.wav');
const app = { sc: null, browser: null, groq: null, live: null };

test.before(async () => {
  // Pauses around the words: the fake device plays the file in a loop.
  execFileSync('espeak-ng', ['-v', 'en-us', '-s', '110', '-g', '6', '-w', wav, 'one, two, three, four, five.']);
  app.groq = await groqStandIn();
  app.live = await liveStandIn();
  app.sc = await startSidecar({
    script: path.join(ROOT, 'tests', 'e2e', 'voice', 'sidecar-with-speech.cjs'),
    env: { VOICE_STAND_IN: app.groq.base, VOICE_LIVE_STAND_IN: app.live.url },
  });
  app.browser = await launchBrowser({
    args: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${wav}`],
  });
});

test.after(async () => {
  if (app.browser) await app.browser.close();
  if (app.sc) await app.sc.stop();
  if (app.groq) await app.groq.close();
  if (app.live) await app.live.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// Saves a key in the sidecar's key store, as the settings dialog does.
async function saveKey(service, key) {
  const saved = await fetch(`${app.sc.origin}/api/secrets/set`, {
    method: 'POST',
    headers: { ...app.sc.auth, origin: app.sc.origin, 'content-type': 'application/json' },
    body: JSON.stringify({ service, api_key: key }),
  });
  assert.equal(saved.status, 200);
}

// A page as the desktop app has it: no browser speech recogniser.
async function openVoicePage(storage) {
  const context = await app.browser.newContext({ viewport: { width: 1300, height: 820 } });
  await context.addInitScript((stored) => {
    delete window.SpeechRecognition;
    delete window.webkitSpeechRecognition;
    try {
      if (!sessionStorage.getItem('voice-test-seeded')) {
        sessionStorage.setItem('voice-test-seeded', '1');
        localStorage.setItem('zq-splash-seen', '1');
        for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
      }
    } catch { /* no storage */ }
  }, storage);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e && e.stack || e)));
  const sent = watchSent(page);
  await page.goto(`${app.sc.origin}/`);
  await openShellTab(page);
  return { context, page, errors, ...sent };
}

const inputLine = (page) => page.evaluate(() => {
  const lines = window.__quenkTerm.bufferLines().map((l) => l.trimEnd()).filter(Boolean);
  return lines[lines.length - 1] || '';
});

// Records until the overlay's timer reads `seconds`, then stops.
async function dictate(page, seconds) {
  await page.click('#btn-voice');
  await page.waitForSelector('#btn-voice.recording');
  await page.waitForFunction((s) => {
    const [m, sec] = (document.getElementById('voice-timer').textContent || '0:00').split(':').map(Number);
    return m * 60 + sec >= s;
  }, seconds, { timeout: 30000 });
  await page.click('#btn-voice');
  await page.waitForFunction(() => !document.querySelector('#btn-voice.recording'));
}

test('with only local available the chip opens the Groq key dialog; an unplugged stored microphone falls back to the default and is forgotten', async () => {
  const { context, page, errors } = await openVoicePage({ 'zq-voice-provider': 'local', 'zq-voice-provider-chosen': '1', 'zq-voice-mic-id': 'unplugged-mic' });
  try {
    await page.click('#btn-voice', { button: 'right' });
    await page.waitForSelector('#groq-onboarding-modal.open');
    await page.click('#groq-onb-verify');
    assert.equal(await page.textContent('#groq-onb-status'), 'Paste a key first.');
    await page.click('#groq-onb-close');
    await page.waitForFunction(() => !document.querySelector('#groq-onboarding-modal.open'));

    await page.click('#btn-voice');
    await page.waitForSelector('#btn-voice.recording');
    assert.equal(await page.evaluate(() => localStorage.getItem('zq-voice-mic-id')), null);
    await page.click('#voice-stop');
    await page.waitForFunction(() => !document.querySelector('#btn-voice.recording') && !document.getElementById('voice-overlay').classList.contains('show'));
    assert.equal(await page.evaluate(() => localStorage.getItem('zq-voice-provider')), 'local');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('local dictation: the spoken words come back from the sidecar\'s recogniser into the input line', async () => {
  const { context, page, errors, typed } = await openVoicePage({ 'zq-voice-provider': 'local', 'zq-voice-provider-chosen': '1' });
  try {
    // The file plays over and over: several chances for each word.
    await dictate(page, 8);
    await waitFor(async () => /\bthree\b/.test(await inputLine(page)), 'the recognised words in the input line', 60000, { every: 200 });
    const dictated = typed.filter((d) => /three/.test(d));
    assert.equal(dictated.length, 1, 'typed once');
    // One line of text: pasted (the shell asked for bracketed paste), never run.
    assert.match(dictated[0], /^\x1b\[200~[^\x00-\x1f\x7f]+\x1b\[201~$/);
    assert.equal(await page.evaluate(() => document.getElementById('voice-overlay').classList.contains('show')), false);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('first press: the chooser; Groq without a key opens the key dialog and records nothing; with the key the transcript is typed once', async () => {
  const { context, page, errors, typed } = await openVoicePage({});
  try {
    await page.click('#btn-voice');
    await page.waitForSelector('#voice-chooser.open');
    await page.click('.voice-chooser-tile[data-pick="groq"]');
    await page.waitForSelector('#groq-onboarding-modal.open');
    assert.equal(await page.evaluate(() => document.querySelector('#btn-voice.recording')), null, 'nothing recorded');

    await page.fill('#groq-onb-key', 'gsk_notTheRightKey0000000000000');
    await page.click('#groq-onb-verify');
    await page.waitForFunction(() => /double-check the key/.test(document.getElementById('groq-onb-status').textContent));
    await page.fill('#groq-onb-key', GROQ_KEY);
    await page.click('#groq-onb-verify');
    await page.waitForFunction(() => !document.querySelector('#groq-onboarding-modal.open'));
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem('zq-voice-provider'), localStorage.getItem('zq-voice-provider-chosen')]), ['groq', '1']);
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    assert.ok(!stored.includes(GROQ_KEY), 'the page keeps no key');

    await dictate(page, 2);
    await waitFor(async () => (await inputLine(page)).includes(STAND_IN_TEXT), 'the stand-in transcript in the input line', 30000, { every: 200 });
    assert.equal(typed.filter((d) => d.includes(STAND_IN_TEXT)).length, 1, 'typed once');
    assert.equal(app.groq.seen.length, 1);
    assert.deepEqual(app.groq.seen[0], { model: 'whisper-large-v3-turbo', head: 'RIFF' });
    const usage = await page.evaluate(async () => (await fetch('/api/voice/usage')).json());
    assert.equal(usage.providers.find((p) => p.id === 'groq').requests, 1);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('live dictation: 100 ms frames of 16-bit samples stream out, and the terminal line follows the words heard', async () => {
  await saveKey('gemini', GEMINI_KEY);
  const { context, page, errors, typed } = await openVoicePage({ 'zq-voice-provider': 'gemini-live', 'zq-voice-provider-chosen': '1' });
  try {
    await page.click('#btn-voice');
    await page.waitForSelector('#btn-voice.recording');
    // The completed words of what was heard so far are typed while recording.
    await waitFor(async () => (await inputLine(page)).endsWith('list the'), 'the words typed while speaking', 30000, { every: 100 });
    assert.ok(!(await inputLine(page)).includes('fil'), 'a word still being heard is not typed');
    await page.click('#btn-voice');
    await waitFor(async () => (await inputLine(page)).endsWith('list the files'), 'the final words', 30000, { every: 100 });
    await page.waitForFunction(() => !document.getElementById('voice-overlay').classList.contains('show'));
    assert.equal(app.live.got.key, GEMINI_KEY);
    assert.equal(app.live.got.ended, true);
    assert.ok(app.live.got.frames.length >= 6);
    assert.deepEqual([...new Set(app.live.got.frames.map((f) => f.length))], [3200], 'every frame is 100 ms of 16 kHz 16-bit samples');
    assert.ok(app.live.got.frames.some((f) => f.some((b) => b !== 0)), 'the frames carry the microphone\'s sound');
    // Word by word as each one was complete, then the end of the last one.
    assert.deepEqual(typed, ['list', ' the', ' files']);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('dictation from the swarm room goes into the room\'s input, not the terminal', async () => {
  await saveKey('groq', GROQ_KEY);
  const { context, page, errors, typed } = await openVoicePage({
    'zq-voice-provider': 'groq', 'zq-voice-provider-chosen': '1', 'quenk-swarm-memory-dismissed': '1',
  });
  try {
    const before = app.groq.seen.length;
    await page.evaluate(() => window.__quenkCore.grid.room(true));
    await page.waitForSelector('#swarm-room.open .swarm-room-voice', { state: 'visible' });
    await page.fill('.swarm-room-input', 'note:');
    await page.click('.swarm-room-voice');
    await page.waitForSelector('.swarm-room-voice.recording');
    await page.waitForFunction(() => (document.getElementById('voice-timer').textContent || '') >= '0:02', null, { timeout: 30000 });
    await page.click('.swarm-room-voice');
    await page.waitForFunction((want) => document.querySelector('.swarm-room-input').value === want, `note: ${STAND_IN_TEXT}`, { timeout: 30000 });
    assert.equal(await page.evaluate(() => document.querySelector('.swarm-room-voice.recording')), null);
    assert.equal(app.groq.seen.length, before + 1);
    assert.ok(!typed.some((d) => d.includes(STAND_IN_TEXT)), 'nothing typed into the terminal');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('dictation into the AI drawer: its mic records, and the text lands in the drawer\'s input and is sent', async () => {
  await saveKey('groq', GROQ_KEY);
  const { context, page, errors, typed } = await openVoicePage({ 'zq-voice-provider': 'groq', 'zq-voice-provider-chosen': '1' });
  try {
    const before = app.groq.seen.length;
    await page.click('#btn-ai');
    await page.waitForSelector('#ai-panel.open #ai-mic', { state: 'visible' });
    await page.click('#ai-mic');
    await page.waitForFunction(() => document.getElementById('ai-input').placeholder === 'Listening...');
    await page.waitForFunction(() => (document.getElementById('voice-timer').textContent || '') >= '0:02', null, { timeout: 30000 });
    await page.click('#ai-mic');
    await page.waitForFunction((want) => document.getElementById('ai-input').value === want
      || [...document.querySelectorAll('#ai-messages *')].some((n) => n.textContent === want), STAND_IN_TEXT, { timeout: 30000 });
    await page.waitForFunction(() => document.getElementById('ai-input').placeholder !== 'Listening...');
    assert.equal(app.groq.seen.length, before + 1);
    assert.ok(!typed.some((d) => d.includes(STAND_IN_TEXT)), 'nothing typed into the terminal');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
