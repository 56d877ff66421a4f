'use strict';
// HTTP helpers for sidecar tests: requests to a sidecar on a loopback port
// (with its own Host header, as the page sends them) and a sidecar over
// fresh temporary folders.

const http = require('node:http');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { newSecret } = require('../../lib/auth');

// The launch secret of every sidecar these tests start (pass it as
// createSidecar({ secret: SECRET })); requests carry it unless `auth` is false.
const SECRET = newSecret();
const AUTH = { authorization: `Bearer ${SECRET}` };

// Sends one request and resolves with { status, headers, buf, text, json }
// (json is null when the answer is not JSON). `body` is sent as is when it
// is a string or Buffer and as JSON text otherwise; `json` sends JSON with
// its content type. `auth: false` leaves the secret out.
function request(port, { method = 'GET', path: p = '/', headers = {}, body, json, auth = true } = {}) {
  let data = body;
  const extra = auth ? { ...AUTH } : {};
  if (json !== undefined) {
    data = JSON.stringify(json);
    extra['content-type'] = 'application/json';
  } else if (data !== undefined && typeof data !== 'string' && !Buffer.isBuffer(data)) {
    data = JSON.stringify(data);
  }
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port, method, path: p,
      headers: { host: `127.0.0.1:${port}`, ...extra, ...headers },
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const buf = Buffer.concat(chunks);
        const text = buf.toString('utf8');
        let parsed = null;
        try { parsed = JSON.parse(text); } catch { /* not JSON */ }
        resolve({ status: res.statusCode, headers: res.headers, buf, text, json: parsed });
      });
    });
    req.on('error', reject);
    if (data !== undefined) req.write(data);
    req.end();
  });
}

function get(port, p, headers = {}) {
  return request(port, { path: p, headers });
}

// A sidecar on a free loopback port serving a fresh temporary page folder
// with a fresh temporary data folder; `prepare({ publicDir, dataDir })` may
// fill them before it starts; `opts` go to createSidecar too. Stopped and
// removed when the test ends.
async function startTempSidecar(t, prepare, opts = {}) {
  // Loaded here so tests can set up HOME and the like before the app loads.
  const { createSidecar } = require('../../lib/app');
  const publicDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-pub-'));
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-data-'));
  if (prepare) prepare({ publicDir, dataDir });
  const sc = createSidecar({ ...opts, port: 0, publicDir, dataDir, secret: SECRET });
  const { port } = await sc.listen();
  t.after(async () => {
    await sc.close();
    fs.rmSync(publicDir, { recursive: true, force: true });
    fs.rmSync(dataDir, { recursive: true, force: true });
  });
  return { sc, port, publicDir, dataDir };
}

module.exports = { request, get, startTempSidecar, SECRET, AUTH };
