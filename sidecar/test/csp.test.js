'use strict';
// The page tree is served with a Content-Security-Policy that keeps the page
// on its own origin; an HTML document's policy admits its own inline
// scripts by hash, and nothing else inline.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { startTempSidecar, get } = require('./helpers/http');

const INLINE = 'console.log("start")';
const hashOf = (text) => `'sha256-${crypto.createHash('sha256').update(text).digest('base64')}'`;

test('the page and its files carry the policy', async (t) => {
  const { port } = await startTempSidecar(t, ({ publicDir }) => {
    fs.writeFileSync(path.join(publicDir, 'index.html'),
      `<!doctype html><script>${INLINE}</script><script type="module" src="/bundle.js"></script><script src="/x.js">ignored</script>`);
    fs.writeFileSync(path.join(publicDir, 'mark.svg'), '<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>');
  });
  const page = await get(port, '/');
  assert.equal(page.status, 200);
  const policy = page.headers['content-security-policy'];
  const directives = Object.fromEntries(policy.split(/;\s*/).map((d) => { const [k, ...v] = d.split(' '); return [k, v]; }));
  assert.deepEqual(directives['default-src'], ["'self'"]);
  assert.deepEqual(directives['script-src'], ["'self'", "'wasm-unsafe-eval'", hashOf(INLINE)]);
  assert.deepEqual(directives['img-src'], ["'self'", 'data:', 'blob:', 'quenkfile:']);
  assert.deepEqual(directives['connect-src'], ["'self'", `ws://127.0.0.1:${port}`, 'blob:', 'data:', 'quenkfile:', 'https://quenkdesk.dev']);
  assert.deepEqual(directives['object-src'], ["'none'"]);
  assert.deepEqual(directives['base-uri'], ["'none'"]);
  assert.deepEqual(directives['frame-ancestors'], ["'self'"]);

  // A picture opened as a document runs none of its script.
  const svg = await get(port, '/mark.svg');
  assert.match(svg.headers['content-security-policy'], /script-src 'self' 'wasm-unsafe-eval'(;|$)/);
});
