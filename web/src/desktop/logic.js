// The remote desktop panel's rules without a page: phases and their
// colours, OS names, a box's screen address, the driver line, the card's
// message and the running count.

export const PHASES = Object.freeze({
  ready: ['#22d3a4', 'desktop.phase_ready', 'Running'],
  tools: ['#e0a33e', 'desktop.phase_tools', 'Connecting tools'],
  signing_in: ['#e0a33e', 'desktop.phase_signing_in', 'Signing in'],
  starting: ['#e0a33e', 'desktop.phase_starting', 'Starting'],
  installing: ['#e0a33e', 'desktop.phase_installing', 'Installing'],
  off: ['#555', 'desktop.phase_off', 'Off'],
  failed: ['#d0384b', 'desktop.phase_failed', 'Failed'],
});

const OS_NAMES = { windows: 'Windows', ubuntu: 'Ubuntu', mac: 'macOS', linux: 'Linux' };

export const REFRESH_GRID_MS = 3000;
export const REFRESH_SCREENS_MS = 900;
export const SCREEN_WIDTH = 640;

const en = (k, english, vars = {}) => english.replace(/\{(\w+)\}/g, (_, n) => (vars[n] ?? ''));

export function osName(os) {
  return OS_NAMES[os] || String(os ?? '');
}

// A box's phase: { phase, colour, text }. No state counts as starting.
export function phaseOf(state, t = en) {
  const s = state || { phase: 'starting' };
  const phase = s.phase || 'starting';
  const known = PHASES[phase];
  if (known) return { phase, colour: known[0], text: t(known[1], known[2]) };
  return { phase, colour: '#e0a33e', text: String(s.label || phase) };
}

// The screen's address on the service: the live session's frame, else the
// state's preview (640 px wide, fresh); else the console picture of a Mac
// box that is ready once the base is known; else null.
export function screenAddress({ box, state, session, base, now }) {
  const src = (session && session.frameUrl) || (state && state.preview) || null;
  if (src) {
    const url = new URL(src, base || 'http://service.invalid');
    url.searchParams.set('w', String(SCREEN_WIDTH));
    url.searchParams.set('_', String(now));
    return base || /^https?:/.test(src) ? url.href : `${url.pathname}${url.search}`;
  }
  if (box && box.os === 'mac' && state && state.phase === 'ready' && base) {
    return `${base}/api/console.png?os=mac&_=${now}`;
  }
  return null;
}

// The screen as the page loads it: through the sidecar.
export const pictureUrl = (address) => `/api/desktop/picture?url=${encodeURIComponent(address)}`;

export const isConsolePicture = (address) => /\/api\/console\.png\?/.test(String(address));

// The driver line of a live session: { name, rest } or null.
export function driverLine(session, t = en) {
  if (!session) return null;
  let name = session.agent;
  if (!name) name = session.driver === 'human' ? t('desktop.someone', 'Someone') : t('desktop.agent', 'Agent');
  const parts = [session.tool, session.detail].filter(Boolean);
  return { name: String(name), rest: parts.length ? ` · ${parts.join(' · ')}` : t('desktop.is_driving', ' is driving') };
}

// The card's message line.
export function cardMessage({ phase, address, loaded, state }, t = en) {
  if (phase === 'off') return t('desktop.off_message', 'Off — turn it on with ⏻');
  if (address && !loaded) return t('desktop.loading_screen', 'Loading the screen…');
  return (state && state.message) || t('desktop.waiting_screen', 'Waiting for the screen…');
}

// "<n> of <all> running": boxes whose phase is set and not off.
export function runningCount(boxes, states) {
  const n = boxes.filter((b) => { const s = states.get(b.id); return s && s.phase && s.phase !== 'off'; }).length;
  return { running: n, all: boxes.length };
}

export const AGENT_LABELS = Object.freeze({ claude: 'Claude', codex: 'Codex' });
