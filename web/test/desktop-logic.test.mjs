// The remote desktop panel's rules without a page: phases, OS names, a
// box's screen address, the driver line, the card's message and the count.
import test from 'node:test';
import assert from 'node:assert/strict';
import { phaseOf, osName, screenAddress, pictureUrl, isConsolePicture, driverLine, cardMessage, runningCount } from '../src/desktop/logic.js';

test('phases and OS names', () => {
  const cases = [
    [{ phase: 'ready' }, ['ready', '#22d3a4', 'Running']], [{ phase: 'tools' }, ['tools', '#e0a33e', 'Connecting tools']],
    [{ phase: 'signing_in' }, ['signing_in', '#e0a33e', 'Signing in']], [{ phase: 'off' }, ['off', '#555', 'Off']],
    [{ phase: 'failed' }, ['failed', '#d0384b', 'Failed']], [{ phase: 'installing' }, ['installing', '#e0a33e', 'Installing']],
    [{ phase: 'resizing', label: 'Resizing disk' }, ['resizing', '#e0a33e', 'Resizing disk']], [{ phase: 'odd' }, ['odd', '#e0a33e', 'odd']],
    [null, ['starting', '#e0a33e', 'Starting']],
  ];
  for (const [state, want] of cases) {
    const p = phaseOf(state);
    assert.deepEqual([p.phase, p.colour, p.text], want, JSON.stringify(state));
  }
  assert.deepEqual(['windows', 'ubuntu', 'mac', 'linux', 'plan9', undefined].map(osName), ['Windows', 'Ubuntu', 'macOS', 'Linux', 'plan9', '']);
});

test('screen addresses: live frame, preview, the Mac console, none', () => {
  const base = 'http://localhost:4780';
  const cases = [
    [{ box: { os: 'windows' }, state: { preview: '/p.png' }, session: { frameUrl: '/live.png?x=1' }, base }, `${base}/live.png?x=1&w=640&_=42`],
    [{ box: { os: 'windows' }, state: { preview: '/p.png' }, session: null, base }, `${base}/p.png?w=640&_=42`],
    [{ box: { os: 'windows' }, state: { preview: '/p.png' }, session: null, base: null }, '/p.png?w=640&_=42'],
    [{ box: { os: 'mac' }, state: { phase: 'ready' }, session: null, base }, `${base}/api/console.png?os=mac&_=42`],
    [{ box: { os: 'mac' }, state: { phase: 'ready' }, session: null, base: null }, null],
    [{ box: { os: 'mac' }, state: { phase: 'starting' }, session: null, base }, null],
    [{ box: { os: 'ubuntu' }, state: { phase: 'ready' }, session: null, base }, null],
  ];
  for (const [args, want] of cases) assert.equal(screenAddress({ ...args, now: 42 }), want, JSON.stringify(args));
  assert.equal(pictureUrl(`${base}/a.png?w=640&_=1`), `/api/desktop/picture?url=${encodeURIComponent(`${base}/a.png?w=640&_=1`)}`);
  assert.deepEqual([isConsolePicture(`${base}/api/console.png?os=mac&_=1`), isConsolePicture(`${base}/p.png?w=640`)], [true, false]);
});

test('driver line, card message, running count', () => {
  const lines = [
    [{ agent: 'Claude', tool: 'box_screenshot', detail: 'looking' }, { name: 'Claude', rest: ' · box_screenshot · looking' }],
    [{ driver: 'human' }, { name: 'Someone', rest: ' is driving' }],
    [{ driver: 'agent', detail: 'typing' }, { name: 'Agent', rest: ' · typing' }],
    [null, null],
  ];
  for (const [session, want] of lines) assert.deepEqual(driverLine(session), want);
  const messages = [
    [{ phase: 'off', address: 'x', loaded: false, state: { message: 'm' } }, 'Off — turn it on with ⏻'],
    [{ phase: 'ready', address: 'x', loaded: false, state: { message: 'm' } }, 'Loading the screen…'],
    [{ phase: 'ready', address: 'x', loaded: true, state: { message: 'm' } }, 'm'],
    [{ phase: 'ready', address: null, loaded: false, state: {} }, 'Waiting for the screen…'],
  ];
  for (const [args, want] of messages) assert.equal(cardMessage(args), want);
  const states = new Map([['a', { phase: 'ready' }], ['b', { phase: 'off' }], ['c', {}]]);
  assert.deepEqual(runningCount([{ id: 'a' }, { id: 'b' }, { id: 'c' }, { id: 'd' }], states), { running: 1, all: 4 });
});
