// Usage-spike banners: stacked over the terminal, newest first, at most 3.
// Each shows what the turn cost, "Why?" (the figures behind it), "Copy"
// (the record as JSON) and dismiss; low ones go by themselves after 30 s.
// Paths, models and harness strings from the record are shown as text.
import { el } from '../core/dom.js';
import { money, headline, spikeFields, ratioText, detailText } from './spike-format.js';
import { openOutside } from './handoff.js';

const STACK_ID = 'usage-spike-stack';
const MAX_SHOWN = 3;
const LOW_MS = 30000;
const FADE_MS = 200;
const INCIDENT_LOG = '~/.quenk/usage-incidents.jsonl';
const HELP = { claude: 'https://support.claude.com', codex: 'https://help.openai.com', gemini: 'https://support.google.com/gemini' };

// env: win, doc, fetch, toast, t, setTimeout.
export function createSpikeBanners(env) {
  const { doc, t } = env;
  const shownIds = new Set();

  function stack() {
    let s = doc.getElementById(STACK_ID);
    if (!s) {
      s = el('div', { id: STACK_ID, class: 'usage-spike-stack' });
      (doc.getElementById('terminal-container') || doc.body).appendChild(s);
    }
    return s;
  }

  function dismiss(bar) {
    if (!bar || bar.classList.contains('dismissing')) return;
    bar.classList.add('dismissing');
    env.setTimeout(() => bar.remove(), FADE_MS);
  }

  function whyBox(f, bar) {
    const line = (label, value, cls) => el('div', { class: 'spike-why-row' }, [el('span', { text: label }), el('b', { class: cls, text: value })]);
    const help = HELP[f.vendor] || HELP.claude;
    const box = el('div', { class: 'spike-why' }, [
      el('div', { class: 'spike-why-head', text: t('spike.why_title', 'Why this fired') }),
      line(t('spike.why_vendor', 'Vendor'), f.vendor),
      line(t('spike.why_model', 'Model'), f.model || '—'),
      line(t('spike.why_reason', 'Reason'), f.reason || '—'),
      line(t('spike.why_expected', 'Expected'), money(f.expected)),
      line(t('spike.why_actual', 'Actual (extra-usage)'), money(f.extra), 'spike-red'),
      line(t('spike.why_ratio', 'Ratio'), ratioText(f, t)),
      line(t('spike.why_tokens', 'Tokens'), t('spike.tokens_short', '{in} in / {out} out', { in: f.tokensIn, out: f.tokensOut })),
      f.harness.length ? el('div', { class: 'spike-why-foot', text: t('spike.why_harness', 'Harness strings in the workspace: {list}', { list: f.harness.join(', ') }) }) : null,
      el('div', { class: 'spike-why-foot' }, [
        el('span', { text: t('spike.why_logged', 'Logged to {file} · ', { file: INCIDENT_LOG }) }),
        el('a', { href: help, text: t('spike.why_help', 'vendor help centre'), on: { click: (e) => { e.preventDefault(); openOutside(env, help); } } }),
      ]),
    ]);
    const outside = (e) => {
      if (!box.contains(e.target)) { box.remove(); doc.removeEventListener('mousedown', outside, true); }
    };
    env.setTimeout(() => { if (box.isConnected) doc.addEventListener('mousedown', outside, true); }, 0);
    bar.appendChild(box);
    return box;
  }

  function show(record) {
    if (!record || typeof record !== 'object' || record.id == null || shownIds.has(record.id)) return null;
    shownIds.add(record.id);
    const f = spikeFields(record);
    const head = [el('span', { class: 'spike-icon', text: '⚠' }), el('b', { text: headline(record, t) })];
    if (f.extra > 0) head.push(el('span', { text: ` ${money(f.extra)} ${t('spike.for_turn', 'for this turn')}` }));
    const bar = el('div', { class: `usage-spike-bar severity-${f.severity}`, dataset: { id: record.id } });
    let why = null;
    bar.append(
      el('div', { class: 'spike-line' }, head),
      el('div', { class: 'spike-detail', text: detailText(f, t) }),
      el('div', { class: 'spike-actions' }, [
        el('button', { type: 'button', class: 'spike-why-btn', title: t('spike.why_btn_title', 'Show the math'), text: t('spike.btn_why', 'Why?'),
          on: { click: () => { if (why && why.isConnected) { why.remove(); why = null; } else why = whyBox(f, bar); } } }),
        el('button', { type: 'button', class: 'spike-copy', title: t('spike.copy_title', 'Copy as a complaint payload'), text: t('spike.btn_copy', 'Copy'),
          on: { click: () => copy(record) } }),
        el('button', { type: 'button', class: 'spike-dismiss', title: t('spike.btn_dismiss', 'Dismiss'), text: '✕', on: { click: () => dismiss(bar) } }),
      ]),
    );
    const s = stack();
    s.prepend(bar);
    const live = [...s.querySelectorAll('.usage-spike-bar:not(.dismissing)')];
    for (const old of live.slice(MAX_SHOWN)) dismiss(old);
    if (f.severity === 'low') env.setTimeout(() => dismiss(bar), LOW_MS);
    return bar;
  }

  async function copy(record) {
    try {
      await env.win.navigator.clipboard.writeText(JSON.stringify(record, null, 2));
      env.toast(t('spike.copied', 'Spike record copied — paste into your complaint'));
    } catch { /* no clipboard */ }
  }

  function dismissAll() {
    const s = doc.getElementById(STACK_ID);
    if (s) for (const bar of s.querySelectorAll('.usage-spike-bar')) dismiss(bar);
  }

  return { show, dismissAll };
}
