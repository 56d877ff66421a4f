// The screenshot button and the session recorder.
import { subscribeServerMessages } from '../../transport/index.js';
import { isCommandUnavailable } from '../../transport/desktop.js';
import { buildSessionLog } from '../log-text.js';
import { toast, isDesktop, invokeNative, errorText, fileUrl, maskText } from './common.js';
import { translateOr as tr } from '../../core/i18n.js';

export function installScreenshotButton({ media }) {
  const btn = document.getElementById('btn-screenshot');
  if (!btn) return;
  btn.addEventListener('click', async () => {
    if (!isDesktop()) { toast(tr('input.screenshot_desktop_only', 'Screenshot requires the desktop app')); return; }
    btn.classList.add('loading');
    try {
      const res = await invokeNative('take_interactive_screenshot', {});
      if (!res || !res.filepath) { toast(tr('input.screenshot_cancelled', 'Screenshot cancelled')); return; }
      const rec = { url: fileUrl(res.filepath), filepath: res.filepath, filename: res.filename, size: res.size || 0 };
      media.addImage(rec);
      toast(tr('input.screenshot_copied', 'Copied to clipboard · {name}', { name: res.filename }));
    } catch (err) {
      toast(isCommandUnavailable(err)
        ? tr('input.screenshot_desktop_only', 'Screenshot requires the desktop app')
        : tr('input.screenshot_failed', 'Screenshot failed: {message}', { message: errorText(err) }));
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

// Saves a finished log: the native command in the desktop app, else (or when
// the app does not offer it) a browser download. Resolves true once the log
// is stored, false after a failure (already shown to the user).
async function saveLog(log, media) {
  try {
    if (isDesktop()) {
      try {
        const res = await invokeNative('save_session_log', { content: log.content, rawContent: log.rawContent });
        if (!res || !res.filepath) throw new Error('no file was written');
        media.addMedia({ type: 'log', url: fileUrl(res.filepath), title: res.filename, filename: res.filename, filepath: res.filepath });
        toast(tr('input.session_saved', 'Saved to ~/.quenkdesk/sessions/{name}', { name: res.filename }));
        return true;
      } catch (err) {
        if (!isCommandUnavailable(err)) throw err;
      }
    }
    download(log.content, `session-${Date.now()}.log`);
    toast(tr('input.session_downloaded', 'Session log downloaded'));
    return true;
  } catch (err) {
    toast(tr('input.session_save_failed', 'Failed to save session: {message}', { message: errorText(err) }));
    return false;
  }
}

// ctx: { activeTabId(), media (addMedia) }
// The captured chunks are dropped only once a save succeeded: after a failed
// save they stay, the next start keeps them (and the first start time), and
// the next stop saves everything captured so far.
export function createRecorder(ctx) {
  const state = { recording: false, chunks: [], startedAt: 0, unsaved: false, saving: false };
  subscribeServerMessages((msg) => {
    if (!state.recording || !msg) return;
    if ((msg.type === 'output' || msg.type === 'scrollback') && typeof msg.data === 'string' && msg.data) {
      state.chunks.push(maskText(msg.data));
    }
  });
  const btn = () => document.getElementById('btn-record-session');

  function start() {
    if (state.saving) return;
    state.recording = true;
    if (!state.unsaved) {
      state.chunks = [];
      state.startedAt = Date.now();
    }
    const b = btn();
    if (b) { b.classList.add('recording'); b.title = TITLE_RECORDING; }
    toast(tr('input.session_recording', 'Session recording started'));
  }

  async function stop() {
    state.recording = false;
    const b = btn();
    if (b) { b.classList.remove('recording'); b.title = TITLE_IDLE; }
    const taken = state.chunks.length;
    const log = buildSessionLog(state.chunks.slice(0, taken), state.startedAt, Date.now(), ctx.activeTabId());
    state.saving = true;
    try {
      const saved = await saveLog(log, ctx.media);
      state.unsaved = !saved;
      if (saved) state.chunks = state.chunks.slice(taken);
    } finally {
      state.saving = false;
    }
  }

  const b = btn();
  if (b) {
    if (!b.title) b.title = TITLE_IDLE;
    b.addEventListener('click', () => (state.recording ? stop() : start()));
  }
  return { start, stop, state };
}
