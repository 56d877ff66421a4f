'use strict';
// This month's cloud dictation: seconds, requests and dollars per provider,
// and the monthly budget with what happens when it is reached ("fallback":
// transcribe on this machine instead; "warn": go on and say so). Kept in one
// JSON file replaced atomically; a new month starts from zero.

const fs = require('node:fs');
const { writeFileAtomic } = require('../atomic-file');
const { PROVIDERS, priceOf } = require('./providers');

const NEAR_SHARE = 0.8;
const monthOf = (ms) => new Date(ms).toISOString().slice(0, 7);
const round6 = (x) => Math.round(x * 1e6) / 1e6;

function emptyLedger(month, budget) {
  return { month, budget: budget || { monthlyUsd: null, action: 'fallback' }, providers: {} };
}

function cleanBudget(b) {
  const monthlyUsd = b && typeof b.monthlyUsd === 'number' && Number.isFinite(b.monthlyUsd) && b.monthlyUsd >= 0 ? b.monthlyUsd : null;
  const action = b && b.action === 'warn' ? 'warn' : 'fallback';
  return { monthlyUsd, action };
}

// opts: file (null keeps the ledger in memory only), now() -> ms.
function createVoiceUsage({ file, now = Date.now }) {
  let mem = null;
  function load() {
    const month = monthOf(now());
    let led = mem;
    if (!led && file) {
      try { led = JSON.parse(fs.readFileSync(file, 'utf8')); } catch { led = null; }
    }
    if (!led || typeof led !== 'object') led = emptyLedger(month);
    led.budget = cleanBudget(led.budget);
    if (led.month !== month || !led.providers || typeof led.providers !== 'object') led = emptyLedger(month, led.budget);
    mem = led;
    return led;
  }
  function save(led) {
    mem = led;
    if (file) writeFileAtomic(file, `${JSON.stringify(led, null, 2)}\n`, { mode: 0o600 });
  }
  const totalOf = (led) => Object.values(led.providers).reduce((s, p) => s + (p.usd || 0), 0);

  return {
    record(provider, model, seconds) {
      const led = load();
      const row = led.providers[provider] || { seconds: 0, requests: 0, usd: 0, priced: true };
      const usd = priceOf(provider, model, seconds);
      row.seconds = round6(row.seconds + seconds);
      row.requests += 1;
      if (usd === null) row.priced = false;
      else row.usd = round6(row.usd + usd);
      led.providers[provider] = row;
      save(led);
    },
    setBudget(b) {
      const led = load();
      led.budget = cleanBudget(b);
      save(led);
      return led.budget;
    },
    // 'over' when a budget is set and reached, 'near' past 80 % of it, else ''.
    budgetState() {
      const led = load();
      const cap = led.budget.monthlyUsd;
      if (cap === null) return '';
      const total = totalOf(led);
      if (total >= cap) return 'over';
      return total >= cap * NEAR_SHARE ? 'near' : '';
    },
    budget: () => load().budget,
    summary() {
      const led = load();
      const total = totalOf(led);
      const cap = led.budget.monthlyUsd;
      return {
        ok: true,
        month: led.month,
        totalUsd: round6(total),
        budget: led.budget,
        nearBudget: cap !== null && total >= cap * NEAR_SHARE,
        providers: Object.entries(led.providers).map(([id, p]) => ({
          id,
          label: PROVIDERS[id] ? PROVIDERS[id].label : id,
          seconds: p.seconds,
          requests: p.requests,
          usd: p.usd,
          priced: p.priced !== false,
        })),
      };
    },
  };
}

module.exports = { createVoiceUsage, monthOf };
