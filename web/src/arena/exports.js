// Taking a judged arena run out of the application: the written summary
// (the sidecar runs the contestants' tests), the Markdown report, a PNG of
// a contestant's artifact, the social picture and video, and the reveal
// dialog. The results card gets its buttons from decorate().
//
//   const exportsApi = createExports(deps)
//   exportsApi.decorate(board)          the results card's buttons
//   exportsApi.exportArtifactScreenshot(letter), exportSocialImage(), exportSocialVideo(),
//   exportsApi.generateSummary(button), exportMarkdown(), openViralReveal(format)
import { el } from '../core/dom.js';
import { SOCIAL_SIZE, socialTotal, drawSocialFrame } from './social.js';
import { artifactOf, artifactKind, safeId } from './share.js';
import { createRevealDialog } from './reveal-dialog.js';
import { brandPictures, loadedBrandPictures } from './brand.js';
import { createSocialVideo, VIDEO_TYPES, pickVideoType } from './social-video.js';

export { VIDEO_TYPES, pickVideoType };

const RELEASE_MS = 1500;
const SUMMARY_RESET_MS = 3500;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// The size an html artifact is captured at.
export function captureSize({ scrollWidth, scrollHeight, frameWidth, frameHeight }) {
  const w = scrollWidth || frameWidth || 390;
  const h = scrollHeight || frameHeight || 844;
  return { width: clamp(w, 320, 1600), height: clamp(h, 480, 2200) };
}

