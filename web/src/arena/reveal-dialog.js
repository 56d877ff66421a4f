// The reveal dialog: renders the reveal video of the run in the chosen
// format and style (the drawing module is loaded on first use), has it
// made into an MP4 by the sidecar (with its progress shown), and offers
// download, share, save-and-show and the platforms' upload pages with a
// ready caption.
//
//   const dialog = createRevealDialog(deps); dialog.open(format)
import { el } from '../core/dom.js';
import { PLATFORMS, SHARING_DEFAULTS, buildShareCaption, shareText, artifactOf, winnerOf, safeId } from './share.js';

const FORMAT_BUTTONS = [
  { format: 'portrait', labelKey: 'arena.reveal_phone', label: '📱 Phone', subKey: 'arena.reveal_phone_sub', sub: '9:16 · TikTok · Reels · Shorts' },
  { format: 'square', labelKey: 'arena.reveal_square', label: '⬜ Square', subKey: 'arena.reveal_square_sub', sub: '1:1 · Instagram feed' },
  { format: 'landscape', labelKey: 'arena.reveal_desktop', label: '💻 Desktop', subKey: 'arena.reveal_desktop_sub', sub: '16:9 · X · YouTube' },
];
const STYLE_BUTTONS = [
  { template: 'trailer', labelKey: 'arena.style_trailer', label: '🎬 Trailer', hintKey: 'arena.style_trailer_hint', hint: 'Red + black movie-trailer hook' },
  { template: 'neon', labelKey: 'arena.style_neon', label: '🌆 Synthwave', hintKey: 'arena.style_neon_hint', hint: 'Retro 80s neon magenta + cyan' },
  { template: 'minimal', labelKey: 'arena.style_minimal', label: '🗞 Editorial', hintKey: 'arena.style_minimal_hint', hint: 'Clean editorial off-black' },
  { template: 'gold', labelKey: 'arena.style_gold', label: '✨ Luxury', hintKey: 'arena.style_gold_hint', hint: 'Gold-on-ink awards show' },
];
const BACK_MS = 1800;
const PLATFORM_BACK_MS = 2400;
const PROGRESS_MS = 500;

const extOf = (type) => (String(type).startsWith('video/mp4') ? 'mp4' : 'webm');

// Sends the recording for its MP4 while reading the conversion's progress
// (onShare: the share done, 0..1); resolves with the reply (null without one).
async function transcode({ win, apiFetch, base, format, recording, onShare }) {
  const timer = win.setInterval(async () => {
    try {
      const res = await apiFetch(`${base}/reveal-progress?format=${format}`);
      const p = res && res.ok ? await res.json() : null;
      if (p && p.state === 'running' && p.total) onShare(Math.min(1, p.seconds / p.total));
    } catch { /* progress is best effort */ }
  }, PROGRESS_MS);
  try {
    const fps = recording.fps ? `&fps=${recording.fps}` : '';
    const res = await apiFetch(`${base}/reveal?format=${format}&mp4=1&quality=hd${fps}`, { method: 'POST', headers: { 'Content-Type': recording.type }, body: recording.blob });
    try { return res ? await res.json() : null; } catch { return null; }
  } finally {
    win.clearInterval(timer);
  }
}

// The share sheet with the file where the browser has one, else the
// file's address copied: 'shared', 'copied' or 'cancelled'.
async function shareOrCopy(win, file, { title, text }, address) {
  const nav = win.navigator;
  if (nav.canShare && nav.share && nav.canShare({ files: [file] })) {
    try {
      await nav.share({ files: [file], title, text });
      return 'shared';
    } catch (err) {
      if (err && err.name === 'AbortError') return 'cancelled';
      throw err;
    }
  }
  await nav.clipboard.writeText(address);
  return 'copied';
}

async function fetchBlob(apiFetch, url, failed) {
  const res = await apiFetch(url);
  if (!res || !res.ok) throw new Error(failed);
  return res.blob();
}

// Without an MP4 the recording itself can be saved (not bare frames).
function offerSaving(ui, state, { t, download, name }) {
  if (!ui || !state.recording || state.recording.type === 'image/jpeg') return;
  const { blob, type } = state.recording;
  const ext = extOf(type);
  ui.offer.replaceChildren(el('button', {
    type: 'button', class: 'btn btn-small arena-reveal-raw', text: t('arena.reveal_save_raw', '⬇ Save the recording ({ext})', { ext: ext.toUpperCase() }),
    on: { click: () => download(blob, name(ext)) },
  }));
}

