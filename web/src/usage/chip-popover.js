// The usage popover's contents: every window's bar and reset, credits, what
// used the week, the forecast and the trend, the footer saying where the
// numbers come from, and the blocks that act (install, sign in, retry).
// Texts from outside (bucket and plan names, errors, hints) enter as text.
import { el, replaceChildren } from '../core/dom.js';
import { bucketLevel, fmtPct, fmtPctPrecise, fmtRelative, fmtAbsolute, fmtWindow } from './util.js';
import { shownPct, amountWord, hasReading, lastSync, bucketName } from './chip-state.js';
import { forecastUsage } from './history.js';
import { sparklinePoints } from './sparkline.js';
import { translateOr } from '../core/i18n.js';
import { CREDIT_LABELS } from './normalize.js';

const STALE_MS = 30 * 60 * 1000;
const CURRENCY = { USD: '$', EUR: '€', GBP: '£', JPY: '¥', INR: '₹', RUB: '₽', KRW: '₩', THB: '฿', TRY: '₺', ILS: '₪' };
const symbolOf = (code) => (code ? CURRENCY[code] || code : '$');
const say = translateOr;

// A translated text as a list of text and elements: each {name} of `nodes`
// becomes that element, the other placeholders take their `vars`.
export function sayWith(key, english, vars, nodes) {
  const keep = {};
  for (const name of Object.keys(nodes)) keep[name] = `{${name}}`;
  const text = say(key, english, { ...vars, ...keep });
  const out = [];
  let last = 0;
  for (const m of text.matchAll(/\{(\w+)\}/g)) {
    if (!Object.prototype.hasOwnProperty.call(nodes, m[1])) continue;
    if (m.index > last) out.push(text.slice(last, m.index));
    out.push(nodes[m[1]]);
    last = m.index + m[0].length;
  }
  if (last < text.length) out.push(text.slice(last));
  return out;
}
// A credit kind's name in the chosen language; a provider's own name as it is.
function creditsLabel(label) {
  if (!label) return say('usage.credits', 'Credits');
  if (label === CREDIT_LABELS.payg) return say('usage.credits_payg', CREDIT_LABELS.payg);
  if (label === CREDIT_LABELS.balance) return say('usage.credits_balance', CREDIT_LABELS.balance);
  return label;
}
const amountText = (word) => (word === 'left' ? say('usage.amount_left', 'left') : say('usage.amount_used', 'used'));

export function probeButtonLabel(tr) { return say('usage.probe_button', 'Refresh from CLI ({command})', { command: tr.probeCommandLabel() }); }


export function errorBox(children, tone = 'red') {
  return el('div', { class: `cu-error cu-${tone}` }, children);
}

export function refreshTitle(tr) {
  if (tr.usesApi()) return say('usage.refresh_api', 'Refresh from the live quota endpoint');
  if (tr.p.localUsageRoute) return say('usage.refresh_codex_log', "Re-read Codex's session log");
  return say('usage.refresh_cli', 'Re-read the last CLI usage panel');
}

function sourceLine(tr) {
  if (!hasReading(tr)) return '';
  const when = tr.lastFetchAt ? ` · ${fmtAbsolute(new Date(tr.lastFetchAt).toISOString(), tr.now())}` : '';
  switch (tr.source) {
    case 'cli-log': return say('usage.source_codex_log', "🖥 From Codex's own session log{when}", { when });
    case 'passive-tui': return say('usage.source_screen', '🖥 From your last {command}{when}', { command: tr.probeCommandLabel(), when });
    case 'api': return say('usage.source_api', '↻ From a live quota refresh{when}', { when });
    default: return say('usage.source_last', '🖥 Last known usage{when}', { when });
  }
}

export function footer(tr) {
  const src = sourceLine(tr);
  const lines = [];
  if (src) lines.push(el('div', { class: 'cu-source', text: src }));
  const cmd = tr.probeCommandLabel();
  if (tr.usesApi()) {
    lines.push(el('div', {}, sayWith('usage.footer_api',
      "↻ {on}: Quenkdesk reads your CLI login token and calls the provider's unofficial quota endpoint. Turn it off in Settings → AI Usage.",
      {}, { on: el('b', { text: say('usage.footer_api_on', 'Live quota refresh is on') }) })));
  } else if (tr.p.hasSessionLog) {
    lines.push(el('div', {}, sayWith('usage.footer_codex',
      'Numbers come from what Codex itself shows: its {command} panel and the rate limits it writes to its own session log. Quenkdesk never reads your login.',
      {}, { command: el('code', { text: cmd }) })));
  } else {
    lines.push(el('div', {}, sayWith('usage.footer_claude',
      'Numbers come from what Claude Code itself shows: run {command} in any Claude tab and it is picked up automatically. Quenkdesk never reads your login.',
      {}, { command: el('code', { text: cmd }) })));
  }
  return lines;
}

