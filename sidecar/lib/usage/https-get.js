'use strict';
// One request over HTTPS for the sidecar's calls to outside services (the
// usage requests, the video analysis): HTTPS only, no redirect followed (a
// bearer token or key never travels to a redirect target; a 3xx is an
// answer), one time limit for the whole exchange, body included, and a cap
// on the answer's size. Nothing of the request or the answer is logged.
//
// Resolves { kind: 'no-response', error, timedOut } | { kind: 'cut-body', status, error, timedOut }
//        | { kind: 'complete', status, body }.

const https = require('node:https');
const http = require('node:http');

const MAX_ANSWER = 16 * 1024 * 1024;

function httpsGet(url, headers, opts) {
  return httpsRequest('GET', url, headers, null, opts);
}

// body: a string or Buffer sent as it is (the caller sets its type), or null.
function httpsRequest(method, url, headers, body, { timeoutMs, ca, maxBytes = MAX_ANSWER }) {
  return new Promise((resolve) => {
    let u;
    try { u = new URL(url); } catch { resolve({ kind: 'no-response', error: `invalid URL ${url}` }); return; }
    if (u.protocol !== 'https:') { resolve({ kind: 'no-response', error: `refusing ${u.protocol} (HTTPS only)` }); return; }
    let status = 0;
    let settled = false;
    const done = (v) => { if (!settled) { settled = true; clearTimeout(timer); resolve(v); } };
    let timedOut = false;
    const fail = (error) => done(status ? { kind: 'cut-body', status, error, timedOut } : { kind: 'no-response', error, timedOut });
    const sent = body === null || body === undefined ? null : Buffer.from(body);
    const allHeaders = sent ? { ...headers, 'Content-Length': String(sent.length) } : headers;
    const req = https.request(u, { method, headers: allHeaders, ...(ca ? { ca } : {}), agent: false }, (res) => {
      status = res.statusCode;
      const chunks = [];
      let size = 0;
      res.on('data', (c) => {
        size += c.length;
        if (size > maxBytes) { fail(`the answer is larger than ${maxBytes} bytes`); req.destroy(); return; }
        chunks.push(c);
      });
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
    req.end(sent || undefined);
  });
}

// "429 Too Many Requests": the code and its canonical reason phrase.
function statusText(code) {
  const phrase = http.STATUS_CODES[code];
  return phrase ? `${code} ${phrase}` : String(code);
}

module.exports = { httpsGet, httpsRequest, statusText };