// The reveal's input record from the run.
function revealInput(run, state, settings) {
  const contestants = run.contestants.map((c) => ({ ...c, artifactUrl: (artifactOf(c) || {}).url || null }));
  return {
    contestants, prompt: run.prompt, winner: winnerOf(contestants), startedAt: run.startedAt, format: state.format,
    channel: settings.channel, template: state.template, site: settings.site,
  };
}

// The dialog's elements (not yet in the page).
function buildRevealUi(doc, t) {
  const button = (cls, text, data, title = '') => el('button', { type: 'button', class: ['btn', 'btn-small', cls], text, title, dataset: data });
  const video = el('video', { class: 'arena-reveal-video', controls: true, autoplay: true, muted: true, hidden: true, attrs: { playsinline: true } });
  const status = el('div', { class: 'arena-reveal-status', role: 'status', text: t('arena.reveal_rendering_short', 'rendering…') });
  const bar = el('progress', { class: 'arena-reveal-progress', max: 1, value: 0, hidden: true });
  const offer = el('div', { class: 'arena-reveal-offer' });
  const formats = FORMAT_BUTTONS.map((f) => el('button', { type: 'button', class: 'arena-reveal-format', dataset: { format: f.format } }, [
    el('b', { text: t(f.labelKey, f.label) }), el('small', { text: t(f.subKey, f.sub) }),
  ]));
  const styles = STYLE_BUTTONS.map((s) => button('arena-reveal-style', t(s.labelKey, s.label), { template: s.template }, t(s.hintKey, s.hint)));
  const download = button('arena-reveal-download', t('arena.reveal_download', '⬇ Download MP4'), { action: 'download' });
  const share = button('arena-reveal-share', t('arena.reveal_share', '↗ Share'), { action: 'share' });
  const save = button('arena-reveal-save', t('arena.reveal_save', '📂 Save + Show in folder'), { action: 'save' });
  const again = button('arena-reveal-rerender', t('arena.reveal_rerender', '↻ Re-render'), { action: 'rerender' });
  const platforms = PLATFORMS.map((p) => button('arena-reveal-platform', t(`arena.platform_${p.key}`, p.label), { platform: p.key }));
  const caption = el('textarea', { class: 'arena-reveal-caption', rows: 5, hidden: true, attrs: { readonly: true } });
  const closeBtn = el('button', { type: 'button', class: 'icon-btn arena-reveal-close', text: '×', title: t('common.close', 'Close') });
  const card = el('div', { class: 'arena-reveal-card', role: 'dialog', 'aria-modal': 'true' }, [
    el('div', { class: 'arena-reveal-head' }, [el('h2', { text: t('arena.viral_reveal', '💀 Viral Reveal') }), closeBtn]),
    video, status, bar, offer,
    el('div', { class: 'arena-reveal-label', text: t('arena.reveal_aspect', 'Aspect ratio') }), el('div', { class: 'arena-reveal-formats' }, formats),
    el('div', { class: 'arena-reveal-label', text: t('arena.reveal_style', 'Style') }), el('div', { class: 'arena-reveal-styles' }, styles),
    el('div', { class: 'arena-reveal-actions' }, [download, share, save, again]),
    el('div', { class: 'arena-reveal-platforms' }, platforms),
    caption,
    el('p', { class: 'arena-reveal-hint', text: t('arena.reveal_hint', 'Pick a format + style, download MP4, or tap a platform button to copy a caption and jump straight to the upload page.') }),
  ]);
  const root = el('div', { id: 'arena-reveal-modal', class: 'arena-reveal-modal' }, [el('div', { class: 'arena-reveal-backdrop' }), card]);
  return {
    root, backdrop: root.querySelector('.arena-reveal-backdrop'), closeBtn, video, status, bar, offer, formats, styles, platforms, caption,
    actions: [download, share, save, again],
  };
}


