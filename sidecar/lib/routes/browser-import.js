'use strict';
// Pictures and videos imported from a web pane (an outside page in its own
// window). The pane's helper script posts
//   POST /api/browser/import  {dataUrl, name, kind, source}
// with the header X-Quenk-Import-Token (the import token the desktop app
// derives from the launch secret; it opens this route and nothing else).
// `dataUrl` is the media as a base64 data: URL, or the http(s) address of a
// picture or video the page would not hand over, which the sidecar then
// fetches itself (public internet hosts only, redirects checked hop by hop,
// no credentials, size-capped, the reply's type checked: lib/outside-fetch).
// The media is stored in the media folder as <20 hex digits>.<ext>
// (served by /api/inline-media/:id) and the reply is
//   {ok: true, asset: {slot, kind, name, url, size}}  or  {ok: false, error}.
// Only picture and video types that cannot run script are taken (no SVG).
// The route answers the browser's CORS preflight for any http(s) page.

const crypto = require('node:crypto');
const { HttpError, readJson } = require('../router');
const { writeNewFile } = require('../atomic-file');
const { mediaDir } = require('../paths');
const { fetchOutside } = require('../outside-fetch');

const MAX_MEDIA_BYTES = 64 * 1024 * 1024;
// A data URL carries base64 (4 characters for 3 bytes) and a few fields.
const MAX_BODY_BYTES = Math.ceil(MAX_MEDIA_BYTES / 3) * 4 + 64 * 1024;
const FETCH_TIMEOUT_MS = 60_000;
const IMPORT_PATH = '/api/browser/import';
const TOKEN_HEADER = 'x-quenk-import-token';

// Media type -> stored extension.
const EXT_BY_TYPE = {
  'image/png': '.png', 'image/jpeg': '.jpg', 'image/gif': '.gif', 'image/webp': '.webp', 'image/avif': '.avif',
  'image/bmp': '.bmp', 'video/mp4': '.mp4', 'video/webm': '.webm', 'video/quicktime': '.mov', 'video/ogg': '.ogv',
};

const DATA_URL_RE = /^data:([a-z]+\/[a-z0-9.+-]+)((?:;[a-z0-9-]+=[^;,]*)*);base64,/i;

// The CORS answer for a page of any http(s) origin.
function corsHeaders(req) {
  const origin = req.headers.origin;
  const headers = { Vary: 'Origin' };
  if (typeof origin === 'string' && /^https?:\/\/[^/]+$/i.test(origin)) headers['Access-Control-Allow-Origin'] = origin;
  return headers;
}

function cleanText(value, fallback, max) {
  const text = typeof value === 'string' ? value : '';
  const clean = text.replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^[.-]+/, '').slice(0, max);
  return clean || fallback;
}

function mediaType(type, kind) {
  const t = String(type || '').split(';')[0].trim().toLowerCase();
  if (!EXT_BY_TYPE[t]) throw new HttpError(415, `unsupported media type ${t || '(none)'}`);
  if (!t.startsWith(`${kind}/`)) throw new HttpError(400, `a ${t} is not a ${kind}`);
  return t;
}

function fromDataUrl(text, kind) {
  const m = DATA_URL_RE.exec(text);
  if (!m) throw new HttpError(400, 'dataUrl is not a base64 data URL');
  const type = mediaType(m[1], kind);
  const payload = text.slice(m[0].length);
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(payload) || payload.length % 4 !== 0) throw new HttpError(400, 'dataUrl holds invalid base64');
  const bytes = Buffer.from(payload, 'base64');
  if (bytes.length === 0) throw new HttpError(400, 'the media is empty');
  if (bytes.length > MAX_MEDIA_BYTES) throw new HttpError(413, 'the media is too large');
  return { type, bytes };
}

async function fromAddress(address, kind, reach = {}) {
  let res;
  try {
    res = await fetchOutside(address, { timeoutMs: FETCH_TIMEOUT_MS, ...reach });
  } catch (err) {
    if (err && err.code === 'refused-address') throw new HttpError(403, `refused: ${err.message}`);
    if (err && err.code === 'bad-address') throw new HttpError(400, err.message);
    throw new HttpError(502, `could not fetch the media: ${(err && (err.cause?.message || err.message)) || err}`);
  }
  const { body } = res;
  try {
    if (res.status < 200 || res.status > 299) throw new HttpError(502, `the media address answered ${res.status}`);
    const type = mediaType(res.headers['content-type'], kind);
    const announced = Number(res.headers['content-length']);
    if (Number.isFinite(announced) && announced > MAX_MEDIA_BYTES) throw new HttpError(413, 'the media is too large');
    const chunks = [];
    let size = 0;
    for await (const chunk of body) {
      size += chunk.length;
      if (size > MAX_MEDIA_BYTES) throw new HttpError(413, 'the media is too large');
      chunks.push(chunk);
    }
    if (size === 0) throw new HttpError(400, 'the media is empty');
    return { type, bytes: Buffer.concat(chunks) };
  } catch (err) {
    if (err instanceof HttpError) throw err;
    throw new HttpError(502, `could not fetch the media: ${(err && err.message) || err}`);
  } finally {
    body.destroy();
  }
}

async function store(dir, type, bytes) {
  const id = crypto.randomBytes(10).toString('hex');
  await writeNewFile(dir, id + EXT_BY_TYPE[type], bytes);
  return id;
}

function register(router, ctx) {

  router.add('OPTIONS', IMPORT_PATH, async (req, res) => {
    res.writeHead(204, {
      ...corsHeaders(req),
      'Access-Control-Allow-Methods': 'POST',
      'Access-Control-Allow-Headers': 'Content-Type, X-Quenk-Import-Token',
      'Access-Control-Max-Age': '600',
    });
    res.end();
  }, { rawBody: true });

  router.post(IMPORT_PATH, async (req, res) => {
    for (const [k, v] of Object.entries(corsHeaders(req))) res.setHeader(k, v);
    const type = String(req.headers['content-type'] || '').split(';')[0].trim().toLowerCase();
    if (type !== 'application/json') throw new HttpError(415, 'expected a JSON body (Content-Type: application/json)');
    const body = await readJson(req, MAX_BODY_BYTES);
    const kind = body && body.kind;
    if (kind !== 'image' && kind !== 'video') throw new HttpError(400, 'kind must be "image" or "video"');
    const dataUrl = typeof body.dataUrl === 'string' ? body.dataUrl : '';
    let media;
    if (/^data:/i.test(dataUrl)) media = fromDataUrl(dataUrl, kind);
    else if (/^https?:\/\//i.test(dataUrl)) media = await fromAddress(dataUrl, kind, ctx.mediaFetch);
    else throw new HttpError(400, 'dataUrl must be a data URL or an http(s) address');
    const name = cleanText(body.name, kind, 80);
    const slot = await store(mediaDir(ctx), media.type, media.bytes);
    console.log(`[browser-import] ${kind} ${name} from ${cleanText(body.source, 'unknown', 100)} -> ${slot}`);
    return { ok: true, asset: { slot, kind, name, url: `/api/inline-media/${slot}`, size: media.bytes.length } };
  }, { rawBody: true });
}

module.exports = { register, IMPORT_PATH, TOKEN_HEADER, MAX_MEDIA_BYTES };
