// A stand-in world for usage trackers: a fake clock, storage, a recording
// native bridge answering from a table, a recording sidecar answering from a
// table of routes, and recorded notifications.
import fs from 'node:fs';
import { createClock, createStorage } from './fake-env.mjs';

export const T0 = Date.parse('2026-03-01T12:00:00Z');

export const usageFixture = (name) => JSON.parse(fs.readFileSync(new URL(`../fixtures/usage/${name}`, import.meta.url), 'utf8'));

// A fetch Response stand-in.
export function reply(body, status = 200) {
  return { ok: status >= 200 && status < 300, status, json: async () => (typeof body === 'string' ? JSON.parse(body) : body) };
}

// native: { cmd: (args) => result | throws {code, message} as the bridge rejects };
// routes: { path: (fullPath, opts) => reply | null }.
export function usageWorld({ desktop = false, live = false, native = {}, routes = {}, cli = null, storage = {} } = {}) {
  const clock = createClock(T0);
  const store = createStorage({ ...(live ? { 'zq-usage-live-quota': '1' } : {}), ...storage });
  const calls = [];
  const fetches = [];
  const notes = [];
  const world = {
    clock,
    store,
    calls,
    fetches,
    notes,
    native,
    routes,
    cli,
    env: {
      now: clock.now,
      setTimeout: clock.setTimeout,
      clearTimeout: clock.clearTimeout,
      storage: store,
      isDesktop: () => desktop,
      invoke(cmd, args) {
        if (!desktop) return undefined;
        calls.push([cmd, args]);
        const h = world.native[cmd];
        if (!h) return Promise.reject({ code: 'unknown-command', message: `command ${cmd} not found` });
        try { return Promise.resolve(h(args)); } catch (err) { return Promise.reject(err); }
      },
      async apiFetch(path, opts) {
        fetches.push(opts && opts.method === 'POST' ? `POST ${path} ${opts.body}` : path);
        const h = world.routes[path.split('?')[0]];
        return h ? h(path, opts) : reply({ ok: false, error: 'not found' }, 404);
      },
      cliStatus: () => world.cli,
      notify: async (title, body) => { notes.push(title); return true; },
      liveQuota: () => store.getItem('zq-usage-live-quota') === '1',
      setLiveQuotaLocal: (on) => store.setItem('zq-usage-live-quota', on ? '1' : '0'),
      requestNotifyPermission: async () => {},
      view: null,
    },
    // Lets pending promise chains run.
    async settle(rounds = 20) {
      for (let i = 0; i < rounds; i += 1) await new Promise((r) => setImmediate(r));
    },
    // Moves the fake time, firing timers, then lets their work finish.
    async advance(ms) {
      clock.advance(ms);
      await world.settle();
    },
    // Requests for readings (not for the account's configuration).
    usageFetches: () => fetches.filter((f) => !f.includes('/api/codex/config')),
    usageCalls: () => calls.filter(([c]) => c.endsWith('_get_usage')).map(([c]) => c),
  };
  return world;
}
