'use strict';
// A local stand-in for Forge's outside services, serving the fixture files
// of ./fixtures on the loopback:
//   /v0/servers[?cursor=page2]   the server catalogue, two pages
//   /npm/<package>/latest        { version } from fixtures/npm-latest.json
//                                (or the `latest` map given to start)
// Every request is recorded in `requests`.
//
//   const s = await startForgeStandIn({ down, latest })
//   s.endpoints (hand to createSidecar as forgeEndpoints), s.requests, await s.stop()

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const FIXTURES = path.join(__dirname, 'fixtures');
const fixture = (name) => fs.readFileSync(path.join(FIXTURES, name));

function startForgeStandIn({ down = false, latest = null } = {}) {
  const requests = [];
  const versions = latest || JSON.parse(fixture('npm-latest.json'));
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://stand-in');
    requests.push(url.pathname + url.search);
    const send = (status, body) => {
      res.writeHead(status, { 'content-type': 'application/json' });
      res.end(body);
    };
    if (down) return send(503, '{"error":"down"}');
    if (url.pathname === '/v0/servers') {
      return send(200, fixture(url.searchParams.get('cursor') === 'page2' ? 'servers-2.json' : 'servers-1.json'));
    }
    const m = /^\/npm\/(.+)\/latest$/.exec(url.pathname);
    if (m) {
      const name = decodeURIComponent(m[1]);
      if (!versions[name]) return send(404, '{"error":"not found"}');
      return send(200, JSON.stringify({ name, version: versions[name] }));
    }
    return send(404, '{"error":"not found"}');
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const base = `http://127.0.0.1:${server.address().port}`;
      resolve({
        base,
        requests,
        versions,
        endpoints: {
          catalogUrl: `${base}/v0/servers?limit=100`,
          npmLatestUrl: `${base}/npm/{package}/latest`,
          timeoutMs: 5000,
        },
        stop: () => new Promise((r) => { server.closeAllConnections(); server.close(() => r()); }),
      });
    });
  });
}

module.exports = { startForgeStandIn };