export function bar(level, pct) {
  return el('div', { class: 'cu-bar' }, [el('div', { class: 'cu-fill', dataset: { level }, style: { width: `${Math.max(0, Math.min(100, pct))}%` } })]);
}

export function renderRow(tr, b) {
  const now = tr.now();
  const resetMs = b.reset_iso ? Date.parse(b.reset_iso) : NaN;
  const stale = !b.observed_at || now - b.observed_at > STALE_MS || (Number.isFinite(resetMs) && resetMs <= now);
  const forecast = forecastUsage(b, tr.historyRaw(), now);
  const pct = typeof b.pct === 'number' ? b.pct : null;
  let level;
  if (stale) level = 'dim';
  else if (pct !== null && pct >= 90) level = 'red';
  else if (forecast && !forecast.safe) level = 'amber';
  else level = bucketLevel(pct);
  const shown = pct === null ? null : shownPct(tr, pct);
  const other = shown === null ? null : 100 - shown;
  const otherWord = amountText(amountWord(tr) === 'used' ? 'left' : 'used');
  const value = `${tr.showDetail ? fmtPctPrecise(shown) : fmtPct(shown)} ${amountText(amountWord(tr))}`;
  const resetWhen = b.reset_iso ? fmtRelative(b.reset_iso, now) : (b.reset_hint || '');
  const reset = resetWhen ? say('usage.resets', 'resets {when}', { when: resetWhen }) : '';
  const rows = [
    el('div', { class: 'cu-row-head' }, [
      el('span', { class: 'cu-dot', dataset: { level } }),
      el('span', { class: 'cu-name', text: bucketName(b.name) }),
      stale ? el('span', { class: 'cu-muted', text: say('usage.last_known', ' · last known') }) : null,
      b.active ? el('span', {
        class: 'cu-limit-badge', title: say('usage.limit_badge_title', 'The limit Anthropic says you will hit first'), text: say('usage.limit_badge', 'limit'),
      }) : null,
      el('span', { class: 'cu-reset', text: reset }),
    ]),
    el('div', { class: 'cu-row-bar' }, [bar(level, shown ?? 0), el('span', { class: 'cu-value', title: other === null ? '' : `${Math.round(other)}% ${otherWord}`, text: value })]),
  ];
  if (tr.showDetail) {
    const at = b.reset_iso ? fmtAbsolute(b.reset_iso, now) : (b.reset_hint || '');
    rows.push(el('div', { class: 'cu-detail' }, [
      el('span', { text: fmtWindow(b.window_seconds) }),
      el('span', { text: other === null ? '' : `${Math.round(other)}% ${otherWord}${at ? say('usage.at_time', ' · at {time}', { time: at }) : ''}` }),
    ]));
  }
  return el('div', { class: 'cu-row', dataset: { bucket: b.id, level } }, rows);
}

export function renderCredits(c) {
  const pct = typeof c.pct === 'number' ? c.pct : null;
  const level = bucketLevel(pct);
  const sym = symbolOf(c.currency);
  const right = c.balance !== undefined && c.balance !== null && c.used == null
    ? say('usage.balance', 'balance {amount}', { amount: c.balance })
    : `${sym}${Number(c.used || 0).toFixed(2)} / ${sym}${Number(c.limit || 0).toFixed(2)}`;
  return el('div', { class: 'cu-row cu-credits', dataset: { level } }, [
    el('div', { class: 'cu-row-head' }, [el('span', { class: 'cu-dot', dataset: { level } }), el('span', { class: 'cu-name', text: creditsLabel(c.label) }), el('span', { class: 'cu-reset', text: right })]),
    pct === null ? null : el('div', { class: 'cu-row-bar' }, [bar(level, pct), el('span', { class: 'cu-value', text: `${fmtPct(pct)} ${amountText('used')}` })]),
  ]);
}

export function renderBreakdown(list) {
  const rows = list.filter((r) => typeof r.pct === 'number' && r.pct > 0).sort((a, b) => b.pct - a.pct);
  if (!rows.length) return null;
  return el('div', { class: 'cu-breakdown' }, [
    el('div', { class: 'cu-section-head', text: say('usage.breakdown_head', 'What used this week') }),
    ...rows.map((r) => el('div', { class: 'cu-brow' }, [el('span', { class: 'cu-bname', text: bucketName(r.name) }), bar(bucketLevel(r.pct), r.pct), el('span', { text: `${Math.round(r.pct)}%` })])),
  ]);
}

