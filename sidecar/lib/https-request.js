'use strict';
// One request over HTTPS for the sidecar's calls to outside services (the
// usage readings, the model catalogue, the video analysis, the image
// services): HTTPS only, no redirect followed (a bearer token or key never
// travels to a redirect target; a 3xx is an answer), one time limit for the
// whole exchange, body included, and a cap on the answer's size. Nothing of
// the request or the answer is logged.
//
// Resolves { kind: 'no-response', error, timedOut }
//        | { kind: 'cut-body', status, error, timedOut }
//        | { kind: 'too-large', status }
//        | { kind: 'complete', status, body } (body: text, or a Buffer with `raw`).

const https = require('node:https');
const http = require('node:http');

const MAX_ANSWER = 16 * 1024 * 1024;

// body: a string or Buffer sent as it is (the caller sets its type), or null.
function httpsRequest(method, url, headers, body, { timeoutMs, ca, maxBytes = MAX_ANSWER, raw = false }) {
  return new Promise((resolve) => {
    let u;
    try { u = new URL(url); } catch { resolve({ kind: 'no-response', error: 'invalid service address' }); return; }
    if (u.protocol !== 'https:') { resolve({ kind: 'no-response', error: `refusing ${u.protocol} (HTTPS only)` }); return; }
    let status = 0;
    let settled = false;
    let timedOut = false;
    let req = null;
    const done = (v) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      if (v.kind !== 'complete' && req) req.destroy();
      resolve(v);
    };
    const fail = (error) => done(status ? { kind: 'cut-body', status, error, timedOut } : { kind: 'no-response', error, timedOut });
    const timer = setTimeout(() => {
      timedOut = true;
      fail(`operation timed out after ${timeoutMs} milliseconds`);
    }, timeoutMs);
    const sent = body === null || body === undefined ? null : Buffer.from(body);
    const allHeaders = sent ? { ...headers, 'Content-Length': String(sent.length) } : headers;
    req = https.request(u, { method, headers: allHeaders, ...(ca ? { ca } : {}), agent: false }, (res) => {
      status = res.statusCode;
      const declared = Number(res.headers['content-length']);
      if (Number.isFinite(declared) && declared > maxBytes) { done({ kind: 'too-large', status }); return; }
      const chunks = [];
      let size = 0;
      res.on('data', (c) => {
        size += c.length;
        if (size > maxBytes) { done({ kind: 'too-large', status }); return; }
        chunks.push(c);
      });
      res.on('end', () => {
        if (!res.complete) { fail('connection closed before the whole body arrived'); return; }
        const all = Buffer.concat(chunks);
        done({ kind: 'complete', status, body: raw ? all : all.toString('utf8') });
      });
      res.on('aborted', () => fail('connection closed before the whole body arrived'));
      res.on('error', (err) => fail(err.message));
    });
    req.on('error', (err) => fail(err.message));
    req.end(sent || undefined);
  });
}

function httpsGet(url, headers, opts) {
  return httpsRequest('GET', url, headers, null, opts);
}

// "429 Too Many Requests": the code and its canonical reason phrase.
function statusText(code) {
  const phrase = http.STATUS_CODES[code];
  return phrase ? `${code} ${phrase}` : String(code);
}

module.exports = { httpsRequest, httpsGet, statusText, MAX_ANSWER };
