// The Nodes view's rules: roles and names, which tabs become cards (one per
// agent identity), the layout, the edges from room messages, a card's
// status and the zoom's bounds.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  nodeRole, nodeName, pickNodes, allNodes, layoutNodes, edgesFor, nodeStatus, zoomAbout, clampZoom, edgePath, clockText, YOU_ID,
} from '../src/grid/nodes-logic.js';
import { vendorFromText } from '../src/core/agent-tabs.js';

const env = (extra = {}) => ({
  vendorOf: (t) => t.vendor || 'shell',
  isAgent: (t) => Boolean(t.vendor && t.vendor !== 'shell'),
  identity: (t) => `${t.vendor}:${t.model || ''}`,
  model: (t) => t.model || null,
  leadVendor: null,
  ...extra,
});

test('roles and names follow the titles', () => {
  const roles = [
    [{ title: 'Lead planner' }, 'lead'],
    [{ title: 'orchestrator' }, 'lead'],
    [{ title: 'lead reviewer' }, 'review'],
    [{ title: 'x', agentTitle: 'verify the build' }, 'review'],
    [{ title: 'claude' }, 'worker'],
  ];
  for (const [tab, want] of roles) assert.equal(nodeRole(tab), want, tab.title);
  const names = [
    [{ title: 'agent mapi·codex·w2' }, 0, 'codex', 'Codex w2'],
    [{ title: 'Agent MAPI - gemini' }, 4, 'gemini', 'Gemini 5'],
    [{ title: 'agent mapi: x1 : averyverylongname!' }, 1, 'claude', 'X1 averyver'],
    [{ title: '  fix   the   tests ' }, 0, 'claude', 'fix the tests'],
    [{ title: 'shell' }, 2, 'codex', 'Codex'],
    [{ title: 'Shell' }, 2, 'shell', 'Shell 3'],
  ];
  for (const [tab, i, vendor, want] of names) assert.equal(nodeName(tab, i, vendor), want, tab.title);
});

test('cards: one per identity, lead by role or the room\'s lead vendor, reviewer, workers and shells', () => {
  const tabs = [
    { id: 'a', title: 'codex one', vendor: 'codex', model: 'gpt-5' },
    { id: 'b', title: 'codex two', vendor: 'codex', model: 'gpt-5' },
    { id: 'c', title: 'claude', vendor: 'claude', model: 'opus' },
    { id: 'd', title: 'review it', vendor: 'gemini' },
    { id: 'e', title: 'Shell', vendor: 'shell' },
    { id: 'f', title: 'gone', vendor: 'claude', model: 'x', alive: false },
    { id: 'g', title: 'hidden', vendor: 'claude', model: 'y', hidden: true },
  ];
  const g = pickNodes(tabs, env({ leadVendor: 'Claude' }));
  assert.equal(g.lead.id, 'c');
  assert.equal(g.review.id, 'd');
  assert.deepEqual(g.workers.map((n) => n.id), ['a'], 'two Codex tabs on the same model give one card');
  assert.deepEqual(g.shells.map((n) => n.id), ['e']);
  assert.equal(g.you.id, YOU_ID);
  assert.equal(g.lead.model, 'opus');
  const noLead = pickNodes(tabs.slice(0, 2), env());
  assert.equal(noLead.lead, null);
});

test('layout: columns, rows, the band and user-moved cards', () => {
  const worker = (i) => ({ id: `w${i}`, role: 'worker' });
  const g = { you: { id: YOU_ID }, lead: null, review: null, workers: Array.from({ length: 7 }, (_, i) => worker(i)), shells: [] };
  const at = layoutNodes(g, 2000, 1000);
  assert.deepEqual(at.get(YOU_ID), { x: 210, y: 500 });
  // Without a lead the workers start at 46 % of the width (at least 402 px right of you).
  assert.equal(at.get('w0').x, 920);
  // Seven workers: two columns of four rows.
  const xs = [...new Set(g.workers.map((w) => at.get(w.id).x))];
  assert.deepEqual(xs, [920, 1242]);
  assert.deepEqual(g.workers.slice(0, 4).map((w) => Math.round(at.get(w.id).y)), [245, 415, 585, 755]);
  const withLead = layoutNodes({ ...g, lead: { id: 'L' }, workers: [worker(0)] }, 1200, 600);
  assert.equal(withLead.get('L').x, 507, 'at least 347 px right of you');
  assert.equal(withLead.get('w0').x, 864, 'at least 357 px right of the lead');
  assert.equal(withLead.get('w0').y, 300, 'one row sits in the middle');
  const moved = layoutNodes(g, 2000, 1000, new Map([['w3', { x: 5, y: 6 }], ['nope', { x: 1, y: 1 }]]));
  assert.deepEqual(moved.get('w3'), { x: 5, y: 6 });
  assert.equal(moved.has('nope'), false);
  assert.deepEqual(layoutNodes(g, 0, 0).get(YOU_ID), { x: 160, y: 300 }, 'a graph not laid out yet counts as 1200 × 600');
});