export function forecastBox(tr) {
  const now = tr.now();
  let best = null;
  for (const b of tr.latest.buckets) {
    if (!(typeof b.pct === 'number' && b.pct > 0)) continue;
    const f = forecastUsage(b, tr.historyRaw(), now);
    if (f && (!best || f.projAtReset > best.f.projAtReset)) best = { b, f };
  }
  if (!best) return null;
  const { b, f } = best;
  const p = Math.max(0, Math.min(100, f.projAtReset));
  const reset = fmtRelative(b.reset_iso, now);
  let tone = 'green';
  let text;
  if (p >= 100) {
    tone = 'amber';
    const eta = fmtRelative(f.etaIso, now) || say('usage.forecast_soon', 'soon');
    text = sayWith('usage.forecast_cap', '{cap} — before reset {reset}', { reset },
      { cap: el('b', { text: say('usage.forecast_cap_in', 'At this pace, may hit cap in {when}', { when: eta }) }) });
  } else if (p >= 85) { tone = 'amber'; text = [say('usage.forecast_tight', 'tight — pacing toward {pct}% by reset {reset}', { pct: Math.round(p), reset })]; }
  else text = [say('usage.forecast_ok', 'At this pace, projecting {pct}% by reset {reset}', { pct: Math.round(p), reset })];
  const left = 100 - b.pct;
  const extras = [];
  if (f.rate * 5 > 0.1) {
    const n = Math.floor(left / (f.rate * 5));
    extras.push(n === 1 ? say('usage.forecast_session', '≈ {n} more 5-h session', { n }) : say('usage.forecast_sessions', '≈ {n} more 5-h sessions', { n }));
  }
  if (f.rate > 0.01) extras.push(say('usage.forecast_hours', '≈ {hours}h active coding', { hours: (left / f.rate).toFixed(1) }));
  return el('div', { class: `cu-forecast cu-${tone}` }, [
    el('div', {}, [el('span', { class: 'cu-dot', dataset: { level: tone } }), say('usage.forecast_head', ' Forecast · {bucket}', { bucket: bucketName(b.name) })]),
    el('div', {}, [say('usage.forecast_rate', 'At {rate}%/hour · ', { rate: f.rate.toFixed(2) }), ...text]),
    extras.length ? el('div', { class: 'cu-muted', text: say('usage.forecast_extras', '{extras} at this pace', { extras: extras.join(' · ') }) }) : null,
  ]);
}

export function trend(doc, tr) {
  const hist = tr.historyForCurrentSource();
  if (hist.length < 2) return null;
  const values = hist.map((s) => s.top);
  const spark = sparklinePoints(values);
  const ns = 'http://www.w3.org/2000/svg';
  const colour = { red: 'var(--red)', amber: 'var(--amber)' }[bucketLevel(values[values.length - 1])] || 'var(--accent)';
  const svg = doc.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 308 44');
  svg.setAttribute('preserveAspectRatio', 'none');
  svg.setAttribute('class', 'cu-spark');
  const grad = doc.createElementNS(ns, 'linearGradient');
  grad.setAttribute('id', `cu-grad-${tr.p.id}`);
  grad.setAttribute('x1', '0'); grad.setAttribute('y1', '0'); grad.setAttribute('x2', '0'); grad.setAttribute('y2', '1');
  for (const [off, op] of [['0', '0.4'], ['1', '0']]) {
    const stop = doc.createElementNS(ns, 'stop');
    stop.setAttribute('offset', off); stop.setAttribute('stop-color', colour); stop.setAttribute('stop-opacity', op);
    grad.appendChild(stop);
  }
  const defs = doc.createElementNS(ns, 'defs');
  defs.appendChild(grad);
  const area = doc.createElementNS(ns, 'polygon');
  area.setAttribute('points', `2,42 ${spark} 306,42`);
  area.setAttribute('fill', `url(#cu-grad-${tr.p.id})`);
  const line = doc.createElementNS(ns, 'polyline');
  line.setAttribute('points', spark);
  for (const [k, v] of [['fill', 'none'], ['stroke', colour], ['stroke-width', '1.5'], ['stroke-linejoin', 'round'], ['stroke-linecap', 'round']]) line.setAttribute(k, v);
  svg.append(defs, area, line);
  return el('div', { class: 'cu-trend' }, [el('div', { class: 'cu-section-head', text: say('usage.trend_head', 'Trend · last {n} samples', { n: hist.length }) }), svg]);
}

