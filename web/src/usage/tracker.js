// One usage tracker per provider: the latest reading of its limits, where it
// came from, the fetch cycle with its back-off, polling, the cache, the
// history and the notifications. Drawing is the view's (the chip and its
// popover); without a view the tracker still keeps its state, history and
// notifications.
//
// env (everything the tracker touches, injectable for tests):
//   now(), setTimeout(fn, ms), clearTimeout(id)     the clock and timers
//   storage                                         browser storage
//   isDesktop()                                     a desktop bridge is present
//   invoke(cmd, args)                               a native command (a promise, or undefined)
//   apiFetch(path, opts)                            a sidecar request (a Response, or null)
//   cliStatus()                                     the CLI status map, or null
//   notify(title, body)                             a desktop notification (a promise)
//   liveQuota()                                     the live-quota mirror is on
//   view                                            { mount, unmount, render, pop } (all optional)
import { classifyError, errorLabel, errorHint } from './errors.js';
import { codedError, errorCode } from '../transport/desktop.js';
import { appendSample, historyForSource, forecastUsage, pacingRisk, thresholdNotes, topPct } from './history.js';
import { loadJSON, saveJSON } from './util.js';

export const POLL_FLOOR_SEC = 600;
const MINUTE = 60 * 1000;
export const PASSIVE_QUIET_MS = 10 * MINUTE;
const RESUME_REFETCH_MS = 30 * MINUTE;
const BACKOFF_CAP_MS = 15 * MINUTE;

export const errorText = (err) => {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
};

export class UsageTracker {
  constructor(provider, env) {
    this.p = provider;
    this.env = env;
    this.enabled = this.readEnabled();
    this.latest = null;
    this.account = null;
    this.liveState = null;
    this.error = null;
    this.errorCode = null;
    this.source = null;
    this.lastFetchAt = 0;
    this.passiveAt = 0;
    this.rateLimitUntil = 0;
    this.rateLimitStreak = 0;
    this.inflight = false;
    this.loading = false;
    this.spinning = false;
    this.paused = false;
    this.pollTimer = null;
    this.showDetail = this.env.storage ? loadJSON(this.lsKey('detail'), 0, this.env.storage) === 1 : false;
    this._lastCliStatus = undefined;
    this._lastChunkAt = 0;
    this._pendingPanel = null;
    this._pendingTimer = null;
    this._probing = false;
    this.chip = null;
    this.popover = null;
  }

  lsKey(suffix) { return `zq-usage-${this.p.id}-${suffix}`; }

  now() { return this.env.now(); }

  readEnabled() {
    try { return this.env.storage.getItem(this.lsKey('enabled')) !== '0'; } catch { return true; }
  }

  usesApi() { return !!this.p.invokeUsage && !!this.env.liveQuota(); }
  probeCommandLabel() { return (this.p.probe && this.p.probe.command) || ''; }
  loginCommand() { return this.p.loginCommand || null; }
  packageName() { return this.p.packageName || null; }

  cliStatusEntry() {
    let map = null;
    try { map = this.env.cliStatus ? this.env.cliStatus() : null; } catch { map = null; }
    const entry = map && typeof map === 'object' ? map[this.p.id] : null;
    return entry && typeof entry === 'object' ? entry : null;
  }

  // ---- drawing (the view's) ----
  redraw() {
    const v = this.env.view;
    if (v && typeof v.render === 'function') {
      try { v.render(this); } catch (err) { console.warn(`[usage:${this.p.id}] draw failed`, err); }
    }
  }

  mount() {
    const v = this.env.view;
    if (v && typeof v.mount === 'function') {
      try { v.mount(this); } catch (err) { console.warn(`[usage:${this.p.id}] mount failed`, err); }
    }
    if (this.enabled) this.restoreCache();
    this.redraw();
    if (this.enabled) this.start();
  }

