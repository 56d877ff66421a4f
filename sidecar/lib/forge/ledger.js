'use strict';
// What Forge installed where: item id -> { title, kind, repo, agents:
// agent -> { ok, error?, file, scope, name, digest, info } }, kept in one
// JSON file of ours. Entries are kept as digests (their values may be
// secrets); `info` says how to take our text out again.

const fs = require('node:fs');
const { replaceFileAtomic } = require('../atomic-file');

function createLedger(file) {
  let data = null;
  const load = () => {
    if (data) return data;
    try {
      const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
      data = saved && typeof saved.managed === 'object' && saved.managed ? saved : { managed: {} };
    } catch { data = { managed: {} }; }
    return data;
  };
  return {
    record: (id) => (Object.prototype.hasOwnProperty.call(load().managed, id) ? load().managed[id] : null),
    agentRecord(id, agent) {
      const r = this.record(id);
      return r && r.agents[agent] ? r.agents[agent] : null;
    },
    setAgent(id, item, agent, rec) {
      const m = load().managed;
      const r = m[id] || { title: item.name, kind: item.kind, repo: item.repo, agents: {} };
      r.agents[agent] = rec;
      m[id] = r;
    },
    dropAgent(id, agent) {
      const m = load().managed;
      if (!m[id]) return;
      delete m[id].agents[agent];
      if (!Object.keys(m[id].agents).length) delete m[id];
    },
    // What the page shows: agent -> { ok, error }.
    view() {
      const out = {};
      for (const [id, r] of Object.entries(load().managed)) {
        out[id] = {
          title: r.title, kind: r.kind, repo: r.repo,
          agents: Object.fromEntries(Object.entries(r.agents).map(([a, x]) => [a, x.ok ? { ok: true } : { ok: false, error: x.error }])),
        };
      }
      return out;
    },
    save: () => replaceFileAtomic(file, `${JSON.stringify(load(), null, 2)}\n`),
  };
}

module.exports = { createLedger };
