'use strict';
// Requests to the box service at the table's address: JSON calls and the
// screens' pictures, each with a time limit and a size cap. Picture
// addresses the service hands out are fetched only when they are on the
// service's own origin.
const http = require('node:http');
const https = require('node:https');

const MAX_JSON = 1024 * 1024;
const PICTURE_TYPES = new Set(['image/png', 'image/jpeg', 'image/webp', 'image/gif']);

function createBoxClient(endpoints) {
  const base = new URL(endpoints.base);

  function send(url, { method = 'GET', body = null, cap = MAX_JSON } = {}) {
    return new Promise((resolve, reject) => {
      const lib = url.protocol === 'https:' ? https : http;
      const data = body === null ? null : Buffer.from(JSON.stringify(body));
      const req = lib.request(url, {
        method, timeout: endpoints.timeoutMs, autoSelectFamily: true,
        headers: { Accept: 'application/json, image/*', ...(data ? { 'Content-Type': 'application/json', 'Content-Length': data.length } : {}) },
      }, (res) => {
        const chunks = [];
        let size = 0;
        res.on('data', (c) => {
          size += c.length;
          if (size > cap) { req.destroy(new Error('the service answered too much')); return; }
          chunks.push(c);
        });
        res.on('end', () => resolve({ status: res.statusCode, type: String(res.headers['content-type'] || '').split(';')[0].trim().toLowerCase(), body: Buffer.concat(chunks) }));
        res.on('error', reject);
      });
      req.on('timeout', () => req.destroy(new Error('the service did not answer in time')));
      req.on('error', reject);
      if (data) req.write(data);
      req.end();
    });
  }

  // The service's JSON reply to `path`, as an object; failures throw.
  async function json(path, opts) {
    const res = await send(new URL(path, base), opts);
    let value = null;
    try { value = JSON.parse(res.body.toString('utf8')); } catch { /* not JSON */ }
    if (!value || typeof value !== 'object' || Array.isArray(value)) throw new Error(`the service answered HTTP ${res.status}`);
    return value;
  }

  // A picture on the service's origin: { type, body }; failures throw.
  async function picture(address) {
    let url;
    try { url = new URL(address, base); } catch { throw new Error('bad picture address'); }
    if (url.origin !== base.origin) throw new Error('the picture is not on the service');
    const res = await send(url, { cap: endpoints.maxPictureBytes });
    if (res.status !== 200) throw new Error(`the service answered HTTP ${res.status}`);
    if (!PICTURE_TYPES.has(res.type)) throw new Error('not a picture');
    return { type: res.type, body: res.body };
  }

  return { json, picture, base: base.origin };
}

module.exports = { createBoxClient };
