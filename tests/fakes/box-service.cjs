'use strict';
// A stand-in box service for tests: a few boxes with their states, live
// sessions and screens, the console picture, the embedded pages and the
// power-on call, on a free loopback port. `state` can be changed by the
// test; `requests` lists what was asked.
const http = require('node:http');
const { encodePng } = require('../../sidecar/lib/blender/png');

const SCREEN = encodePng(64, 36, (x) => (x < 32 ? [30, 120, 200] : [220, 220, 230]));

function defaultState() {
  return {
    up: true,
    signedIn: true,
    consoleAllowed: true,
    boxes: [
      { id: 'win-1', name: 'Windows desk', os: 'windows' },
      { id: 'ubu-1', name: '<b>Build</b> box', os: 'ubuntu' },
      { id: 'mac-1', name: 'Mac mini', os: 'mac' },
      { id: 'off-1', name: 'Spare', os: 'plan9' },
    ],
    states: {
      'win-1': { ok: true, phase: 'ready', label: 'Running', message: 'All good', preview: '/screens/win-1.png' },
      'ubu-1': { ok: true, phase: 'installing', label: 'Installing', message: 'Installing tools' },
      'mac-1': { ok: true, phase: 'ready', label: 'Running' },
      'off-1': { ok: true, phase: 'off', label: 'Off' },
    },
    live: {
      'win-1': { ok: true, sessions: [{ frameUrl: '/screens/win-1-live.png', driver: 'agent', agent: 'Claude', tool: 'box_screenshot', detail: 'looking' }] },
    },
  };
}

async function startBoxService() {
  const state = defaultState();
  const requests = [];
  const json = (res, status, value) => { res.writeHead(status, { 'Content-Type': 'application/json' }); res.end(JSON.stringify(value)); };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    requests.push(`${req.method} ${url.pathname}`);
    if (!state.up) { res.destroy(); return; }
    const p = url.pathname;
    let m;
    if (p === '/api/health') return json(res, 200, { ok: true, signedIn: state.signedIn });
    if (p === '/api/boxes') return json(res, 200, { ok: true, boxes: state.boxes });
    if ((m = /^\/api\/boxes\/([^/]+)\/state$/.exec(p))) return json(res, 200, state.states[m[1]] || { ok: false, error: 'no such box' });
    if ((m = /^\/api\/boxes\/([^/]+)\/live$/.exec(p))) return json(res, 200, state.live[m[1]] || { ok: true, sessions: [] });
    if ((m = /^\/api\/boxes\/([^/]+)\/start$/.exec(p)) && req.method === 'POST') {
      if (!state.states[m[1]]) return json(res, 404, { ok: false, error: 'no such box' });
      state.states[m[1]] = { ok: true, phase: 'starting', label: 'Starting' };
      return json(res, 200, { ok: true });
    }
    if (p.startsWith('/screens/') || (p === '/api/console.png' && state.consoleAllowed)) {
      res.writeHead(200, { 'Content-Type': 'image/png' });
      return res.end(SCREEN);
    }
    if (p === '/api/console.png') return json(res, 401, { ok: false, error: 'sign in' });
    if (p === '/page.html') { res.writeHead(200, { 'Content-Type': 'text/html' }); return res.end('<p>not a picture</p>'); }
    if (p.startsWith('/embed/')) {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      return res.end(`<!doctype html><title>embed</title><body data-page="${p.replace(/[^a-z0-9/_-]/gi, '')}">embedded ${p.replace(/[^a-z0-9/_-]/gi, '')}</body>`);
    }
    return json(res, 404, { ok: false, error: 'not found' });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  return {
    port, state, requests, base: `http://localhost:${port}`,
    stop: () => new Promise((resolve) => { server.closeAllConnections(); server.close(() => resolve()); }),
  };
}

module.exports = { startBoxService };
