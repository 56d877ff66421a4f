'use strict';
// A local stand-in for the model catalogue's services, serving the fixture
// files of ./fixtures on the loopback. Paths:
//   /api/v1/models                           the catalogue
//   /bench?slug=<s>, /models/<s>/endpoints, /activity?permaslug=<p>
// A slug of "fail/model" answers 500 (the failure fixture); every request is
// recorded in `requests`.
//
//   const s = await startCatalogueStandIn({ down })  // down: refuse everything with 503
//   s.endpoints  (hand to createSidecar as arenaEndpoints), s.requests, await s.stop()

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const FIXTURES = path.join(__dirname, 'fixtures');
const fixture = (name) => fs.readFileSync(path.join(FIXTURES, name));

function startCatalogueStandIn({ down = false } = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://stand-in');
    requests.push(url.pathname + url.search);
    const send = (status, body) => {
      res.writeHead(status, { 'content-type': 'application/json' });
      res.end(body);
    };
    const slug = url.searchParams.get('slug') || url.searchParams.get('permaslug') || decodeURIComponent(url.pathname.replace(/^\/models\/|\/endpoints$/g, ''));
    if (down || slug === 'fail/model') return send(503, '{"error":"down"}');
    if (url.pathname === '/api/v1/models') return send(200, fixture('models.json'));
    if (url.pathname === '/bench') return send(200, fixture('benchmarks.json'));
    if (/^\/models\/.+\/endpoints$/.test(url.pathname)) return send(200, fixture('endpoints.json'));
    if (url.pathname === '/activity') return send(200, fixture('activity.json'));
    return send(404, '{"error":"not found"}');
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const base = `http://127.0.0.1:${server.address().port}`;
      resolve({
        base,
        requests,
        endpoints: {
          catalogueUrl: `${base}/api/v1/models`,
          benchmarksUrl: `${base}/bench?slug={slug}`,
          endpointsUrl: `${base}/models/{slug}/endpoints`,
          activityUrl: `${base}/activity?permaslug={permaslug}`,
          timeoutMs: 5000,
        },
        stop: () => new Promise((r) => { server.closeAllConnections(); server.close(() => r()); }),
      });
    });
  });
}

module.exports = { startCatalogueStandIn };
