// The screenshot button and the session recorder.
import { subscribeServerMessages } from '../../transport/index.js';
import { buildSessionLog } from '../log-text.js';
import { toast, isDesktop, invokeNative, errorText, fileUrl, maskText } from './common.js';

// A native command that the running app does not offer yet: the page then
// takes the path it uses outside the desktop app.
const MISSING_COMMAND = /not implemented|unknown command|not (?:granted|allowed)|no such command|^command \S+ not found$/i;
const missing = (err) => MISSING_COMMAND.test(errorText(err));

export function installScreenshotButton() {
  const btn = document.getElementById('btn-screenshot');
  if (!btn) return;
  btn.addEventListener('click', async () => {
    if (!isDesktop()) { toast('Screenshot requires the desktop app'); return; }
    btn.classList.add('loading');
    try {
      const res = await invokeNative('take_interactive_screenshot', {});
      if (!res || !res.filepath) { toast('Screenshot cancelled'); return; }
      const rec = { url: fileUrl(res.filepath), filepath: res.filepath, filename: res.filename, size: res.size || 0 };
      if (typeof window.addImageCard === 'function') window.addImageCard(rec);
      toast(`Copied to clipboard · ${res.filename}`);
    } catch (err) {
      toast(missing(err) ? 'Screenshot requires the desktop app' : `Screenshot failed: ${errorText(err)}`);
    } finally {
      btn.classList.remove('loading');
    }
  });
}

const TITLE_IDLE = 'Record session log — captures all terminal output until stopped';
const TITLE_RECORDING = 'Stop recording — click to save session log';

function download(text, name) {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// ctx: { activeTabId() }
export function createRecorder(ctx) {
  const state = { recording: false, chunks: [], startedAt: 0 };
  subscribeServerMessages((msg) => {
    if (!state.recording || !msg) return;
    if ((msg.type === 'output' || msg.type === 'scrollback') && typeof msg.data === 'string' && msg.data) {
      state.chunks.push(maskText(msg.data));
    }
  });
  const btn = () => document.getElementById('btn-record-session');

  function start() {
    state.recording = true;
    state.chunks = [];
    state.startedAt = Date.now();
    const b = btn();
    if (b) { b.classList.add('recording'); b.title = TITLE_RECORDING; }
    toast('Session recording started');
  }

  async function stop() {
    state.recording = false;
    const b = btn();
    if (b) { b.classList.remove('recording'); b.title = TITLE_IDLE; }
    const chunks = state.chunks;
    state.chunks = [];
    const log = buildSessionLog(chunks, state.startedAt, Date.now(), ctx.activeTabId());
    try {
      if (isDesktop()) {
        try {
          const res = await invokeNative('save_session_log', { content: log.content, rawContent: log.rawContent });
          if (res && res.filepath) {
            if (typeof window.addMediaCard === 'function') {
              window.addMediaCard({ type: 'log', url: fileUrl(res.filepath), title: res.filename, filename: res.filename, filepath: res.filepath });
            }
            toast(`Saved to ~/.quenkdesk/sessions/${res.filename}`);
          }
          return;
        } catch (err) {
          if (!missing(err)) throw err;
        }
      }
      download(log.content, `session-${Date.now()}.log`);
      toast('Session log downloaded');
    } catch (err) {
      toast(`Failed to save session: ${errorText(err)}`);
    }
  }

  const b = btn();
  if (b) {
    if (!b.title) b.title = TITLE_IDLE;
    b.addEventListener('click', () => (state.recording ? stop() : start()));
  }
  return { start, stop, state };
}
