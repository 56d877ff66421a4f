// The drift dialog's table: the last six runs of a vendor as columns. Pure.

export const GOOD = '#22d3a4';
export const FAIR = '#e0a33e';
export const POOR = '#ef4444';

export function cellColour(pass, n) {
  if (!(n > 0)) return null;
  const r = pass / n;
  if (r >= 0.9) return GOOD;
  if (r >= 0.6) return FAIR;
  return POOR;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
export function shortDate(at) {
  const d = new Date(Number(at));
  return Number.isFinite(d.getTime()) ? `${MONTHS[d.getMonth()]} ${d.getDate()}` : '—';
}

const ratio = (c) => (c && Number.isFinite(c.pass) && Number.isFinite(c.n) ? { text: `${c.pass}/${c.n}`, colour: cellColour(c.pass, c.n) } : { text: '—', colour: null });
const plain = (text) => ({ text, colour: null });

// { heads: [date...], rows: [{ label, bold?, cells: [{ text, colour }] }] }.
export function driftTable(runs, t) {
  const last = (Array.isArray(runs) ? runs : []).slice(-6);
  const cats = [];
  for (const r of last) for (const c of Object.keys((r && r.cats) || {})) if (!cats.includes(c)) cats.push(c);
  const rows = [
    { label: t('drift.all_tasks', 'All tasks'), bold: true, cells: last.map((r) => ratio(r)) },
    ...cats.map((c) => ({ label: c, cells: last.map((r) => ratio(r.cats && r.cats[c])) })),
    { label: t('drift.median_time', 'median time'), cells: last.map((r) => plain(Number.isFinite(r.medianMs) ? `${(r.medianMs / 1000).toFixed(1)}s` : '—')) },
    { label: t('drift.answer_length', 'answer length'), cells: last.map((r) => plain(Number.isFinite(r.avgOutTokens) ? `${Math.round(r.avgOutTokens)} tok` : '—')) },
    { label: t('drift.model', 'model'), cells: last.map((r) => plain(r.model ? String(r.model) : '—')) },
  ];
  return { heads: last.map((r) => shortDate(r.at)), rows };
}
