'use strict';
// A plug-in's namespace, /api/plugins/<id>/<path>: the same few calls for
// every usable plug-in (no plug-in code runs in the sidecar):
//   GET            /status      -> { ok, id, version, state }
//   any            /echo        -> { ok, method, path, query, body }
//   GET            /data/<key>  -> { ok, key, value } (value null when unset)
//   PUT, POST      /data/<key> {value} -> { ok }
//   DELETE         /data/<key>  -> { ok, deleted }

const { PluginError } = require('./package');

const KEY_RE = /^[A-Za-z0-9._-]{1,100}$/;

function parts(rest) {
  if (typeof rest !== 'string' || /%(2f|5c|2e)/i.test(rest) || rest.includes('\\')) throw new PluginError('bad path');
  let text;
  try { text = decodeURIComponent(rest); } catch { throw new PluginError('bad path'); }
  const out = text.split('/');
  if (out.some((p) => p === '' || p === '.' || p === '..')) throw new PluginError('bad path');
  return out;
}

function dataCall(host, pluginId, key, method, body) {
  if (!KEY_RE.test(key || '')) throw new PluginError('a data key is letters, digits, ".", "_" or "-"');
  if (method === 'GET') {
    const value = host.store.getData(pluginId, key);
    return { ok: true, key, value: value === undefined ? null : value };
  }
  if (method === 'PUT' || method === 'POST') {
    host.store.setData(pluginId, key, body ? body.value : null);
    return { ok: true };
  }
  if (method === 'DELETE') return { ok: true, deleted: host.store.deleteData(pluginId, key) };
  throw new PluginError('method not allowed here');
}

function namespaceCall(host, { pluginId, rest, method, body, query }) {
  const entry = host.usable(pluginId);
  const [head, ...tail] = parts(rest);
  if (head === 'status' && tail.length === 0 && method === 'GET') {
    const rec = host.plugin(entry.id);
    return { ok: true, id: rec.id, version: rec.version, state: rec.state };
  }
  if (head === 'echo') {
    return { ok: true, method, path: `/${[head, ...tail].join('/')}`, query: Object.fromEntries(query || []), body: body === undefined ? null : body };
  }
  if (head === 'data' && tail.length === 1) return dataCall(host, entry.id, tail[0], method, body);
  throw new PluginError(`${entry.id} has no ${head}`, 'not-found');
}

module.exports = { namespaceCall };