// The popover's blocks that act: read the CLI's screen, install the CLI,
// sign in, retry. runProbe(tr, button) reads the CLI's usage panel.
export function createPopoverBlocks({ ctx, win, runProbe }) {
  function inlineProbe(tr) {
    const b = el('button', { type: 'button', class: 'cu-probe-inline', text: probeButtonLabel(tr) });
    b.addEventListener('click', () => runProbe(tr, b));
    return b;
  }

  function noDataBlock(tr) {
    const cmd = tr.probeCommandLabel();
    return el('div', { class: 'cu-block' }, [
      el('div', { class: 'cu-block-head', text: say('usage.no_data_head', 'No usage data yet') }),
      el('p', { text: say('usage.no_data_only', 'Quenkdesk shows only what the {vendor} CLI itself displays.', { vendor: tr.p.label }) }),
      el('p', {
        text: tr.p.hasSessionLog
          ? say('usage.no_data_codex', 'Codex writes its rate limits to its own session log after each turn, and shows them in {command}.', { command: cmd })
          : say('usage.no_data_claude', 'Run {command} in any Claude tab and the numbers are picked up automatically.', { command: cmd }),
      }),
      inlineProbe(tr),
      el('p', { class: 'cu-muted', text: say('usage.no_data_probe', 'Opens a {vendor} tab and types {command} for you.', { vendor: tr.p.label, command: cmd }) }),
    ]);
  }

  function installBlock(tr, entry, failure) {
    const hint = (entry && entry.install_hint) || say('usage.install_hint', 'Install {vendor} CLI.', { vendor: tr.p.label });
    const installText = () => say('usage.install_button', 'Install {vendor} CLI', { vendor: tr.p.label });
    const button = el('button', { type: 'button', class: 'cu-install-cli', text: installText() });
    button.addEventListener('click', async () => {
      button.disabled = true;
      button.textContent = say('usage.installing', 'Installing...');
      try {
        await ctx.installCli(tr);
        button.textContent = say('usage.installed', 'Installed');
        if (ctx.refreshCliStatus) ctx.refreshCliStatus();
        tr.redraw();
      } catch (err) {
        button.textContent = say('usage.install_failed', 'Install failed');
        const body = tr.popover && tr.popover.querySelector('.cu-body');
        if (body) replaceChildren(body, [installBlock(tr, entry, String((err && err.message) || err).slice(0, 220))]);
        win.setTimeout(() => { button.disabled = false; button.textContent = installText(); }, 2500);
      }
    });
    return el('div', { class: 'cu-block' }, [
      el('div', { class: 'cu-block-head', text: say('usage.not_installed', '{vendor} CLI not installed', { vendor: tr.p.label }) }),
      el('p', { text: hint }),
      el('code', { class: 'cu-cmd', text: tr.packageName() ? `npm install -g ${tr.packageName()}` : hint }),
      button,
      failure ? errorBox([failure]) : null,
    ]);
  }

  function authBlock(tr, entry) {
    const cmd = tr.loginCommand() || tr.p.label;
    const button = el('button', { type: 'button', class: 'cu-login-cli', text: say('usage.login_button', 'Open sign-in tab') });
    button.addEventListener('click', async () => {
      button.disabled = true;
      button.textContent = say('usage.opening_tab', 'Opening tab...');
      try {
        await ctx.openLogin(tr, cmd, say('usage.login_tab_title', '{vendor} login', { vendor: tr.p.label }));
        button.textContent = say('usage.login_sent', 'Sent');
      } catch {
        button.textContent = cmd;
        button.disabled = false;
      }
    });
    return el('div', { class: 'cu-block' }, [
      el('div', { class: 'cu-block-head', text: say('usage.needs_login', '{vendor} needs sign-in', { vendor: tr.p.label }) }),
      el('p', { text: (entry && entry.auth_hint) || say('usage.login_hint', 'Please sign in to {vendor}.', { vendor: tr.p.label }) }),
      el('code', { class: 'cu-cmd', text: cmd }),
      button,
    ]);
  }

  function banner(tr, cls) {
    const from = tr.source === 'api' ? say('usage.tail_api', ' · ↻ from usage API') : (tr.passiveAt ? say('usage.tail_screen', ' · 🖥 from terminal scrape') : '');
    const tail = say('usage.tail_sync', ' · last sync {when}', { when: lastSync(tr) }) + from;
    if (cls === 'rate_limit') {
      const mins = Math.floor((tr.now() - tr.lastFetchAt) / 60000);
      if (mins < 10) return null;
      const retry = el('a', { href: '#', class: 'cu-retry', text: say('usage.retry_now', 'Retry now') });
      retry.addEventListener('click', (e) => { e.preventDefault(); tr.fetchNow(true); });
      return errorBox(sayWith('usage.banner_rate_limit', '⏳ Numbers are {mins} min old (provider rate-limit).{tail} {retry}', { mins, tail }, { retry }), 'amber');
    }
    if (cls === 'auth') {
      const cmd = tr.loginCommand() || 'claude /login';
      const relogin = el('button', { type: 'button', class: 'cu-relogin', dataset: { vendor: tr.p.id, cmd }, text: say('usage.relogin', 'Re-login →') });
      relogin.addEventListener('click', async () => {
        relogin.disabled = true;
        relogin.textContent = say('usage.relogin_opening', 'Opening tab…');
        try {
          await ctx.openLogin(tr, cmd, say('usage.relogin_tab_title', 'Re-login'));
          relogin.textContent = say('usage.relogin_sent', 'Sent ✓');
          let n = 0;
          const again = () => { n += 1; tr.fetchNow(true); if (n < 7) win.setTimeout(again, 5000); };
          win.setTimeout(again, 5000);
        } catch {
          relogin.textContent = say('usage.relogin_manual', 'Open a terminal manually');
          relogin.disabled = false;
        }
      });
      return errorBox(sayWith('usage.banner_auth', '🔐 Token expired.{tail} {button} opens a new tab and runs {command}', { tail, command: cmd }, { button: relogin }), 'amber');
    }
    if (cls === 'offline') return errorBox([say('usage.banner_offline', '📡 Offline. Showing cached data.{tail}', { tail })], 'amber');
    return errorBox([`⚠ ${String(tr.error).slice(0, 160)}${tail}`]);
  }
  return { noDataBlock, installBlock, authBlock, banner };
}

