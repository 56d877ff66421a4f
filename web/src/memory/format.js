// Sizes and times as the memory chip and panel show them, and the small
// decisions behind its texts (the detail line of an item, its action, the
// threshold toast, the engine-stop toast, the lite cap of the screen-copy
// release time). Pure; texts come through `t(key, english, vars)`.

const MIB = 1048576;
const LEVELS = { ok: 0, warn: 1, critical: 2 };

export function formatSize(bytes) {
  if (bytes === null || bytes === undefined || !Number.isFinite(Number(bytes))) return '–';
  const mib = Number(bytes) / MIB;
  if (mib >= 10240) return `${Math.round(mib / 1024)} GB`;
  if (mib >= 1024) return `${(mib / 1024).toFixed(1)} GB`;
  return `${Math.round(mib)} MB`;
}

export function relTime(at, now, t) {
  if (!at) return t('mem.never', 'never');
  const s = (now - Number(at)) / 1000;
  if (s < 60) return t('mem.just_now', 'just now');
  if (s < 3600) return t('mem.min_ago', '{n} min ago', { n: Math.round(s / 60) });
  return t('mem.h_ago', '{n} h ago', { n: Math.round(s / 3600) });
}

// The item's detail line.
export function itemDetail(item, now, t) {
  const parts = [];
  if (item.kind === 'tab') {
    if (item.agent) parts.push(String(item.agent));
    if (item.active) parts.push(t('mem.on_screen', 'on screen'));
    else if (item.lastOutputAt) parts.push(t('mem.output_when', 'output {when}', { when: relTime(item.lastOutputAt, now, t) }));
    else parts.push(t('mem.background', 'background'));
  } else if (item.kind === 'browser') {
    if (item.controlledBy) parts.push(t('mem.driven_by', 'driven by {who}', { who: item.controlledBy }));
    else if (item.lastUsedAt) parts.push(t('mem.used_when', 'used {when}', { when: relTime(item.lastUsedAt, now, t) }));
    else parts.push(t('mem.idle', 'idle'));
  } else if (item.kind === 'engine') {
    let s = item.busy ? t('mem.working', 'working') : item.viewers ? t('mem.open_in_panel', 'open in a panel') : t('mem.unwatched', 'unwatched');
    if (item.lastUsedAt) s += ` · ${t('mem.used_when', 'used {when}', { when: relTime(item.lastUsedAt, now, t) })}`;
    parts.push(s);
  } else if (item.tab) {
    parts.push(t('mem.in_tab', 'in {tab}', { tab: item.tab }));
  }
  if (Number(item.procs) > 1) parts.push(t('mem.processes', '{n} processes', { n: item.procs }));
  return parts.join(' · ');
}

// An engine item with what the snapshot's `engines` list tells of it
// (busy, viewers, last use) where the item leaves that out.
export function withEngineState(item, engines) {
  if (!item || item.kind !== 'engine' || !Array.isArray(engines)) return item;
  const e = engines.find((x) => x && x.key === item.key);
  if (!e) return item;
  return {
    ...item,
    busy: item.busy ?? Boolean(e.busy),
    viewers: item.viewers ?? (Number(e.viewers) || 0),
    lastUsedAt: item.lastUsedAt || e.lastActivityAt || null,
  };
}

// The action an item offers: { label, question, explanation, kind } or null.
export function itemAction(item, t) {
  const label = String(item.label || '');
  if (item.kind === 'tab' && item.alive && !item.active) {
    return {
      kind: 'tab', label: t('mem.close', 'Close'),
      question: t('mem.close_question', 'Close the tab "{label}"?', { label }),
      explanation: t('mem.close_explain', 'Its shell and anything running in it (agents included) will stop.'),
    };
  }
  if (item.kind === 'browser' && !item.controlledBy) {
    return {
      kind: 'browser', label: t('mem.stop', 'Stop'),
      question: t('mem.stop_browser_question', 'Stop {label}?', { label }),
      explanation: t('mem.stop_browser_explain', 'Its pages close; it starts again the next time it is opened or an agent uses it.'),
    };
  }
  if (item.kind === 'engine' && !item.busy && !item.viewers) {
    return {
      kind: 'engine', label: t('mem.stop', 'Stop'),
      question: t('mem.stop_engine_question', 'Stop the {label}?', { label }),
      explanation: t('mem.stop_engine_explain', 'It starts again when its panel opens or an agent calls one of its tools.'),
    };
  }
  return null;
}

// Whether a threshold toast is due: the level rose, toasts are on, and
// none for this level in the last 30 minutes (`shown`: level -> time).
export function thresholdToastDue(prevLevel, level, settings, shown, now) {
  if ((LEVELS[level] || 0) <= (LEVELS[prevLevel] || 0)) return false;
  if (settings && settings.toasts === false) return false;
  const last = Number(shown && shown[level]) || 0;
  return now - last >= 1800000;
}

// The engine stop to announce: the newest stop, when newer than every stop
// seen before (none on the first snapshot) and idle-caused.
export function engineStopToShow(stops, seenUpTo) {
  const newest = Array.isArray(stops) && stops[0];
  if (!newest || seenUpTo === null) return null;
  if (!(Number(newest.t) > seenUpTo)) return null;
  return /idle|no viewer/i.test(String(newest.reason || '')) ? newest : null;
}

// Minutes after which a background tab's screen copy is released.
export function hiddenTabReleaseMinutes(snapshot, lite) {
  const s = snapshot && snapshot.settings;
  const m = s && Number.isFinite(Number(s.hiddenTabReleaseMin)) ? Number(s.hiddenTabReleaseMin) : 30;
  return lite && m > 0 ? Math.min(m, 10) : m;
}

// The sparkline's path points over a 372 x 44 box.
export function sparkPoints(points, width = 372, height = 44) {
  if (!Array.isArray(points) || points.length < 2) return [];
  const vals = points.map((p) => Number(p.total) || 0);
  const lo = Math.min(...vals) * 0.97;
  const hi = Math.max(...vals) * 1.03;
  const t0 = points[0].t;
  const span = Math.max(1, points[points.length - 1].t - t0);
  const range = Math.max(1, hi - lo);
  return points.map((p, i) => [
    Math.round(((p.t - t0) / span) * width * 10) / 10,
    Math.round((height - ((vals[i] - lo) / range) * height) * 10) / 10,
  ]);
}