  setEnabled(on) {
    this.enabled = !!on;
    try { this.env.storage.setItem(this.lsKey('enabled'), on ? '1' : '0'); } catch { /* not kept */ }
    const v = this.env.view;
    if (on) {
      if (v && typeof v.mount === 'function') v.mount(this);
      this.restoreCache();
      this.redraw();
      this.start();
    } else {
      if (v && typeof v.unmount === 'function') v.unmount(this);
      this.stop();
    }
  }

  // ---- polling ----
  start() { if (this.enabled) return this.fetchNow(false); return undefined; }

  stop() {
    if (this.pollTimer !== null) this.env.clearTimeout(this.pollTimer);
    this.pollTimer = null;
  }

  pause() {
    this.paused = true;
    this.stop();
  }

  resume() {
    this.paused = false;
    if (!this.enabled) return undefined;
    if (this.now() - this.lastFetchAt > RESUME_REFETCH_MS) return this.fetchNow(false);
    this.scheduleNext();
    return undefined;
  }

  nextDelayMs() {
    const now = this.now();
    if (this.rateLimitUntil > now) return Math.max(1000, this.rateLimitUntil - now);
    if (this.passiveAt && now - this.passiveAt < PASSIVE_QUIET_MS) return this.passiveAt + PASSIVE_QUIET_MS - now + MINUTE;
    let stored = null;
    try { stored = this.env.storage.getItem('zq-usage-poll-sec'); } catch { stored = null; }
    const sec = Number.parseInt(stored ?? String(POLL_FLOOR_SEC), 10);
    return Math.max(POLL_FLOOR_SEC, Number.isFinite(sec) ? sec : POLL_FLOOR_SEC) * 1000;
  }

  scheduleNext() {
    this.stop();
    if (!this.enabled || this.paused) return;
    this.pollTimer = this.env.setTimeout(() => {
      this.pollTimer = null;
      this.fetchNow(false);
    }, this.nextDelayMs());
  }

  // ---- fetching ----
  async fetchNow(force = false) {
    if (this.inflight) return;
    // A forced fetch (the refresh button, the tray's "Refresh now") does not
    // wait for the back-off: it clears it below.
    if (!force && this.rateLimitUntil > this.now()) { this.scheduleNext(); return; }
    const status = this.cliStatusEntry();
    if (status && status.status !== 'ready' && !force) {
      this.redraw();
      this.scheduleNext();
      return;
    }
    if (force) { this.rateLimitUntil = 0; this.rateLimitStreak = 0; }
    if (!this.usesApi()) {
      this.clearError();
      if (this.p.localUsageRoute) {
        this.inflight = true;
        try { await this.fetchLocalUsage(); } finally { this.inflight = false; }
      }
      this.redraw();
      this.scheduleNext();
      return;
    }
    this.inflight = true;
    this.loading = true;
    this.spinning = !!force;
    this.redraw();
    try {
      const snap = await this.obtainSnapshot(force);
      await this.acceptSnapshot(snap);
    } catch (err) {
      this.error = errorText(err);
      this.errorCode = errorCode(err) || null;
      if (classifyError(this.errorCode) === 'rate_limit') {
        this.rateLimitStreak += 1;
        this.rateLimitUntil = this.now() + Math.min(BACKOFF_CAP_MS, MINUTE * 2 ** (this.rateLimitStreak - 1));
      }
    } finally {
      this.inflight = false;
      this.loading = false;
      this.spinning = false;
      this.redraw();
      this.scheduleNext();
    }
  }

  // A UsageSnapshot { raw, fetched_at }: the native command in desktop mode
  // (the sidecar when it fails), the sidecar alone in a browser.
  async obtainSnapshot(force) {
    if (this.env.isDesktop()) {
      try {
        const r = await this.env.invoke(this.p.invokeUsage, {});
        if (r && typeof r === 'object') return r;
        throw codedError('invalid-data', `${this.p.label} usage unavailable`);
      } catch (err) {
        if (!this.p.preferUsageApi) throw err;
      }
    }
    return this.sidecarSnapshot(force);
  }

