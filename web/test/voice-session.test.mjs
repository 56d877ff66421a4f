// A recording from start to delivered text, with the browser's media parts
// and the sidecar replaced by fakes: where the words go for each target,
// which clips are never sent, the query each one is sent with, and the
// microphone's fallback.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createSessions } from '../src/voice/session.js';
import { STORE } from '../src/voice/logic.js';

function memoryStorage(init = {}) {
  const m = new Map(Object.entries(init));
  return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)), removeItem: (k) => m.delete(k), has: (k) => m.has(k) };
}

// clip: { seconds, rms } the decoded recording measures, or null when it
// cannot be decoded; getUserMedia(constraints) may throw.
function fakeWin({ clip = { seconds: 2, rms: 0.2 }, getUserMedia } = {}) {
  const stopped = [];
  const stream = { getTracks: () => [{ stop: () => stopped.push('track') }] };
  class MediaRecorder {
    static isTypeSupported(t) { return t === 'audio/webm'; }
    constructor() { this.state = 'inactive'; this.mimeType = 'audio/webm'; }
    start() { this.state = 'recording'; }
    stop() { this.state = 'inactive'; this.ondataavailable({ data: { size: 10 } }); this.onstop(); }
  }
  class OfflineAudioContext {
    async decodeAudioData() {
      if (!clip) throw new Error('undecodable');
      const n = 8192;
      const v = clip.rms;
      return { duration: clip.seconds, getChannelData: () => Float32Array.from({ length: n }, (_, i) => (i % 2 ? v : -v)) };
    }
  }
  return {
    stopped,
    navigator: { language: 'en-US', mediaDevices: { getUserMedia: getUserMedia || (async () => stream) } },
    MediaRecorder,
    OfflineAudioContext,
    Blob: class { constructor(parts, o) { this.type = o.type; this.size = 10; } async arrayBuffer() { return new ArrayBuffer(8); } },
    setInterval: () => 1,
    clearInterval: () => {},
    setTimeout: () => 1,
  };
}

function harness({ provider = 'groq', stored = {}, reply = { ok: true, text: 'hello there' }, win = fakeWin(), chatOpen = false } = {}) {
  const storage = memoryStorage({ [STORE.provider]: provider, ...stored });
  const seen = { posts: [], toasts: [], typed: [], live: [], chat: [], texts: [], marks: [], logs: [], focus: 0, ended: 0 };
  const chat = { insertText: (x) => seen.chat.push(x), setVoice: () => {}, isOpen: () => chatOpen };
  const sessions = createSessions({
    win, t: (k, en, vars) => (vars ? en.replace(/\{(\w+)\}/g, (_, n) => vars[n]) : en), toast: (x) => seen.toasts.push(x), storage, ui: null,
    provider: () => storage.getItem(STORE.provider), status: () => null,
    api: {
      postAudio: async (query) => { seen.posts.push(query); return reply ? { status: reply.ok ? 200 : 400, body: reply } : null; },
      devLog: (level, msg) => seen.logs.push(`${level} ${msg}`),
    },
    liveUrl: () => 'ws://x', typeLive: (d) => seen.live.push(d), typeTranscript: (x) => seen.typed.push(x),
    focusTerminal: () => { seen.focus += 1; }, chatView: () => (chatOpen ? chat : null), uiLang: () => 'en',
    refreshCost: () => {}, marks: (target, on) => seen.marks.push([target, on]),
  });
  return { sessions, seen, storage, win };
}

test('the words go to the recording\'s own target', async () => {
  const cases = [
    // [target, chat view open, where the text lands]
    ['terminal', false, 'typed'],
    ['skin', true, 'chat'],
    ['scrum', false, 'texts'],
    ['swarm', false, 'texts'],
    ['scrum', true, 'texts'],
  ];
  for (const [target, chatOpen, where] of cases) {
    const h = harness({ chatOpen });
    await h.sessions.start(target, { onText: (x) => h.seen.texts.push(x), onEnd: () => { h.seen.ended += 1; } });
    assert.equal(h.sessions.isRecording(), true);
    await h.sessions.stop();
    for (const place of ['typed', 'chat', 'texts']) {
      assert.deepEqual(h.seen[place], place === where ? ['hello there'] : [], `${target}: ${place}`);
    }
    assert.deepEqual(h.seen.marks, [[target, true], [target, false]]);
    assert.equal(h.seen.ended, 1);
    assert.deepEqual(h.win.stopped, ['track'], 'the microphone is let go');
  }
});