// deps: { doc, win, t, toast, apiFetch, arenaState, runView, download(blob, name),
//   revealPath(path), later, openUrl(url), resourceUrl(url), loadModule(),
//   shareSettings() -> { site, channel, uploads } (read at each use) }
export function createRevealDialog(deps) {
  const { doc, win, t, toast, apiFetch, arenaState, runView, download, revealPath, later = setTimeout } = deps;
  const shareSettings = deps.shareSettings || (() => SHARING_DEFAULTS);
  const resourceUrl = deps.resourceUrl || ((u) => u);
  const loadModule = deps.loadModule || (() => import('./reveal-video.js'));
  const openUrl = deps.openUrl || ((url) => win.open(url, '_blank', 'noopener'));
  let ui = null;
  let state = null;

  const id = () => safeId(arenaState.sessionId);
  const mp4Name = () => `quenkarena-${id()}-${state.format}.mp4`;

  function close() {
    if (!ui) return;
    if (state && state.objectUrl) win.URL.revokeObjectURL(state.objectUrl);
    ui.video.pause();
    ui.video.removeAttribute('src');
    ui.root.remove();
    ui = null;
    state = null;
  }

  function setActions(enabled) {
    for (const b of ui.actions) b.disabled = !enabled;
  }

  function build() {
    const ui = buildRevealUi(doc, t);
    ui.backdrop.addEventListener('click', close);
    ui.closeBtn.addEventListener('click', close);
    for (const f of ui.formats) f.addEventListener('click', () => render(f.dataset.format));
    for (const b of ui.styles) b.addEventListener('click', () => { state.template = b.dataset.template; render(state.format); });
    const [download, share, save, again] = ui.actions;
    download.addEventListener('click', () => act(download, downloadMp4));
    share.addEventListener('click', () => act(share, shareMp4));
    save.addEventListener('click', () => act(save, saveMp4));
    again.addEventListener('click', () => render(state.format));
    for (const p of ui.platforms) p.addEventListener('click', () => platform(p));
    doc.body.appendChild(ui.root);
    return ui;
  }

  async function render(format) {
    if (!ui) return;
    const turn = {};
    state.turn = turn;
    state.format = format;
    state.recording = null;
    state.mp4 = null;
    ui.offer.replaceChildren();
    ui.status.textContent = t('arena.reveal_rendering', '🎬 rendering {format} video…', { format });
    ui.video.hidden = true;
    setActions(false);
    for (const f of ui.formats) f.classList.toggle('active', f.dataset.format === format);
    for (const s of ui.styles) s.classList.toggle('active', s.dataset.template === state.template);
    try {
      const mod = await loadModule();
      const made = await mod.renderArenaReveal(revealInput(runView(), state, shareSettings()), {
        win, fetch: (u) => apiFetch(u),
        postManifest: (m) => apiFetch(`/api/arena/${encodeURIComponent(arenaState.sessionId)}/reveal-manifest`, {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(m),
        }),
        onProgress: (s, total) => {
          if (state && state.turn === turn) ui.status.textContent = t('arena.reveal_rendering_at', '🎬 rendering {format} video… {at}s / {total}s', { format, at: s.toFixed(1), total: total.toFixed(1) });
        },
      });
      if (!state || state.turn !== turn) return;
      if (state.objectUrl) win.URL.revokeObjectURL(state.objectUrl);
      state.recording = made;
      if (made.type === 'image/jpeg') {
        // Frames, not a video: the preview is the MP4 made of them.
        const mp4 = await ensureMp4();
        if (!state || state.turn !== turn) return;
        ui.video.src = resourceUrl(mp4.url);
      } else {
        state.objectUrl = win.URL.createObjectURL(made.blob);
        ui.video.src = state.objectUrl;
      }
      ui.video.hidden = false;
      ui.status.textContent = t('arena.reveal_ready', '✓ {format} · {total}s', { format, total: made.total.toFixed(1) });
      setActions(true);
    } catch (err) {
      if (!state || state.turn !== turn) return;
      ui.status.textContent = t('arena.reveal_render_failed', '❌ render failed: {message}', { message: err.message });
      ui.actions[3].disabled = false;
    }
  }

  // The MP4 of the current rendering, made once.
  async function ensureMp4() {
    if (state.mp4) return state.mp4;
    const { recording, format } = state;
    if (!recording) throw new Error(t('arena.reveal_not_rendered', 'Video not rendered yet'));
    const base = `/api/arena/${encodeURIComponent(arenaState.sessionId)}`;
    ui.status.textContent = t('arena.reveal_transcoding', '🎞 transcoding to MP4…');
    ui.bar.hidden = false;
    ui.bar.value = 0;
    try {
      const r = await transcode({ win, apiFetch, base, format, recording, onShare: (v) => { if (ui) ui.bar.value = v; } });
      if (!r || !r.ok) {
        offerRecording();
        const message = (r && r.error) || t('arena.mp4_failed_default', 'mp4 transcode failed');
        throw new Error(r && r.hint ? `${message} (${r.hint})` : message);
      }
      if (state && state.recording === recording) state.mp4 = { url: r.url, path: r.path };
      if (ui) ui.status.textContent = t('arena.reveal_mp4_ready', '✓ MP4 ready');
      return { url: r.url, path: r.path };
    } catch (err) {
      if (ui) ui.status.textContent = err.message;
      throw err;
    } finally {
      if (ui) ui.bar.hidden = true;
    }
  }

  const offerRecording = () => offerSaving(ui, state, { t, download, name: (ext) => `quenkarena-${id()}-${state.format}.${ext}` });

  const mp4Blob = (mp4) => fetchBlob(apiFetch, mp4.url, t('arena.fetch_failed', 'fetch failed'));

  // Runs one action: its button disabled with a working label, then the
  // outcome's label, back after a while.
  async function act(button, fn) {
    const label = button.textContent;
    button.disabled = true;
    let back = BACK_MS;
    try {
      const out = await fn(button);
      if (out === 'cancelled') back = 0;
    } catch { /* the action said what failed */ }
    later(() => { button.textContent = label; button.disabled = !(state && state.recording); }, back);
  }

  async function downloadMp4(button) {
    button.textContent = t('arena.reveal_transcoding_short', 'transcoding…');
    try {
      const mp4 = await ensureMp4();
      download(await mp4Blob(mp4), mp4Name());
      button.textContent = t('arena.reveal_downloaded', '✓ downloaded');
    } catch (err) {
      button.textContent = t('arena.reveal_mp4_failed', 'mp4 failed');
      toast(t('arena.mp4_failed', 'MP4 transcode failed: {message}', { message: err.message }));
      throw err;
    }
  }

  async function shareMp4(button) {
    button.textContent = t('arena.reveal_preparing', 'preparing…');
    try {
      const mp4 = await ensureMp4();
      const file = new win.File([await mp4Blob(mp4)], mp4Name(), { type: 'video/mp4' });
      const how = await shareOrCopy(win, file, { title: t('arena.share_title', 'QuenkArena battle'), text: shareText(runView()) }, new URL(resourceUrl(mp4.url), win.location.href).href);
      if (how === 'cancelled') return how;
      if (how === 'shared') button.textContent = t('arena.reveal_shared', '✓ shared');
      else {
        button.textContent = t('arena.reveal_url_copied', '✓ url copied');
        toast(t('arena.share_unavailable', 'Share sheet unavailable — URL copied to clipboard'));
      }
      return undefined;
    } catch (err) {
      button.textContent = t('arena.reveal_share_failed', 'share failed');
      toast(t('arena.share_failed', 'Share failed: {message}', { message: err.message }));
      throw err;
    }
  }

  async function saveMp4(button) {
    button.textContent = t('arena.reveal_saving', 'saving…');
    try {
      const mp4 = await ensureMp4();
      if (!mp4.path) throw new Error(t('arena.reveal_save_failed', 'save failed'));
      await revealPath(mp4.path);
      button.textContent = t('arena.reveal_saved', '✓ saved');
    } catch (err) {
      button.textContent = t('arena.reveal_save_failed', 'save failed');
      toast(t('arena.save_failed', 'Save failed: {message}', { message: err.message }));
      throw err;
    }
  }

  // A platform: the caption is copied first, while the click still counts
  // as the user's (a copy after the slow MP4 step is refused by browsers);
  // a refused copy is said, and the caption shown to copy by hand.
  async function platform(button) {
    const p = PLATFORMS.find((x) => x.key === button.dataset.platform);
    if (!state || !state.recording) { toast(t('arena.reveal_not_rendered', 'Video not rendered yet')); return; }
    const label = button.textContent;
    button.disabled = true;
    button.textContent = '…';
    const settings = shareSettings();
    const caption = buildShareCaption(runView(), p.hashtags, p.key, settings);
    let copied = false;
    try { await win.navigator.clipboard.writeText(caption); copied = true; } catch { copied = false; }
    ui.caption.value = caption;
    ui.caption.hidden = copied;
    try {
      const mp4 = await ensureMp4();
      if (mp4.path) await revealPath(mp4.path);
      await openUrl(settings.uploads[p.key]);
      button.textContent = copied ? t('arena.reveal_caption_copied', '✓ caption copied') : t('arena.reveal_caption_not_copied', 'caption not copied');
      toast(copied
        ? t('arena.platform_done', 'Caption copied · MP4 revealed · {platform} opened', { platform: p.name })
        : t('arena.platform_done_nocopy', 'Caption not copied (shown below) · MP4 revealed · {platform} opened', { platform: p.name }));
    } catch (err) {
      button.textContent = t('arena.failed', 'failed');
      toast(t('arena.platform_failed', 'Platform share failed: {message}', { message: err.message }));
    }
    later(() => { if (button.isConnected) { button.textContent = label; button.disabled = false; } }, PLATFORM_BACK_MS);
  }

  function open(format = 'portrait') {
    close();
    state = { format: 'portrait', template: 'trailer', recording: null, mp4: null, objectUrl: null, turn: null };
    ui = build();
    const known = FORMAT_BUTTONS.some((f) => f.format === format);
    render(known ? format : 'portrait');
  }

  return { open, close, isOpen: () => Boolean(ui) };
}
