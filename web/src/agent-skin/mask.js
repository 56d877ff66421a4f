// What the chat view shows of a digest, masked: every text the view draws
// (messages, thinking, tool inputs and outputs, titles, plan items, menu
// and question texts, notices) passes mask(text), while the values the view
// acts on keep their real text: ids, states and kinds, the keys a hint
// sends, and the paths and addresses it opens or loads (`path`, `file`,
// `src`, `url`, a message's `cwd`, the remote-control block). A path word
// inside a masked text is drawn from the masked text, so it opens what it
// shows; one that holds a masked value does not resolve, and never reveals
// it. The folder shown in the header (meta.cwd) is masked.
//
//   maskDigest(digest, mask) -> a masked copy (the digest is not changed)
const KEEP = new Set([
  'id', 'ts', 'role', 'type', 'kind', 'phase', 'status', 'state', 'vendor', 'agent', 'version', 'conversation',
  'transcript', 'n', 'keys', 'path', 'file', 'src', 'url', 'cwd', 'remote', 'ok', 'total',
]);

function maskValue(value, mask) {
  if (typeof value === 'string') return value === '' ? value : mask(value);
  if (!value || typeof value !== 'object') return value;
  if (Array.isArray(value)) return value.map((v) => maskValue(v, mask));
  const out = {};
  for (const k of Object.keys(value)) out[k] = KEEP.has(k) ? value[k] : maskValue(value[k], mask);
  return out;
}

export function maskDigest(digest, mask) {
  if (!digest || typeof digest !== 'object' || typeof mask !== 'function') return digest;
  const out = maskValue(digest, mask);
  if (out.meta && typeof out.meta === 'object' && typeof out.meta.cwd === 'string' && out.meta.cwd) {
    out.meta = { ...out.meta, cwd: mask(out.meta.cwd) };
  }
  return out;
}