  async sidecarSnapshot(force) {
    const res = await this.env.apiFetch(`/api/usage/snapshot?only=${encodeURIComponent(this.p.id)}${force ? '&fresh=1' : ''}`);
    let body = null;
    if (res) { try { body = await res.json(); } catch { body = null; } }
    const codeOf = (o, fallback) => (o && typeof o.code === 'string' ? o.code : fallback);
    if (!res || !res.ok || !body || typeof body !== 'object' || body.ok === false) {
      throw codedError(codeOf(body, res ? 'internal' : 'unavailable'), (body && body.error) || 'usage snapshot failed');
    }
    const entry = body[this.p.id];
    if (!entry || typeof entry !== 'object' || entry.available === false) {
      throw codedError(codeOf(entry, 'invalid-data'), (entry && entry.error) || `${this.p.label} usage unavailable`);
    }
    const gen = Date.parse(body.generatedAt);
    return { raw: entry.raw, fetched_at: new Date(Number.isFinite(gen) ? gen : this.now()).toISOString() };
  }

  async acceptSnapshot(snap) {
    const now = this.now();
    const fetched = Date.parse(snap.fetched_at);
    const observedAt = Number.isFinite(fetched) && fetched <= now ? fetched : now;
    const reading = this.p.normalize(snap, observedAt);
    for (const b of reading.buckets) b.observed_at = now;
    this.latest = reading;
    this.clearError();
    this.lastFetchAt = now;
    this.source = 'api';
    this.passiveAt = 0;
    this.rateLimitUntil = 0;
    this.rateLimitStreak = 0;
    try {
      if (!this.env.isDesktop()) {
        if (snap.raw && typeof snap.raw === 'object') this.account = await this.p.enrichAccount(snap.raw, this.env);
      } else {
        const acc = await this.env.invoke(this.p.invokeAccount, {});
        this.account = await this.p.enrichAccount(acc && typeof acc === 'object' ? acc : {}, this.env);
      }
    } catch { /* the account stays as it was */ }
    this.saveCache();
    this.recordHistory();
    this.maybeNotify();
    this.redraw();
  }

  // Codex with live quota off: the rate limits the CLI logged itself.
  async fetchLocalUsage() {
    try {
      const res = await this.env.apiFetch(this.p.localUsageRoute);
      if (!res || !res.ok) return;
      const body = await res.json();
      if (!body || !body.ok || !body.available || !body.raw) return;
      const at = Number.isFinite(body.observed_at) ? body.observed_at : this.now();
      if (this.passiveAt >= at) return;
      if (this.source === 'cli-log' && this.lastFetchAt === at && this.latest) return;
      const reading = this.p.normalize({ raw: body.raw }, at);
      if (!reading || !reading.buckets.length) return;
      for (const b of reading.buckets) b.observed_at = at;
      this.latest = reading;
      this.lastFetchAt = at;
      this.source = 'cli-log';
      this.clearError();
      const v = this.env.view;
      if (v && typeof v.pop === 'function') v.pop(this);
      if (typeof body.raw.plan_type === 'string') {
        try { this.account = await this.p.enrichAccount({ ...(this.account || {}), plan_type: body.raw.plan_type }, this.env); } catch { /* kept */ }
      }
      this.saveCache();
      this.recordHistory();
      this.maybeNotify();
    } catch { /* nothing read */ }
  }

  // A usage screen read from terminal output (or by the probe): its buckets
  // first, then the current reading's other buckets. Returns true when
  // committed.
  commitScrapedPanel(panel) {
    if (!panel || !Array.isArray(panel.buckets) || !panel.buckets.length) return false;
    const t = this.now();
    const fresh = panel.buckets.map((b) => ({ ...b, observed_at: t }));
    const ids = new Set(fresh.map((b) => b.id));
    const kept = ((this.latest && this.latest.buckets) || []).filter((b) => !ids.has(b.id));
    this.latest = { buckets: [...fresh, ...kept], credits: panel.credits || null };
    this.lastFetchAt = t;
    this.passiveAt = t;
    this.source = 'passive-tui';
    this.clearError();
    this.rateLimitUntil = 0;
    this.rateLimitStreak = 0;
    this.saveCache();
    this.recordHistory();
    this.redraw();
    return true;
  }

