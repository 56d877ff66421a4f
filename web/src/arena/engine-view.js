// What a contestant's tile shows of the engine's work: the sub-line, the
// token/cost block, the metrics, the blind panel, the console tail, and the
// artifact pane with its views (preview, code, diff). Every text from an
// agent goes in as text; an agent's page is framed without same-origin.
import { el } from '../core/dom.js';
import { stripAnsi } from '../core/term-text.js';
import {
  subLine, tokenText, tokenTag, costText, timeMetric, tokensMetric, costMetric, blindStage, artifactKind, codeLanguage, lineDiff,
} from './engine-rules.js';

const CONSOLE_CHARS = 12000;
const STALL_COLOR = '#fb923c';
const TONES = { done: '#22c55e', stalled: '#f59e0b', '': '' };
// Scripts may run in an agent's page, never with the app's origin.
export const PREVIEW_SANDBOX = 'allow-scripts';

const q = (node, sel) => (node ? node.querySelector(sel) : null);
const setText = (node, text) => { if (node && node.textContent !== text) node.textContent = text; };

export function paintContestant(tile, c, { t, runStart, completedAt, now }) {
  if (!tile) return;
  const node = tile.node;
  const sub = q(node, '.arena-tile-sub');
  if (c._stalled) {
    setText(sub, `⚠ ${t('arena.stalled', 'stalled')} · ${c._stalled}`);
    if (sub) sub.style.color = STALL_COLOR;
  } else if (c._note) {
    setText(sub, c._note);
    if (sub) sub.style.color = '';
  } else {
    setText(sub, subLine(c, runStart, t));
    if (sub) sub.style.color = '';
  }
  const tokens = q(node, '.arena-tile-tokens');
  if (Number.isFinite(c._usagePercent) && !Number.isFinite(c._tokens)) {
    setText(tokens, `${c._usagePercent}% ${t('arena.credits', 'credits')} · ${c._usagePaygo === 'disabled' && !Number.isFinite(c._cost) ? 'paygo off' : costText(c._cost)}`);
  } else {
    setText(tokens, Number.isFinite(c._tokens) ? `${tokenText(c._tokens)}${tokenTag(c)} · ${costText(c._cost)}` : '');
  }
  const time = timeMetric(c, { runStart, completedAt, now });
  const tv = q(node, '.arena-m-time .v');
  setText(tv, time.text);
  if (tv) tv.style.color = TONES[time.tone];
  setText(q(node, '.arena-m-tokens .v'), tokensMetric(c));
  setText(q(node, '.arena-m-cost .v'), costMetric(c));
  node.classList.toggle('arena-stalled', Boolean(c._stalled));
  paintBlind(node, c, t);
}

function paintBlind(node, c, t) {
  const panel = q(node, '.arena-blind');
  if (!panel) return;
  const b = blindStage(c, t);
  setText(q(panel, '.arena-blind-stage'), b.stage);
  setText(q(panel, '.arena-blind-detail'), b.detail);
  setText(q(panel, '.arena-blind-status'), b.status);
  setText(q(panel, '.arena-blind-tokens'), b.tokens);
  const bar = q(panel, '.arena-blind-progress > span');
  if (bar) bar.style.width = `${b.percent.toFixed(1)}%`;
}

// The console view: the output's tail as plain text.
export function paintConsole(tile, c) {
  if (!tile || q(tile.node, '.arena-blind')) return;
  let pre = q(tile.body, '.arena-console');
  if (!pre) {
    pre = el('pre', { class: 'arena-console' });
    tile.body.replaceChildren(pre);
  }
  const text = stripAnsi(String(c._raw || '').slice(-CONSOLE_CHARS * 2)).slice(-CONSOLE_CHARS);
  if (pre.textContent !== text) {
    pre.textContent = text;
    pre.scrollTop = pre.scrollHeight;
  }
}

function folderHeader(a, { t, toast, postJson }) {
  const open = async () => {
    try {
      const r = await postJson('/api/open-in-editor', { path: a.folderPath });
      if (r && r.error) toast(t('arena.open_failed_reason', 'open failed: {error}', { error: r.error }));
      else if (r) toast(t('arena.opened_in', 'opened {path} in {editor}', { path: a.folderPath, editor: r.editor || 'code' }));
      else toast(t('arena.open_failed_plain', 'open failed'));
    } catch (err) {
      toast(t('arena.open_failed_reason', 'open failed: {error}', { error: err.message }));
    }
  };
  const entries = (a.tree && Array.isArray(a.tree.entries) ? a.tree.entries : []).map((e) => el('li', { text: `${e.dir ? '📁' : '📄'} ${e.name}` }));
  return el('div', { class: 'arena-artifact-folder' }, [
    el('div', { class: 'arena-artifact-path' }, [
      el('code', { text: a.folderPath }),
      el('button', { type: 'button', class: 'btn btn-small', text: t('arena.open_vscode', 'Open in VS Code'), on: { click: open } }),
    ]),
    el('ul', { class: 'arena-artifact-tree' }, entries),
  ]);
}

