import test from 'node:test';
import assert from 'node:assert';
import { isLocalLocation, socketUrl } from '../src/transport/location.js';
import { loc } from './helpers/transport-fakes.mjs';

test('local locations and the socket address', () => {
  const cases = [
    ['http://127.0.0.1:3030/', true, 'ws://127.0.0.1:3030'],
    ['http://localhost:3031/?solo=x', true, 'ws://localhost:3031'],
    ['https://localhost:8443/', true, 'wss://localhost:8443'],
    ['http://127.0.0.2:3030/', false, 'ws://127.0.0.2:3030'],
    ['http://app.test:3030/', false, 'ws://app.test:3030'],
    ['quenkapp://localhost/index.html', false, null],
  ];
  for (const [href, local, ws] of cases) {
    assert.equal(isLocalLocation(loc(href)), local, href);
    if (ws) assert.equal(socketUrl(loc(href)), ws, href);
  }
});