  // ---- cache and history ----
  keptAccount(account) {
    return this.p.keptAccount ? this.p.keptAccount(account) : account;
  }

  saveCache() {
    saveJSON(this.lsKey('cache'), { at: this.lastFetchAt, data: this.latest, account: this.keptAccount(this.account), source: this.source }, this.env.storage);
  }

  restoreCache() {
    const c = loadJSON(this.lsKey('cache'), null, this.env.storage);
    if (!c || typeof c !== 'object' || !c.data || !Array.isArray(c.data.buckets)) return false;
    this.latest = c.data;
    this.account = this.keptAccount(c.account ?? null);
    this.lastFetchAt = Number(c.at) || 0;
    this.source = c.source ?? null;
    if (this.source === 'passive-tui') this.passiveAt = this.lastFetchAt;
    this.clearError();
    this.rateLimitUntil = 0;
    this.rateLimitStreak = 0;
    // A cache that held more than is kept is written again without it.
    if (JSON.stringify(this.account) !== JSON.stringify(c.account ?? null)) this.saveCache();
    return true;
  }

  recordHistory() {
    const list = appendSample(loadJSON(this.lsKey('history'), [], this.env.storage), this.latest, this.lastFetchAt, this.source);
    saveJSON(this.lsKey('history'), list, this.env.storage);
  }

  historyRaw() {
    return loadJSON(this.lsKey('history'), [], this.env.storage);
  }

  historyForCurrentSource() {
    return historyForSource(loadJSON(this.lsKey('history'), [], this.env.storage), this.usesApi());
  }

  forecastBucket(id) {
    const b = this.latest && this.latest.buckets.find((x) => x.id === id);
    return b ? forecastUsage(b, loadJSON(this.lsKey('history'), [], this.env.storage), this.now()) : null;
  }

  pacingRisk() {
    return pacingRisk(this.latest, loadJSON(this.lsKey('history'), [], this.env.storage), this.now());
  }

  topPct() { return topPct(this.latest); }

  // ---- notifications ----
  maybeNotify() {
    try {
      if (this.env.storage.getItem('zq-usage-notify') === '0') return;
    } catch { return; }
    const { thresholds, notes } = thresholdNotes(this.latest, loadJSON(this.lsKey('thresholds'), {}, this.env.storage), this.p.label, this.now());
    saveJSON(this.lsKey('thresholds'), thresholds, this.env.storage);
    for (const n of notes) this.sendNotification(n.title, n.body);
  }

  sendNotification(title, body) {
    try {
      const r = this.env.notify(title, body);
      if (r && typeof r.then === 'function') r.then(undefined, () => {});
    } catch { /* notifications are best effort */ }
  }

  // ---- errors ----
  clearError() {
    this.error = null;
    this.errorCode = null;
  }

  // The class of the current failure (by its code).
  classifyError(code = this.errorCode) { return classifyError(code); }
  errorLabel(cls) { return errorLabel(cls); }
  errorHint(cls) {
    return errorHint(cls, {
      label: this.p.label, loginCommand: this.loginCommand(), error: this.error, rateLimitUntil: this.rateLimitUntil, now: this.now(),
    });
  }

  // ---- CLI status ----
  onCliStatus(map) {
    const entry = map && typeof map === 'object' ? map[this.p.id] : null;
    const status = entry && typeof entry === 'object' ? entry.status : undefined;
    const before = this._lastCliStatus;
    this._lastCliStatus = status;
    this.redraw();
    if (status === 'ready' && before !== 'ready' && this.enabled) this.fetchNow(false);
  }
}
