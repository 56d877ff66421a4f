'use strict';
// One POST over HTTPS to an image service: HTTPS only, no redirect followed
// (a key never travels to a redirect target), one time limit for the whole
// exchange and a cap on the answer's size. Nothing of the request or the
// answer is logged.
//
// Resolves { kind: 'no-response', error } | { kind: 'too-large', status }
//        | { kind: 'complete', status, body (Buffer) }.

const https = require('node:https');

const MAX_ANSWER_BYTES = 64 * 1024 * 1024;

function httpsPost(url, headers, body, { timeoutMs, ca, maxBytes = MAX_ANSWER_BYTES }) {
  return new Promise((resolve) => {
    let u;
    try { u = new URL(url); } catch { resolve({ kind: 'no-response', error: 'invalid service address' }); return; }
    if (u.protocol !== 'https:') { resolve({ kind: 'no-response', error: `refusing ${u.protocol} (HTTPS only)` }); return; }
    let settled = false;
    let req = null;
    const done = (v) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      if (req) req.destroy();
      resolve(v);
    };
    const timer = setTimeout(() => done({ kind: 'no-response', error: `no answer within ${(timeoutMs / 1000).toFixed(1)} s` }), timeoutMs);
    req = https.request(u, {
      method: 'POST',
      headers: { ...headers, 'Content-Length': String(body.length) },
      ...(ca ? { ca } : {}),
      agent: false,
    }, (res) => {
      const declared = Number(res.headers['content-length']);
      if (Number.isFinite(declared) && declared > maxBytes) { done({ kind: 'too-large', status: res.statusCode }); return; }
      const chunks = [];
      let size = 0;
      res.on('data', (c) => {
        size += c.length;
        if (size > maxBytes) { done({ kind: 'too-large', status: res.statusCode }); return; }
        chunks.push(c);
      });
      res.on('end', () => {
        if (!res.complete) { done({ kind: 'no-response', error: 'the answer was cut short' }); return; }
        done({ kind: 'complete', status: res.statusCode, body: Buffer.concat(chunks) });
      });
      res.on('aborted', () => done({ kind: 'no-response', error: 'the answer was cut short' }));
      res.on('error', (err) => done({ kind: 'no-response', error: err.message }));
    });
    req.on('error', (err) => done({ kind: 'no-response', error: err.message }));
    req.end(body);
  });
}

module.exports = { httpsPost, MAX_ANSWER_BYTES };