test('silent, too short and undecodable clips; the query of each provider and language', async () => {
  const cases = [
    // [clip, provider, stored, posted query (null: nothing sent), a toast]
    [{ seconds: 3, rms: 0.001 }, 'groq', {}, null, /^No speech detected — open ▾/],
    [{ seconds: 0.4, rms: 0.2 }, 'groq', {}, null, /^Too short \(0\.4s\)/],
    [null, 'groq', {}, 'filename=voice.webm&provider=groq&language=en', null],
    [{ seconds: 2, rms: 0.2 }, 'groq', { [STORE.lang]: 'fr', [STORE.model('groq')]: 'whisper-large-v3' },
      'filename=voice.webm&model=whisper-large-v3&provider=groq&language=fr&prompt=Voici+une+transcription+en+fran%C3%A7ais.&seconds=2.0', null],
    [{ seconds: 2, rms: 0.2 }, 'mistral', { [STORE.lang]: 'auto' }, 'filename=voice.webm&provider=mistral&seconds=2.0', null],
    [{ seconds: 2, rms: 0.2 }, 'local', {}, 'filename=voice.webm&provider=local&language=en&seconds=2.0', null],
  ];
  for (const [clip, provider, stored, query, toast] of cases) {
    const h = harness({ provider, stored, win: fakeWin({ clip }) });
    await h.sessions.start('terminal');
    await h.sessions.stop();
    assert.deepEqual(h.seen.posts, query ? [query] : [], JSON.stringify(clip));
    if (toast) assert.match(h.seen.toasts[0], toast);
    assert.deepEqual(h.seen.typed, query ? ['hello there'] : []);
  }
  const silent = harness({ win: fakeWin({ clip: { seconds: 3, rms: 0.001 } }) });
  await silent.sessions.start('terminal');
  await silent.sessions.stop();
  assert.deepEqual(silent.seen.logs, ['warn [voice] silent clip rejected — rms=0.0010 dur=3.00s']);
});

test('a refused transcription shows the service\'s hint and types nothing; a network failure says so', async () => {
  const refused = harness({ reply: { ok: false, error: 'no key', hint: 'No Groq key saved — add one in Settings → Voice.' } });
  await refused.sessions.start('terminal');
  await refused.sessions.stop();
  assert.deepEqual([refused.seen.toasts, refused.seen.typed], [['No Groq key saved — add one in Settings → Voice.'], []]);
  const offline = harness({ reply: null });
  await offline.sessions.start('terminal');
  await offline.sessions.stop();
  assert.deepEqual([offline.seen.toasts, offline.seen.typed], [['Network error — using local fallback'], []]);
});

test('microphone: a stored device that is gone falls back to the default once and is forgotten; other failures stop', async () => {
  const asked = [];
  const gone = async (c) => {
    asked.push(c.audio.deviceId ? c.audio.deviceId.exact : 'default');
    if (c.audio.deviceId) { const e = new Error('gone'); e.name = 'OverconstrainedError'; throw e; }
    return { getTracks: () => [] };
  };
  const h = harness({ stored: { [STORE.mic]: 'old-mic' }, win: fakeWin({ getUserMedia: gone }) });
  assert.equal(await h.sessions.start('terminal'), true);
  assert.deepEqual(asked, ['old-mic', 'default']);
  assert.equal(h.storage.has(STORE.mic), false);
  assert.equal(h.seen.toasts[0], 'Selected mic unavailable — using system default');
  await h.sessions.stop();

  const blocked = async () => { const e = new Error('no'); e.name = 'NotAllowedError'; throw e; };
  const b = harness({ win: fakeWin({ getUserMedia: blocked }) });
  let ended = 0;
  assert.equal(await b.sessions.start('scrum', { onEnd: () => { ended += 1; } }), false);
  assert.equal(b.sessions.isRecording(), false);
  assert.equal(ended, 1);
  assert.match(b.seen.toasts[0], /^Mic blocked/);
  assert.deepEqual(b.seen.marks, []);
});

// A browser recogniser the test drives: say(final, interim) fires a result.
function withRecognizer(win) {
  const keys = [];
  let sr = null;
  win.webkitSpeechRecognition = class {
    constructor() { sr = this; }
    start() {}
    abort() {}
  };
  win.document = {
    addEventListener: (type, fn) => keys.push(fn),
    removeEventListener: (type, fn) => { const i = keys.indexOf(fn); if (i >= 0) keys.splice(i, 1); },
  };
  const say = (finalText, interim) => {
    const results = [];
    if (finalText) results.push(Object.assign([{ transcript: finalText }], { isFinal: true }));
    if (interim) results.push(Object.assign([{ transcript: interim }], { isFinal: false }));
    sr.onresult({ resultIndex: 0, results });
  };
  const press = () => keys.forEach((fn) => fn({ target: null }));
  return { say, press, keys };
}

test('local dictation with a browser recogniser keeps the terminal in step, and stops erasing once the user types', async () => {
  const cases = [
    // [what is heard, in order (final, interim); the user types after the first; typed inputs; toasts]
    [[['', 'hello wor'], ['Hello world', '']], false, ['hello wor', `${'\x7f'.repeat(9)}Hello world`], ['Hello world']],
    [[['', 'hello wor'], ['hello world', '']], true, ['hello wor', 'ld'], ['hello world']],
    [[['', 'hello wor'], ['Hello world', '']], true, ['hello wor'], ['Hello world', 'Hello world']],
  ];
  for (const [heard, userTypes, live, toasts] of cases) {
    const win = fakeWin();
    const rec = withRecognizer(win);
    const h = harness({ provider: 'local', win });
    await h.sessions.start('terminal');
    rec.say(...heard[0]);
    if (userTypes) rec.press();
    rec.say(...heard[1]);
    await h.sessions.stop();
    assert.deepEqual(h.seen.live, live, JSON.stringify(heard));
    assert.deepEqual(h.seen.toasts, toasts);
    assert.deepEqual(h.seen.posts, [], 'nothing sent: the browser heard it');
    assert.equal(rec.keys.length, 0, 'the key watch ends with the recording');
  }
});