async function fetchText(url, fetchText_) {
  const text = await fetchText_(url);
  if (typeof text !== 'string') throw new Error('fetch failed');
  return text;
}

function previewNode(a, deps) {
  const kind = artifactKind(a);
  if (kind === 'html' || kind === 'svg') {
    return el('iframe', { class: 'arena-artifact-frame', src: a.url, title: a.name, attrs: { sandbox: PREVIEW_SANDBOX, referrerpolicy: 'no-referrer' } });
  }
  if (kind === 'image') return el('img', { class: 'arena-artifact-img', src: a.url, alt: a.name });
  if (kind === 'md') {
    const box = el('div', { class: 'arena-artifact-md', text: deps.t('arena.loading', 'loading…') });
    fetchText(a.url, deps.fetchText).then((text) => {
      box.innerHTML = deps.renderMarkdown(text); // the renderer escapes every text
    }).catch(() => { /* stays at loading… */ });
    return box;
  }
  return el('a', { href: a.url, target: '_blank', rel: 'noopener noreferrer', text: `${a.name} (${a.size}B)` });
}

function codeNode(a, deps) {
  const box = el('div', { class: 'arena-artifact-code' }, [el('div', { text: deps.t('arena.loading', 'loading…') })]);
  fetchText(a.url, deps.fetchText).then((text) => {
    box.replaceChildren(
      el('div', { class: 'arena-code-head', text: deps.t('arena.code_head', '{name} · {chars} chars · {lang}', { name: a.name, chars: text.length.toLocaleString('en-US'), lang: codeLanguage(a.name) }) }),
      el('pre', { class: 'arena-code', text }),
    );
  }).catch((err) => {
    box.replaceChildren(el('div', { class: 'arena-code-error', text: deps.t('arena.failed_to_load', 'failed to load: {message}', { message: err.message }) }));
  });
  return box;
}

function diffNode(c, deps) {
  const others = deps.contestants().filter((o) => o !== c && o.artifact);
  if (!others.length) return el('div', { class: 'arena-diff-none', text: deps.t('arena.diff_none', 'no other contestant has delivered yet — diff appears when a second artifact lands') });
  const box = el('div', { class: 'arena-diff' }, [el('div', { text: deps.t('arena.diff_computing', 'computing diff…') })]);
  Promise.all([c, ...others].map((x) => fetchText(x.artifact.url, deps.fetchText))).then(([mine, ...theirs]) => {
    box.replaceChildren(...others.map((o, i) => {
      const d = lineDiff(mine, theirs[i]);
      const body = d.skipped ? [el('div', { class: 'd-skip', text: d.skipped })] : d.rows.map((r) => el('div', { class: r.cls, text: r.text }));
      return el('div', { class: 'arena-diff-block' }, [
        el('div', { class: 'arena-diff-head', text: deps.t('arena.diff_head', '{a} vs {b} · {name}', { a: c.letter, b: o.letter, name: deps.nameOf(o) }) }), el('pre', { class: 'arena-diff-body' }, body),
      ]);
    }));
  }).catch((err) => {
    box.replaceChildren(el('div', { class: 'arena-code-error', text: deps.t('arena.failed_to_load', 'failed to load: {message}', { message: err.message }) }));
  });
  return box;
}

// Fills the tile's artifact pane for a view: preview | code | diff.
export function renderArtifactPane(tile, c, view, deps) {
  const a = c.artifact;
  const pane = q(tile.node, '.arena-artifact-pane');
  if (!pane || !a) return;
  const toolbar = el('div', { class: 'arena-artifact-bar' }, [
    el('span', { class: 'arena-artifact-name', text: a.name }),
    el('span', { class: 'arena-artifact-size', text: `${Number(a.size || 0).toLocaleString('en-US')} B` }),
    el('button', { type: 'button', class: 'btn btn-small arena-artifact-open', text: deps.t('arena.open_arrow', 'Open ↗'), on: { click: () => deps.openPreview(a) } }),
  ]);
  const body = view === 'code' ? codeNode(a, deps) : view === 'diff' ? diffNode(c, deps) : previewNode(a, deps);
  pane.replaceChildren(...(a.folderPath ? [folderHeader(a, deps)] : []), toolbar, el('div', { class: 'arena-artifact-view', dataset: { view } }, [body]));
  pane.classList.add('has-artifact');
}