// The file name of an artifact's picture: "<name without extension | artifact-L>-L.png".
export function screenshotName(art, letter) {
  const base = String((art && (art.name || art.url.split(/[?#]/)[0].split('/').pop())) || '').replace(/\.[^.]*$/, '');
  const clean = base.replace(/[^\w.-]+/g, '_').replace(/^[._]+/, '').slice(0, 80);
  return `${clean || `artifact-${letter}`}-${letter}.png`;
}

// A document's markup with every script gone, as XHTML for an SVG picture.
export function cleanMarkup(doc) {
  const root = doc.documentElement.cloneNode(true);
  for (const s of root.querySelectorAll('script')) s.remove();
  for (const node of [root, ...root.querySelectorAll('*')]) {
    for (const a of [...node.attributes]) if (/^on/i.test(a.name)) node.removeAttribute(a.name);
  }
  if (!root.getAttribute('xmlns')) root.setAttribute('xmlns', 'http://www.w3.org/1999/xhtml');
  return new XMLSerializer().serializeToString(root);
}

export const svgWrap = (markup, width, height) => `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}"><foreignObject x="0" y="0" width="100%" height="100%">${markup}</foreignObject></svg>`;

// ---- an artifact's picture ----------------------------------------------------------


function loadImage(win, src) {
  return new Promise((resolve, reject) => {
    const img = new win.Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('image-load-failed'));
    img.src = src;
  });
}

// The artifact's document: the live preview frame's when it can be read,
// else the artifact fetched and parsed (its scripts never run).
async function artifactDocument({ doc, win, apiFetch }, c, art) {
  const frame = doc.querySelector(`.arena-tile[data-letter="${c.letter}"] iframe`);
  let live = null;
  try { live = frame && frame.contentDocument; } catch { live = null; }
  if (live && live.documentElement && live.body && live.body.childNodes.length) {
    return { doc: live, size: captureSize({ scrollWidth: live.documentElement.scrollWidth, scrollHeight: live.documentElement.scrollHeight, frameWidth: frame.clientWidth, frameHeight: frame.clientHeight }) };
  }
  const res = await apiFetch(art.url).catch(() => null);
  if (!res || !res.ok) throw new Error(frame ? 'iframe-not-ready' : 'empty-document');
  const parsed = new win.DOMParser().parseFromString(await res.text(), 'text/html');
  if (!parsed.body || !parsed.body.childNodes.length) throw new Error('empty-document');
  return { doc: parsed, size: captureSize({ frameWidth: frame && frame.clientWidth, frameHeight: frame && frame.clientHeight }) };
}

export async function artifactPicture(env, c, art) {
  const { win } = env;
  const kind = artifactKind(art);
  if (kind === 'html') {
    const { doc: d, size } = await artifactDocument(env, c, art);
    const svg = svgWrap(cleanMarkup(d), size.width, size.height);
    const img = await loadImage(win, `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`);
    return { img, ...size };
  }
  if (kind === 'svg' || kind === 'image') {
    const img = await loadImage(win, env.resourceUrl ? env.resourceUrl(art.url) : art.url);
    return { img, width: img.naturalWidth || 1080, height: img.naturalHeight || 1080 };
  }
  return null;
}

export function createExports(deps) {
  const { doc, win, t, toast, apiFetch, arenaState, font = () => 'monospace', later = setTimeout } = deps;
  const id = () => safeId(arenaState.sessionId);
  const runView = () => ({
    id: arenaState.sessionId, contestants: arenaState.contestants, prompt: arenaState.prompt, startedAt: arenaState.startedAt,
    workspaceSource: arenaState.workspaceSource, blind: arenaState.reveal === 'blind',
  });

  function download(blob, name) {
    const href = win.URL.createObjectURL(blob);
    const a = doc.createElement('a');
    a.href = href;
    a.download = name;
    a.hidden = true;
    doc.body.appendChild(a);
    a.click();
    a.remove();
    later(() => win.URL.revokeObjectURL(href), RELEASE_MS);
  }

  const postJson = (path, body) => apiFetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  const revealPath = (p) => postJson('/api/open-in-finder', { path: p }).catch(() => {});
  const toBlob = (canvas, type = 'image/png', quality = undefined) => new Promise((resolve, reject) => {
    try { canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('encoding failed'))), type, quality); } catch (err) { reject(err); }
  });

  // ---- summary and Markdown ----------------------------------------------------

  async function generateSummary(button) {
    const label = button.textContent;
    button.textContent = t('arena.summary_running', '📄 running tests…');
    button.disabled = true;
    const num = (v) => (Number.isFinite(v) ? v : 0);
    try {
      const res = await postJson(`/api/arena/${encodeURIComponent(arenaState.sessionId)}/finalize`, {
        prompt: arenaState.prompt, startedAt: arenaState.startedAt, doneAt: Date.now(), runTests: true,
        contestants: arenaState.contestants.map((c) => ({
          letter: c.letter, vendor: c.vendor, model: c.model, effort: c.effort, score: c.score, winner: Boolean(c.winner),
          firstByteAt: c.firstByteAt ?? null, doneAt: c.doneAt ?? null, _tokens: num(c._tokens), _tokensIn: num(c._tokensIn),
          _tokensOut: num(c._tokensOut), _tokensCached: num(c._tokensCached), _tokensCacheRead: num(c._tokensCacheRead),
          _tokensCacheWrite: num(c._tokensCacheWrite), _tokensReasoning: num(c._tokensReasoning),
          _tokensSource: c._tokensSource ?? null, _cost: Number.isFinite(c._cost) ? c._cost : null,
        })),
      });
      let r = null;
      try { r = res ? await res.json() : null; } catch { r = null; }
      if (!r || !r.ok) throw new Error((r && r.error) || t('arena.finalize_failed', 'finalize failed'));
      revealPath(r.mdPath);
      button.textContent = t('arena.summary_written', '✓ summary written');
      toast(t('arena.summary_saved', 'Summary saved → {path}', { path: r.mdPath }));
    } catch (err) {
      button.textContent = t('arena.failed', 'failed');
      toast(t('arena.summary_failed', 'Summary failed: {message}', { message: err.message }));
    }
    later(() => { button.textContent = label; button.disabled = false; }, SUMMARY_RESET_MS);
  }

  async function exportMarkdown() {
    let res = null;
    try { res = await apiFetch(`/api/arena/${encodeURIComponent(arenaState.sessionId)}/export?format=md`); } catch { res = null; }
    if (!res || !res.ok) { toast(t('arena.export_offline', 'Sidecar offline — export unavailable')); return; }
    download(new win.Blob([await res.text()], { type: 'text/markdown' }), `${id()}.md`);
  }

  // ---- the social picture and video --------------------------------------------

  function socialCanvas() {
    const canvas = doc.createElement('canvas');
    canvas.width = SOCIAL_SIZE.width;
    canvas.height = SOCIAL_SIZE.height;
    return canvas;
  }
  // The arena's pictures: loading starts with the first export; a frame
  // drawn before they are in uses the emoji.
  const brand = () => brandPictures(win).catch(() => null);
  const drawFrame = (ctx, ms) => drawSocialFrame(ctx, ms, runView(), font(), loadedBrandPictures(win));

  async function exportSocialImage() {
    await brand();
    const canvas = socialCanvas();
    drawFrame(canvas.getContext('2d'), socialTotal(arenaState.contestants.length));
    try {
      download(await toBlob(canvas), `${id()}-${SOCIAL_SIZE.label}.png`);
      toast(t('arena.social_saved', 'Saved social image (9x16)'));
    } catch {
      toast(t('arena.image_failed', 'Image export failed'));
    }
  }

  const exportSocialVideo = createSocialVideo({
    win, t, toast, apiFetch, arenaState, socialCanvas, drawFrame, toBlob, download, brand, exportSocialImage, name: (ext) => `${id()}-${SOCIAL_SIZE.label}.${ext}`,
  });

  async function exportArtifactScreenshot(letter) {
    const c = arenaState.contestants.find((x) => x.letter === letter);
    const art = artifactOf(c);
    if (!art) { toast(t('arena.no_artifact_agent', 'No artifact available for this agent')); return; }
    let pic;
    try {
      pic = await artifactPicture({ doc, win, apiFetch, resourceUrl: deps.resourceUrl }, c, art);
    } catch {
      toast(t('arena.screenshot_failed_agent', 'Screenshot export failed for Agent {letter}', { letter }));
      return;
    }
    if (!pic) { toast(t('arena.screenshot_unavailable', 'Screenshot export unavailable for this artifact')); return; }
    const canvas = doc.createElement('canvas');
    canvas.width = pic.width;
    canvas.height = pic.height;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, pic.width, pic.height);
    let blob;
    try {
      ctx.drawImage(pic.img, 0, 0, pic.width, pic.height);
      // A tainted canvas throws here: no blank picture is reported as saved.
      blob = await toBlob(canvas);
    } catch {
      toast(t('arena.screenshot_failed', 'Screenshot export failed'));
      return;
    }
    download(blob, screenshotName(art, letter));
    toast(t('arena.screenshot_saved', 'Saved screenshot for Agent {letter}', { letter }));
  }

  // ---- the results card ---------------------------------------------------------

  const reveal = createRevealDialog({
    doc, win, t, toast, apiFetch, arenaState, runView, download, revealPath, later,
    openUrl: deps.openUrl, resourceUrl: deps.resourceUrl, shareSettings: deps.shareSettings,
  });

  function decorate(board) {
    const card = board.querySelector('.arena-sb-card');
    if (!card || card.querySelector('.arena-sb-exports')) return;
    brand();
    const button = (bid, text, run, title) => el('button', { id: bid, type: 'button', class: 'btn btn-small', text, title: title || '', on: { click: (e) => run(e.currentTarget) } });
    const row = el('div', { class: 'arena-sb-exports' }, [
      button('btn-arena-generate-summary', t('arena.generate_summary', '📄 Generate Summary'), generateSummary,
        t('arena.generate_summary_title', 'Run tests + collect git stats + write ~/.quenk/arena/<id>/summary.md')),
      button('btn-arena-export-md', t('arena.export_md', 'Export .md'), exportMarkdown),
      button('btn-arena-export-social', t('arena.export_social', 'Export social'), exportSocialImage),
      button('btn-arena-export-mp4', t('arena.export_mp4', 'Record MP4'), exportSocialVideo),
      button('btn-arena-viral-reveal', t('arena.viral_reveal', '💀 Viral Reveal'), () => reveal.open('portrait')),
    ]);
    const actions = card.querySelector('.arena-sb-actions');
    card.insertBefore(row, actions || null);
    for (const r of board.querySelectorAll('.arena-sb-row')) {
      const links = r.querySelector('.arena-sb-links');
      if (!links) continue;
      links.appendChild(el('button', { type: 'button', class: 'btn btn-small arena-sb-png', text: t('arena.png', 'PNG'), on: { click: () => exportArtifactScreenshot(r.dataset.letter) } }));
    }
  }

  return {
    decorate, generateSummary, exportMarkdown, exportSocialImage, exportSocialVideo, exportArtifactScreenshot,
    openViralReveal: (format) => reveal.open(format), drawSocialFrame: (ctx, ms) => drawFrame(ctx, ms),
  };
}