export function popoverBody(doc, tr, { installBlock, authBlock, banner, noDataBlock }) {
  const entry = tr.cliStatusEntry();
  const status = entry ? entry.status : null;
  const reading = hasReading(tr);
  const cls = tr.error ? tr.classifyError() : null;
  if (status === 'not_installed') return [installBlock(tr, entry)];
  if (status === 'needs_auth' && !reading) return [authBlock(tr, entry)];
  if (tr.error && !reading) {
    if (cls === 'install') return [installBlock(tr, entry)];
    if (cls === 'rate_limit') {
      return [errorBox(sayWith('usage.error_rate_limit',
        '⏳ Rate-limited by the provider. Backing off, retrying automatically. Type {command} in any open Claude tab to refresh instantly.',
        {}, { command: el('code', { text: '/usage' }) }), 'amber')];
    }
    if (cls === 'auth') {
      return [errorBox(sayWith('usage.error_auth', '🔒 Sign-in needed. Run {command} in a terminal.', {},
        { command: el('code', { text: tr.loginCommand() || tr.p.label }) }))];
    }
    if (cls === 'offline') return [errorBox([say('usage.error_offline', '📡 No internet. Will retry automatically.')], 'amber')];
    return [errorBox([String(tr.error)])];
  }
  if (!reading) return tr.usesApi() ? [el('p', { class: 'cu-muted', text: say('usage.no_data_api', 'No data yet. Click ⟳ to load.') })] : [noDataBlock(tr)];
  const out = [];
  if (tr.error) out.push(banner(tr, cls));
  const buckets = tr.latest.buckets || [];
  const full = tr.p.panel || {};
  if (full.weekly && buckets.length >= 1 && buckets.length < full.buckets && !buckets.some((b) => /seven_day|week/i.test(b.id))) {
    out.push(el('div', { class: 'cu-info' }, [
      el('div', { text: say('usage.claude_partial', 'ℹ Waiting for the full Claude /usage screen — cached data only has the 5-hour bucket.') }),
      el('div', { text: say('usage.claude_partial_hint', 'Click "{button}" to read Current week (all models / per model) from the CLI.', { button: probeButtonLabel(tr) }) }),
    ]));
  }
  for (const b of buckets) out.push(renderRow(tr, b));
  if (tr.latest.credits) out.push(renderCredits(tr.latest.credits));
  if (Array.isArray(tr.latest.breakdown) && tr.latest.breakdown.length) out.push(renderBreakdown(tr.latest.breakdown));
  out.push(forecastBox(tr));
  out.push(trend(doc, tr));
  return out;
}
