'use strict';
// The agents' failures the page reports: kept in memory (bounded, the
// last hour), a vendor that hit a rate limit or quota in the last minutes
// reported as limited, and the team tools' vendor choice passing over it.

const test = require('node:test');
const assert = require('node:assert');
const { createRouterFailures, LIMITED_MS, MAX_ENTRIES, KEEP_MS } = require('../lib/agent-router/failures');
const { vendorsReport, routePool, routeTask } = require('../lib/swarm-tools/logic');
const { prepareEnv } = require('./sessions-helpers');
const { request, startTempSidecar } = require('./helpers/http');
const { Client: McpClient } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');

prepareEnv();

test('limited: a rate limit or quota of the last minutes, per vendor with its models', () => {
  const MIN = 60000;
  // [reports as [minutes ago, vendor, model, reason], the limited vendors' models]
  const cases = [
    [[[1, 'codex', 'gpt-5.5', 'rate_limit']], { codex: ['gpt-5.5'] }],
    [[[1, 'Claude', 'opus', 'quota_exceeded'], [2, 'claude', 'sonnet', 'rate_limit']], { claude: ['sonnet', 'opus'] }],
    [[[1, 'gemini', null, 'provider_error'], [1, 'codex', 'o3', 'network_error'], [1, 'grok', 'x', 'unknown']], {}],
    [[[LIMITED_MS / MIN + 1, 'codex', 'gpt-5.5', 'rate_limit']], {}],
    [[[1, 'codex', null, 'rate_limit'], [1, 'codex', null, 'rate_limit']], { codex: [null] }],
    [[[1, 'codex', 'gpt-5.5', 'made up'], [1, '', 'x', 'rate_limit']], {}],
  ];
  for (const [reports, want] of cases) {
    let now = 10 * KEEP_MS;
    const f = createRouterFailures({ now: () => now });
    const end = now;
    for (const [ago, vendor, model, reason] of [...reports].sort((a, b) => b[0] - a[0])) {
      now = end - ago * MIN;
      f.record({ vendor, model, reason });
    }
    now = end;
    const limited = f.limited();
    assert.deepEqual(Object.fromEntries(Object.entries(limited).map(([k, v]) => [k, v.models])), want, JSON.stringify(reports));
    for (const v of Object.values(limited)) assert.ok(v.until > end && v.until <= end + LIMITED_MS);
  }
});

test('the failures kept: the newest ones only, none older than the hour, each as recorded', () => {
  let now = 0;
  const f = createRouterFailures({ now: () => now });
  assert.equal(f.record({ model: 'x', reason: 'rate_limit' }), null, 'no vendor, nothing kept');
  for (let i = 0; i < MAX_ENTRIES + 50; i++) { now = i; f.record({ vendor: 'codex', model: `m${i}`, reason: 'rate_limit' }); }
  const recent = f.recent();
  assert.equal(recent.length, MAX_ENTRIES);
  assert.deepEqual([recent[0].model, recent[recent.length - 1].model], [`m${MAX_ENTRIES + 49}`, 'm50']);
  assert.equal(f.record({ vendor: 'x'.repeat(100), model: 'y', reason: 'not one of ours' }).reason, 'unknown');
  now += KEEP_MS + 1;
  assert.deepEqual(f.recent(), []);
});

test('the vendor report and routing pass over a limited vendor while another is there', () => {
  const ready = { claude: { status: 'ready' }, codex: { status: 'ready' }, gemini: { status: 'ready' } };
  const limitedCodex = { codex: { models: ['gpt-5.5'], reasons: ['rate_limit'], until: 1e12 } };
  const report = vendorsReport(ready, limitedCodex);
  const codex = report.find((v) => v.vendor === 'codex');
  assert.deepEqual([codex.available, codex.limited.models, codex.limited.reasons], [false, ['gpt-5.5'], ['rate_limit']]);
  assert.equal(report.find((v) => v.vendor === 'claude').limited, null);
  const task = 'review the diff and fix the failing test';
  const cases = [
    [ready, {}, 'codex'],
    [ready, limitedCodex, 'claude'],
    // Every installed vendor limited: the best of them still.
    [{ codex: { status: 'ready' }, claude: { status: 'not_installed' }, gemini: { status: 'not_installed' }, grok: { status: 'not_installed' }, opencode: { status: 'not_installed' }, cursor: { status: 'not_installed' }, copilot: { status: 'not_installed' } }, limitedCodex, 'codex'],
  ];
  for (const [status, limited, want] of cases) {
    assert.equal(routeTask(task, routePool(vendorsReport(status, limited))).vendor, want, JSON.stringify(limited));
  }
});

test('through the sidecar: a reported rate limit is kept and the team tools report the vendor limited', async (t) => {
  const { sc, port } = await startTempSidecar(t);
  const post = async (json) => (await request(port, { method: 'POST', path: '/api/agent-router/fail', json })).json;
  assert.equal((await post({ vendor: 'codex', model: 'gpt-5.5', reason: 'rate_limit' })).ok, true);
  assert.equal((await post({ vendor: 'claude', model: 'opus', reason: 'provider_error' })).ok, true);
  assert.equal((await post({ model: 'x', reason: 'rate_limit' })).ok, false);

  const kept = (await request(port, { path: '/api/agent-router/failures' })).json;
  assert.deepEqual(kept.recent.map((e) => [e.vendor, e.model, e.reason]), [['claude', 'opus', 'provider_error'], ['codex', 'gpt-5.5', 'rate_limit']]);
  assert.deepEqual(Object.keys(kept.limited), ['codex']);

  const c = new McpClient({ name: 'router-test', version: '1' });
  await c.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${sc.ctx.auth.mcpToken()}` } },
  }));
  t.after(() => c.close());
  const vendors = JSON.parse((await c.callTool({ name: 'swarm_vendors', arguments: {} })).content[0].text).vendors;
  const codex = vendors.find((v) => v.vendor === 'codex');
  assert.deepEqual([codex.available, codex.limited && codex.limited.models], [false, ['gpt-5.5']]);
  assert.equal(vendors.find((v) => v.vendor === 'claude').limited, null, 'a provider error is no limit');
  const routed = JSON.parse((await c.callTool({ name: 'swarm_route', arguments: { task: 'review the diff and fix the failing test' } })).content[0].text);
  // Named only when nothing else can take it, and then said to be limited.
  if (routed.vendor === 'codex') assert.deepEqual(routed.limited.models, ['gpt-5.5']);
  else assert.equal(routed.limited, null);
});
