'use strict';
// A small route table: exact paths or patterns with :params (and a last
// part "*" for the rest of the path), per method.
// Handlers get (req, res, { params, query, body, ctx }); helpers below read
// bodies with a size cap and answer JSON. Route options: rawBody (the
// handler reads the body itself), maxBody, jsonOnly (refuse with 415 any
// request whose Content-Type is not application/json, before the body).
// Failures answer { ok: false, code, error } with a code of the protocol
// table's HTTP_ERROR_CODES (lib/protocol.js).

const { HTTP_ERROR_CODES, httpCodeFor } = require('./protocol');

const MAX_JSON_BODY = 2 * 1024 * 1024;

// `code`: one of HTTP_ERROR_CODES; without one it follows the status.
class HttpError extends Error {
  constructor(status, message, code = httpCodeFor(status)) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

// The body of a failed request.
const failure = (code, error) => ({ ok: false, code, error });

function compile(pattern) {
  const keys = [];
  const src = pattern.split('/').map((part) => {
    if (part.startsWith(':')) { keys.push(part.slice(1)); return '([^/]+)'; }
    if (part === '*') { keys.push('*'); return '(.*)'; }
    return part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  }).join('/');
  return { re: new RegExp(`^${src}$`), keys };
}

function readBody(req, limit = MAX_JSON_BODY) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > limit) {
        reject(new HttpError(413, 'request body too large', HTTP_ERROR_CODES.TOO_LARGE));
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

// Every JSON body is an object of named fields: null, an array, a text or
// a number is the caller's error (400), never a handler's crash.
async function readJson(req, limit = MAX_JSON_BODY) {
  const buf = await readBody(req, limit);
  if (buf.length === 0) return {};
  let value;
  try {
    value = JSON.parse(buf.toString('utf8'));
  } catch {
    throw new HttpError(400, 'malformed JSON body', HTTP_ERROR_CODES.BAD_JSON);
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new HttpError(400, 'the JSON body must be an object', HTTP_ERROR_CODES.BAD_REQUEST);
  }
  return value;
}

// The request declares a JSON body (a cross-site form cannot).
function isJsonRequest(req) {
  const type = String(req.headers['content-type'] || '').split(';')[0].trim().toLowerCase();
  return type === 'application/json';
}

function sendJson(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
  res.end(body);
}

// One :param of a path; a bad percent-escape is the caller's error.
function decodePathPart(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    throw new HttpError(400, 'bad percent-escape in the path', HTTP_ERROR_CODES.BAD_REQUEST);
  }
}

class Router {
  constructor() { this.routes = []; }
  add(method, pattern, handler, opts = {}) {
    this.routes.push({ method, ...compile(pattern), handler, opts });
    return this;
  }
  get(p, h, o) { return this.add('GET', p, h, o); }
  post(p, h, o) { return this.add('POST', p, h, o); }
  put(p, h, o) { return this.add('PUT', p, h, o); }
  patch(p, h, o) { return this.add('PATCH', p, h, o); }
  delete(p, h, o) { return this.add('DELETE', p, h, o); }

  async handle(req, res, ctx) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const method = req.method === 'HEAD' ? 'GET' : req.method;
    let pathMatched = false;
    for (const r of this.routes) {
      const m = r.re.exec(url.pathname);
      if (!m) continue;
      pathMatched = true;
      if (r.method !== method) continue;
      const params = {};
      try {
        // A trailing "*" takes the rest of the path as it came (still encoded).
        r.keys.forEach((k, i) => { params[k] = k === '*' ? m[i + 1] : decodePathPart(m[i + 1]); });
        let body;
        if (r.opts.jsonOnly && !isJsonRequest(req)) {
          throw new HttpError(415, 'expected a JSON body (Content-Type: application/json)', HTTP_ERROR_CODES.UNSUPPORTED_TYPE);
        }
        if (method !== 'GET' && method !== 'DELETE' && !r.opts.rawBody) body = await readJson(req, r.opts.maxBody);
        const out = await r.handler(req, res, { params, query: url.searchParams, body, ctx, url });
        if (out !== undefined && !res.headersSent) sendJson(res, 200, out);
      } catch (err) {
        if (err instanceof HttpError) {
          if (!res.headersSent) sendJson(res, err.status, failure(err.code, err.message));
          return true;
        }
        throw err;
      }
      return true;
    }
    if (pathMatched) {
      sendJson(res, 405, failure(HTTP_ERROR_CODES.METHOD_NOT_ALLOWED, 'method not allowed'));
      return true;
    }
    return false;
  }
}

module.exports = { Router, HttpError, failure, readBody, readJson, sendJson, isJsonRequest, MAX_JSON_BODY };
