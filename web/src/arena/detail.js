// The model picker's detail pane: the catalogue's facts, the benchmark
// figures and the last fortnight's activity, all written as text.
import { el } from '../core/dom.js';

const SVG = 'http://www.w3.org/2000/svg';

const row = (label, value) => el('div', { class: 'arena-mp-row' }, [el('span', { class: 'arena-mp-k', text: label }), el('span', { class: 'arena-mp-v', text: value })]);

function contextText(n) {
  return n >= 1e6 ? `${(n / 1e6).toFixed(1)}M` : `${Math.round(n / 1000)}k`;
}

function factsColumn({ id, known, endpoints }, t, now) {
  const first = endpoints && Array.isArray(endpoints.endpoints) ? endpoints.endpoints[0] : null;
  const author = (first && first.provider_name) || (known && (known.author_display_name || known.author)) || '';
  const rows = [el('div', { class: 'arena-mp-name', text: (known && known.name) || id })];
  if (author) rows.push(el('div', { class: 'arena-mp-author', text: author }));
  const num = (v) => (v === null || v === undefined || v === '' ? NaN : Number(v));
  if (known && Number.isFinite(num(known.context_length))) rows.push(row(t('arena.d_context', 'Context'), contextText(num(known.context_length))));
  const p = known && known.pricing;
  if (p && Number.isFinite(num(p.prompt)) && Number.isFinite(num(p.completion))) {
    rows.push(row(t('arena.d_pricing', 'Pricing'), t('arena.d_pricing_value', '${in}/M in · ${out}/M out', { in: (num(p.prompt) * 1e6).toFixed(2), out: (num(p.completion) * 1e6).toFixed(2) })));
  }
  if (first && Number.isFinite(num(first.uptime_last_1d))) rows.push(row(t('arena.d_uptime', 'Uptime 24h'), `${num(first.uptime_last_1d).toFixed(2)}%`));
  if (first && Number.isFinite(num(first.latency_last_30m))) rows.push(row(t('arena.d_latency', 'Latency p50'), `${num(first.latency_last_30m).toFixed(0)}ms`));
  if (first && Number.isFinite(num(first.throughput_last_30m))) rows.push(row(t('arena.d_throughput', 'Throughput'), `${num(first.throughput_last_30m).toFixed(0)} tok/s`));
  if (known && Number.isFinite(num(known.created))) {
    const at = num(known.created) * 1000;
    const days = Math.floor((now - at) / 86400000);
    rows.push(row(t('arena.d_released', 'Released'), t('arena.d_released_value', '{date} · {days}d ago', { date: new Date(at).toISOString().slice(0, 10), days })));
  }
  return el('div', { class: 'arena-mp-col' }, rows);
}

const BENCH = [
  ['arena.b_intelligence', 'Intelligence', 'artificial_analysis_intelligence_index', 'intelligence_percentile'],
  ['arena.b_coding', 'Coding', 'artificial_analysis_coding_index', 'coding_percentile'],
  ['arena.b_agentic', 'Agentic', 'artificial_analysis_agentic_index', 'agentic_percentile'],
  [null, 'TerminalBench', 'terminalbench_hard', null],
  [null, 'GPQA', 'gpqa', null],
  [null, 'SciCode', 'scicode', null],
  [null, 'HLE', 'hle', null],
];

function benchColumn(bench, t) {
  const evals = bench && bench.benchmark_data && bench.benchmark_data.evaluations ? bench.benchmark_data.evaluations : {};
  const pct = (bench && bench.percentiles) || {};
  if (!Object.keys(evals).length) return el('div', { class: 'arena-mp-col', text: t('arena.b_none', 'No AA benchmarks for this model.') });
  const rows = [el('div', { class: 'arena-mp-heading', text: t('arena.b_heading', 'Artificial Analysis') })];
  for (const [key, label, field, pField] of BENCH) {
    const v = Number(evals[field]);
    if (evals[field] === null || evals[field] === undefined || !Number.isFinite(v)) continue;
    const shown = (field.includes('index') ? v : v * 100).toFixed(1);
    const line = row(key ? t(key, label) : label, shown);
    const p = pField ? Number(pct[pField]) : NaN;
    if (Number.isFinite(p)) {
      const bar = el('span', { class: 'arena-mp-bar' }, [el('span', { class: 'arena-mp-bar-fill' })]);
      bar.firstChild.style.width = `${Math.max(0, Math.min(100, p))}%`;
      line.append(bar, el('span', { class: 'arena-mp-top', text: t('arena.b_top', 'top {n}%', { n: Math.round(100 - p + 1) }) }));
    }
    rows.push(line);
  }
  return el('div', { class: 'arena-mp-col' }, rows);
}

function activityColumn(activity, t) {
  const list = Array.isArray(activity) ? activity.slice(0, 14) : [];
  if (!list.length) return el('div', { class: 'arena-mp-col' });
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('width', '220');
  svg.setAttribute('height', '36');
  svg.setAttribute('class', 'arena-mp-chart');
  const sizes = list.map((d) => Math.max(1, Number(d.total_prompt_tokens || 0) + Number(d.total_completion_tokens || 0)));
  const max = Math.max(...sizes);
  const w = 220 / 14;
  // oldest on the left
  [...sizes].reverse().forEach((s, i) => {
    const h = Math.max(1, (s / max) * 36);
    const r = document.createElementNS(SVG, 'rect');
    r.setAttribute('x', String(i * w + 1));
    r.setAttribute('y', String(36 - h));
    r.setAttribute('width', String(Math.max(1, w - 2)));
    r.setAttribute('height', String(h));
    r.setAttribute('fill', 'var(--accent, #7aa2ff)');
    r.setAttribute('opacity', '0.7');
    svg.append(r);
  });
  const week = list.slice(0, 7).reduce((s, d) => s + Number(d.count || 0), 0);
  return el('div', { class: 'arena-mp-col' }, [
    el('div', { class: 'arena-mp-heading', text: t('arena.a_heading', 'Activity 14d') }), svg,
    row(t('arena.a_week', '7d requests'), week.toLocaleString('en-US')),
    row(t('arena.a_yesterday', 'Yesterday'), t('arena.a_reqs', '{n} reqs', { n: Number(list[0].count || 0) })),
  ]);
}

export function renderDetail(d, { t, now }) {
  return el('div', { class: 'arena-mp-detail-body' }, [
    el('div', { class: 'arena-mp-cols' }, [factsColumn(d, t, now), benchColumn(d.bench, t), activityColumn(d.activity, t)]),
    el('div', { class: 'arena-mp-foot', text: t('arena.d_footer', 'Data: OpenRouter and Artificial Analysis, cached locally for 30 minutes.') }),
  ]);
}
