'use strict';
// One GET over HTTPS for the usage requests: HTTPS only, no redirect
// followed (a bearer token never travels to a redirect target; a 3xx is an
// answer), one time limit for the whole exchange, body included. Nothing of
// the request or the answer is logged.
//
// Resolves { kind: 'no-response', error, timedOut } | { kind: 'cut-body', status, error, timedOut }
//        | { kind: 'complete', status, body }.

const https = require('node:https');
const http = require('node:http');

function httpsGet(url, headers, { timeoutMs, ca }) {
  return new Promise((resolve) => {
    let u;
    try { u = new URL(url); } catch { resolve({ kind: 'no-response', error: `invalid URL ${url}` }); return; }
    if (u.protocol !== 'https:') { resolve({ kind: 'no-response', error: `refusing ${u.protocol} (HTTPS only)` }); return; }
    let status = 0;
    let settled = false;
    const done = (v) => { if (!settled) { settled = true; clearTimeout(timer); resolve(v); } };
    let timedOut = false;
    const fail = (error) => done(status ? { kind: 'cut-body', status, error, timedOut } : { kind: 'no-response', error, timedOut });
    const req = https.request(u, { method: 'GET', headers, ...(ca ? { ca } : {}), agent: false }, (res) => {
      status = res.statusCode;
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        if (!res.complete) { fail('connection closed before the whole body arrived'); return; }
        done({ kind: 'complete', status, body: Buffer.concat(chunks).toString('utf8') });
      });
      res.on('aborted', () => fail('connection closed before the whole body arrived'));
      res.on('error', (err) => fail(err.message));
    });
    const timer = setTimeout(() => {
      timedOut = true;
      fail(`operation timed out after ${timeoutMs} milliseconds`);
      req.destroy();
    }, timeoutMs);
    req.on('error', (err) => fail(err.message));
    req.end();
  });
}

// "429 Too Many Requests": the code and its canonical reason phrase.
function statusText(code) {
  const phrase = http.STATUS_CODES[code];
  return phrase ? `${code} ${phrase}` : String(code);
}

module.exports = { httpsGet, statusText };
