// The room's video analysis: a dialog (#swarm-video-dialog) that asks the
// sidecar to have a public video described by Google's model and keeps the
// result as agent-ready context in the room.
import { el, replaceChildren } from '../core/dom.js';
import { vendorsInOrder } from '../core/vendors.js';

const DEFAULT_PROMPT = 'Create agent-ready context with timestamps, visual observations, and tasks.';
const MODEL = 'gemini-3-flash-preview';
const FOCUS_MS = 30;

// deps: { root (the dialog element), apiFetch, toast, t(key, english, vars), roomId(), leadVendor(),
//         openRoom(), refreshHistory(), openSettings() }
export function createVideoAnalysis(deps) {
  const { root, apiFetch, toast, t } = deps;
  let ui = null;
  let busy = false;

  const getJson = async (path, init) => {
    const r = await apiFetch(path, init);
    if (!r) throw new Error(t('rooms.video_no_sidecar', 'the sidecar is not reachable'));
    return r.json();
  };

  function build() {
    const url = el('input', {
      class: 'swarm-video-url', type: 'url', placeholder: t('rooms.video_url_placeholder', 'YouTube or public video URL'),
      on: { keydown: (e) => { if (e.key === 'Enter' && !e.isComposing) { e.preventDefault(); analyze(); } } },
    });
    const prompt = el('textarea', { class: 'swarm-video-prompt', rows: 3 });
    prompt.value = t('rooms.video_default_prompt', DEFAULT_PROMPT);
    const target = el('select', { class: 'swarm-video-target' }, [
      el('option', { value: '', text: t('rooms.video_room_only', 'Room only') }),
      ...vendorsInOrder('videoTargets', null, { only: true }).map((v) => el('option', { value: v.key, text: v.label })),
    ]);
    const go = el('button', { class: 'btn btn-primary swarm-video-go', type: 'button', text: t('rooms.video_analyze', 'Analyze'), on: { click: () => analyze() } });
    const close = () => setOpen(false);
    const card = el('div', { class: 'swarm-video-card' }, [
      el('div', { class: 'swarm-video-head' }, [
        el('strong', { text: t('rooms.video_title', 'Analyze YouTube / Video') }),
        el('button', { class: 'icon-btn swarm-video-close', type: 'button', 'aria-label': t('common.close', 'Close'), text: '×', on: { click: close } }),
      ]),
      url,
      el('label', { class: 'swarm-video-label', text: t('rooms.video_extract', 'What should agents extract?') }),
      prompt,
      el('label', { class: 'swarm-video-label', text: t('rooms.video_send_to', 'Send context to') }),
      target,
      el('div', { class: 'swarm-video-buttons' }, [
        el('button', { class: 'btn swarm-video-cancel', type: 'button', text: t('common.cancel', 'Cancel'), on: { click: close } }),
        go,
      ]),
    ]);
    replaceChildren(root, [card]);
    root.addEventListener('pointerdown', (e) => { if (e.target === root) close(); });
    root.addEventListener('keydown', (e) => { if (e.key === 'Escape') { e.stopPropagation(); close(); } });
    return { url, prompt, target, go };
  }

  function setOpen(on) {
    root.classList.toggle('open', on);
    if (!on) return;
    if (!ui) ui = build();
    const lead = deps.leadVendor();
    ui.target.value = lead && [...ui.target.options].some((o) => o.value === lead) ? lead : '';
    setTimeout(() => ui.url.focus(), FOCUS_MS);
  }

  async function hasKey() {
    try {
      const s = await getJson('/api/video/status');
      if (!s || !s.ok) { toast(t('rooms.video_status_failed', 'Could not check Google AI key status')); return true; }
      return Boolean(s.has_key);
    } catch {
      toast(t('rooms.video_status_failed', 'Could not check Google AI key status'));
      return true;
    }
  }

  async function analyze() {
    if (busy || !ui) return;
    const url = ui.url.value.trim();
    if (!url) { toast(t('rooms.video_need_url', 'Paste a YouTube or public video URL first')); return; }
    if (!/^https?:\/\//i.test(url)) { toast(t('rooms.video_bad_url', 'Video URL must start with http:// or https://')); return; }
    if (!(await hasKey())) {
      toast(t('rooms.video_need_key', 'Add a Google AI API key in Settings first'));
      deps.openSettings();
      return;
    }
    busy = true;
    toast(t('rooms.video_working', 'Analyzing video with Google AI…'));
    ui.go.textContent = t('rooms.video_busy', 'Analyzing...');
    ui.go.disabled = true;
    try {
      const d = await getJson('/api/video/analyze', {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({
          url, prompt: ui.prompt.value, mode: 'agent-context', model: MODEL, roomId: deps.roomId(), target: ui.target.value || null, postToRoom: true,
        }),
      });
      if (!d || !d.ok) {
        toast((d && (d.message || d.error)) || t('rooms.video_failed', 'Video analysis failed'));
      } else {
        setOpen(false);
        ui.url.value = '';
        const name = d.artifact && d.artifact.name ? `: ${d.artifact.name}` : '';
        toast(`${t('rooms.video_saved', 'Video context saved')}${name}`);
        deps.refreshHistory();
      }
    } catch (err) {
      toast(t('rooms.video_failed_because', 'Video analysis failed: {message}', { message: err && err.message ? err.message : String(err) }));
    } finally {
      busy = false;
      ui.go.textContent = t('rooms.video_analyze', 'Analyze');
      ui.go.disabled = false;
    }
  }

  return {
    open() { deps.openRoom(); setOpen(true); },
    close: () => setOpen(false),
    isOpen: () => root.classList.contains('open'),
  };
}
