'use strict';
// Profile ids: a letter or digit, then up to 63 letters, digits, ".", "_"
// or "-". Only an id that passes becomes a folder name, and the folder is
// checked to be a direct child of the profiles folder.

const path = require('node:path');

const ID_RE = /^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$/;

function validId(id) {
  return typeof id === 'string' && ID_RE.test(id);
}

// The folder of profile `id` under `root`, or null when the id is refused.
function profileFolder(root, id) {
  if (!validId(id)) return null;
  const base = path.resolve(root);
  const dir = path.resolve(base, id);
  return path.dirname(dir) === base && path.basename(dir) === id ? dir : null;
}

module.exports = { ID_RE, validId, profileFolder };
