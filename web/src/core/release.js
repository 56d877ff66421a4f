// Release-feed check: compares the sidecar's version with the newest
// published one and offers the download in a small banner. Runs 8 s after
// load and then as the power job "version-check".
import { el } from './dom.js';
import { translateOr as tr } from './i18n.js';
import { RELEASE_FEED_URL, RELEASE_URL_PREFIX, PRODUCT_SITE_URL } from './config.js';
import { powerInterval } from './power.js';

export const DISMISS_KEY = 'quenk-update-dismissed-version';
export const BANNER_ID = 'quenk-update-banner';
const VERSION_RE = /^v?\d+\.\d+\.\d+$/;

// 1, -1 or 0. One leading "v" is dropped; missing or invalid parts count 0.
export function semverCmp(a, b) {
  const parts = (v) => String(v ?? '').replace(/^v/, '').split('.').map((p) => {
    const n = parseInt(p, 10);
    return Number.isFinite(n) ? n : 0;
  });
  const pa = parts(a);
  const pb = parts(b);
  for (let i = 0; i < 3; i += 1) {
    const x = pa[i] || 0;
    const y = pb[i] || 0;
    if (x > y) return 1;
    if (x < y) return -1;
  }
  return 0;
}

// Reads a feed reply: null unless 2xx JSON with a three-part version.
export function parseFeed(status, data) {
  if (!(status >= 200 && status < 300) || !data || typeof data !== 'object') return null;
  const version = typeof data.version === 'string' ? data.version.trim() : '';
  if (!VERSION_RE.test(version)) return null;
  const url = typeof data.url === 'string' && data.url.startsWith(RELEASE_URL_PREFIX) ? data.url : PRODUCT_SITE_URL;
  return { tag: version.replace(/^v/, ''), url, notes: typeof data.notes === 'string' ? data.notes : '' };
}

async function getJson(url) {
  try {
    const res = await fetch(url, { cache: 'no-store' });
    let data = null;
    try { data = await res.json(); } catch { data = null; }
    return { status: res.status, data };
  } catch {
    return { status: 0, data: null };
  }
}

function readDismissed() {
  try { return localStorage.getItem(DISMISS_KEY); } catch { return null; }
}

export function showReleaseBanner({ tag, url, current }) {
  const link = el('a', {
    class: 'qub-link',
    href: url,
    target: '_blank',
    rel: 'noopener noreferrer',
    text: tr('toast.release_download', 'Download'),
  });
  const close = el('button', {
    class: 'qub-close',
    type: 'button',
    title: tr('toast.release_dismiss', 'Dismiss'),
    'aria-label': tr('toast.release_dismiss', 'Dismiss'),
    text: '×',
  });
  const banner = el('div', { id: BANNER_ID, class: 'update-banner release-banner', role: 'status' }, [
    el('i', { class: 'icon-arrow-up-circle qub-icon', 'aria-hidden': 'true' }),
    el('span', { class: 'qub-text' }, [
      el('b', { text: `Quenkdesk ${tag}` }),
      tr('toast.release_available', ' is available '),
      el('span', { class: 'qub-dim', text: tr('toast.release_current', '(you have {version})', { version: current }) }),
    ]),
    link,
    close,
  ]);
  close.addEventListener('click', () => {
    try { localStorage.setItem(DISMISS_KEY, tag); } catch { /* storage may be unavailable */ }
    banner.remove();
  });
  document.body.appendChild(banner);
  return banner;
}

// Whether the machine says it has no network (then no check is made: it
// could only fail, and a failed fetch is reported on the console).
export const offline = () => typeof navigator !== 'undefined' && navigator.onLine === false;

export async function checkOnce() {
  if (offline()) return false;
  const [hello, feed] = await Promise.all([getJson('/api/sidecar/hello'), getJson(RELEASE_FEED_URL)]);
  const current = hello.data && typeof hello.data.version === 'string' ? hello.data.version : null;
  const latest = parseFeed(feed.status, feed.data);
  if (!current || !latest) return false;
  if (semverCmp(latest.tag, current) <= 0) return false;
  if (document.getElementById(BANNER_ID)) return false;
  if (readDismissed() === latest.tag) return false;
  showReleaseBanner({ tag: latest.tag, url: latest.url, current });
  return true;
}

let attached = false;

export function attachReleaseFeed() {
  if (attached) return;
  attached = true;
  const run = () => { checkOnce().catch(() => {}); };
  const start = () => setTimeout(run, 8000);
  if (document.readyState === 'complete') start();
  else window.addEventListener('load', start, { once: true });
  powerInterval(run, 21600000, { name: 'version-check', lite: 21600000, idle: 64800000 });
}
