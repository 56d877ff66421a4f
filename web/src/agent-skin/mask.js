// What the chat view shows of a digest, masked: every text the view draws
// (messages, thinking, tool inputs and outputs, titles, plan items, menu
// and question texts, notices) passes mask(text), while the values the view
// acts on keep their real text: ids, states and kinds, the keys a hint
// sends, and the paths and addresses it opens or loads (`path`, `file`,
// `src`, `url`, a message's `cwd`, the remote-control block). The view
// shows those paths through the same masking where it names them (the
// renderer's showPath). A tool call's `input` is only shown, never acted
// on, so it is masked whole, its paths included. A path word inside a
// masked text is drawn from the masked text, so it opens what it shows;
// one that holds a masked value does not resolve, and never reveals it.
// The folder shown in the header (meta.cwd) is masked.
//
//   maskDigest(digest, mask) -> a masked copy (the digest is not changed)
const KEEP = new Set([
  'id', 'ts', 'role', 'type', 'kind', 'phase', 'status', 'state', 'vendor', 'agent', 'version', 'conversation',
  'transcript', 'n', 'keys', 'path', 'file', 'src', 'url', 'cwd', 'remote', 'ok', 'total',
]);
const NONE = new Set();

function maskValue(value, mask, keep) {
  if (typeof value === 'string') return value === '' ? value : mask(value);
  if (!value || typeof value !== 'object') return value;
  if (Array.isArray(value)) return value.map((v) => maskValue(v, mask, keep));
  const out = {};
  for (const k of Object.keys(value)) {
    if (keep.has(k)) out[k] = value[k];
    else out[k] = maskValue(value[k], mask, k === 'input' ? NONE : keep);
  }
  return out;
}

export function maskDigest(digest, mask) {
  if (!digest || typeof digest !== 'object' || typeof mask !== 'function') return digest;
  const out = maskValue(digest, mask, KEEP);
  if (out.meta && typeof out.meta === 'object' && typeof out.meta.cwd === 'string' && out.meta.cwd) {
    out.meta = { ...out.meta, cwd: mask(out.meta.cwd) };
  }
  return out;
}
