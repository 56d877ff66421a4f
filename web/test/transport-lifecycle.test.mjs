import test from 'node:test';
import assert from 'node:assert';
import { createConnectionLifecycle } from '../src/transport/lifecycle.js';
import { fakeTimers, fakeDoc } from './helpers/transport-fakes.mjs';

test('connection lifecycle: status texts, notice once, schedule and the attach choice', async () => {
  const timers = fakeTimers();
  const doc = fakeDoc();
  const sent = [];
  const written = [];
  const connects = [];
  const transport = {
    isConnected: true,
    send: (m) => sent.push(m),
    setActiveSession: () => {},
    getTabs: async () => null,
    reconnectAfter: (ms) => connects.push(ms),
  };
  let hostTabs = [];
  let active = null;
  const host = {
    getTabs: () => hostTabs,
    getActiveTabId: () => active,
    setActiveTabId: (id) => { active = id; },
    terminalSize: () => ({ cols: 120, rows: 40 }),
    writeToTerminal: (t) => written.push(t),
  };
  const lc = createConnectionLifecycle({ transport, desktop: true, host: () => host, doc, timers, fetchLite: () => {}, powerState: () => 'active' });
  for (let i = 0; i < 6; i++) lc.onClose();
  assert.deepEqual(connects, [800, 1100, 1400, 1700, 2000, 2000]);
  assert.equal(doc.els['status-dot'].className, 'dot disconnected');
  assert.equal(doc.els['status-text'].textContent, 'Sidecar unreachable — retrying…');
  assert.equal(written.length, 1);
  assert.match(written[0], /^\r\n\[Local sidecar not responding\. Retrying every 2s\./);

  // Open with no tabs anywhere: a new Shell is created at the terminal's size.
  await lc.onOpen();
  assert.equal(doc.els['status-text'].textContent, 'Connected');
  assert.equal(doc.els['status-dot'].className, 'dot connected');
  assert.deepEqual(sent.splice(0), [{ type: 'client-visibility', visible: true }, { type: 'create-tab', cols: 120, rows: 40, title: 'Shell' }]);

  // Saved active tab present: attach it and ask for the list.
  hostTabs = [{ id: '__p', title: '__quenk_probe__x' }, { id: 'a', title: 'Shell' }, { id: 'b', title: 'Logs' }];
  active = 'b';
  await lc.onOpen();
  assert.deepEqual(sent.splice(0).slice(1), [{ type: 'attach', sessionId: 'b', cols: 120, rows: 40 }, { type: 'list-tabs' }]);
  // Saved active tab gone or a probe: the first non-probe tab.
  active = '__p';
  await lc.onOpen();
  assert.deepEqual(sent.splice(0).slice(1), [{ type: 'attach', sessionId: 'a', cols: 120, rows: 40 }, { type: 'list-tabs' }]);
  assert.equal(active, 'a');
  // Desktop mode asks the transport for the tabs first.
  transport.getTabs = async () => [{ id: 'z', title: 'Shell' }];
  await lc.onOpen();
  assert.deepEqual(sent.splice(0).slice(1), [{ type: 'attach', sessionId: 'z', cols: 120, rows: 40 }]);
  // Visibility goes out only when it changes.
  lc.sendVisibility(false);
  assert.equal(sent.length, 0);
  // Closing again after an open shows "Disconnected"; the notice is not repeated.
  lc.onClose();
  assert.equal(doc.els['status-text'].textContent, 'Disconnected');
  assert.equal(written.length, 1);
});

test('connection lifecycle outside desktop mode retries every 3 s', () => {
  const connects = [];
  const lc = createConnectionLifecycle({
    transport: { isConnected: false, reconnectAfter: (ms) => connects.push(ms) },
    desktop: false, host: () => ({}), doc: fakeDoc(), timers: fakeTimers(), fetchLite: () => {},
  });
  lc.onClose(); lc.onClose(); lc.onClose();
  assert.deepEqual(connects, [3000, 3000, 3000]);
});
