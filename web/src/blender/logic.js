// The 3D panel's rules without a page: the status dot, the scene label,
// the status poll's period, when the panel opens by itself, and the
// panel's width while dragged.

export const AUTO_OPEN_KEY = 'quenk-blender-autopen';
export const USER_CLOSED_KEY = 'quenk-blender-user-closed';
export const FRAME_SRC = '/api/blender/bl';
export const FRAME_ALLOW = 'clipboard-read; clipboard-write; fullscreen';
export const VISIBILITY = 'quenk-blender-visibility';
export const REMOVE_FRAME_AFTER_MS = 30_000;
export const LABEL_BACK_AFTER_MS = 5_000;
export const ENSURE_LIMIT_MS = 20_000;
export const STATUS_LIMIT_MS = 5_000;

// state -> [colour, title key, English title]
export const DOT = Object.freeze({
  up: ['#22d3a4', 'blender.dot_up', 'Blender engine running'],
  busy: ['#e0a33e', 'blender.dot_busy', 'working…'],
  starting: ['#e0a33e', 'blender.dot_starting', 'starting…'],
  down: ['#555', 'blender.dot_down', 'idle — starts on first use'],
});

// The dot's state after a status reply (null: the request failed).
export function dotState(status) {
  if (!status || !status.running) return 'down';
  return status.busy ? 'busy' : 'up';
}

// The scene label for a status, or null when it stays as it is (a label
// ending with "…" tells of work in progress).
export function sceneLabel(status, currentLabel, t = (k, en, v) => en.replace(/\{(\w+)\}/g, (_, n) => v[n])) {
  if (String(currentLabel || '').endsWith('…')) return null;
  const s = status || {};
  if (!s.running || !s.backend) {
    if (s.addonAvailable) return t('blender.addon_ready', 'blender-mcp ready', {});
    return t('blender.no_scene', 'no scene', {});
  }
  let kind;
  if (s.backend === 'addon') kind = 'Blender · blender-mcp';
  else if (s.mode === 'gui') kind = t('blender.kind_window', 'Blender window', {});
  else kind = t('blender.kind_headless', 'headless Blender', {});
  const file = s.file ? ` · ${String(s.file).split('/').pop()}` : '';
  return `${t('blender.objects', '{n} obj', { n: s.objects || 0 })} · ${kind}${file}`;
}

// The status poll's period.
export function pollPeriod({ open, dot, lite }) {
  if (lite) {
    if (open) return 3000;
    return dot === 'up' || dot === 'busy' ? 6000 : 30000;
  }
  return open || dot !== 'down' ? 3000 : 15000;
}

// Whether a status makes the panel open by itself: the scene's revision
// changed since the last poll (not the first), an agent changed it last,
// auto-open is on, the panel is closed and the user has not closed it.
export function shouldAutoOpen({ prevRev, status, open, storage }) {
  if (prevRev === undefined || !status || status.modelRev === undefined) return false;
  if (status.modelRev === prevRev || status.lastActor !== 'agent') return false;
  if (open) return false;
  if (storage.getItem(AUTO_OPEN_KEY) === '0') return false;
  return storage.getItem(USER_CLOSED_KEY) !== '1';
}
