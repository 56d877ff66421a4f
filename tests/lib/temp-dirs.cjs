'use strict';
// Removing the temporary homes tests run programs in. The programs' own
// helper processes (WebKit's, an AI CLI's) may still write caches there for
// a while after they exit (longer on a loaded machine), so removal retries;
// a home that still will not go is left behind with a warning rather than
// failing the test that used it.

const fs = require('node:fs');

function removeHome(dir) {
  try {
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 40, retryDelay: 250 });
  } catch (err) {
    console.warn(`left the temporary folder ${dir} behind: ${err.message}`);
  }
}

module.exports = { removeHome };
