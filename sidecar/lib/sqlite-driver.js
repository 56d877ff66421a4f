'use strict';
// better-sqlite3's add-on fits one Node.js major only; the set-up builds it
// per major into abi/<modules>/ (scripts/setup.sh) and the one matching the
// running Node.js is taken here. Loaded on first use.

const fs = require('node:fs');
const path = require('node:path');

let loaded = null;

// -> { Database, nativeBinding } (nativeBinding undefined: the default build)
function sqliteDriver() {
  if (!loaded) {
    const Database = require('better-sqlite3');
    const own = path.join(path.dirname(require.resolve('better-sqlite3/package.json')), 'abi', process.versions.modules, 'better_sqlite3.node');
    loaded = { Database, nativeBinding: fs.existsSync(own) ? own : undefined };
  }
  return loaded;
}

module.exports = { sqliteDriver };