test('edges: addressed messages, replies, mentions, and a lead for every worker left alone', () => {
  const tabs = [
    { id: 'cl', title: 'claude', vendor: 'claude', model: 'opus' },
    { id: 'cx', title: 'codex', vendor: 'codex', model: 'gpt' },
    { id: 'ag', title: 'antigravity', vendor: 'gemini' },
    { id: 'oc', title: 'opencode', vendor: 'opencode' },
  ];
  const g = pickNodes(tabs, env());
  const recent = [
    { id: 'm1', vendor: 'codex', to: 'claude', text: 'over to you' },
    { id: 'm2', vendor: 'claude', parentId: 'm1', text: 'thanks @gemini and @nobody' },
    { id: 'm3', author: 'You', text: 'hello' },
  ];
  const edges = edgesFor(g, recent, vendorFromText);
  const has = (a, b) => edges.some(([x, y]) => x === a && y === b);
  assert.ok(has('cx', 'cl'), 'Codex addressed Claude');
  assert.ok(has('cx', 'cl') && !has('cl', 'cl'), 'no edge to itself');
  assert.ok(has('cl', 'ag'), '@gemini goes to the Antigravity card');
  assert.ok(!edges.some(([, b]) => b === undefined || b === null));
  // No lead: the human stands in, and every worker without an edge gets one from it.
  assert.ok(has(YOU_ID, 'oc'));
  assert.equal(edges.length, new Set(edges.map((e) => e.join('>'))).size, 'each edge once');
  const led = pickNodes([{ id: 'L', title: 'lead', vendor: 'claude' }, { id: 'w', title: 'w', vendor: 'codex' }], env());
  assert.deepEqual(edgesFor(led, [], vendorFromText), [[YOU_ID, 'L'], ['L', 'w']]);
  const nums = edgePath({ x: 300, y: 100 }, { x: 700, y: 200 }).match(/-?[\d.]+/g).map(Number);
  assert.deepEqual(nums.map((n) => Math.round(n * 100) / 100), [426, 100, 488.16, 100, 511.84, 200, 574, 200]);
  const close = edgePath({ x: 300, y: 0 }, { x: 560, y: 0 }).match(/-?[\d.]+/g).map(Number);
  assert.equal(close[2] - close[0], 48, 'the control points are pulled at least 48 px');
});

test('status, zoom bounds and the stream clock', () => {
  const agent = { role: 'worker' };
  const now = 1_000_000;
  const cases = [
    [{ agentRuns: false }, 'not started'],
    [{ act: { status: 'planning', ts: now - 1000, lastText: 'the plan' }, now }, 'planning'],
    [{ act: { status: 'talking', ts: now - 1000, lastText: 'calling swarm_room now' }, now }, 'tool'],
    [{ act: { status: 'planning', ts: now - 400000, lastText: '' }, now, running: true }, 'working'],
    [{ now }, 'idle'],
  ];
  for (const [opts, want] of cases) assert.equal(nodeStatus(agent, opts), want, want);
  assert.equal(nodeStatus({ role: 'shell' }, { agentRuns: false }), 'idle');
  let v = { zoom: 1, panX: 0, panY: 0 };
  for (let i = 0; i < 50; i++) v = zoomAbout(v, 100, 100, -500);
  assert.equal(v.zoom, 2);
  for (let i = 0; i < 50; i++) v = zoomAbout(v, 100, 100, 500);
  assert.equal(v.zoom, 0.4);
  const z = zoomAbout({ zoom: 1, panX: 10, panY: 20 }, 110, 220, -200);
  const keep = (p, q) => ((p - q.panX) / q.zoom);
  assert.ok(Math.abs(keep(110, z) - 100) < 1e-9, 'the point under the pointer stays');
  assert.equal(clampZoom(9), 2);
  assert.equal(clockText(new Date(2026, 0, 2, 3, 4, 5)), '03:04:05');
  assert.equal(allNodes({ you: { id: 'y' }, lead: null, review: null, workers: [], shells: [] }).length, 1);
});
