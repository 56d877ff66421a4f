'use strict';
// The code editor's routes: GET /api/code/list?path=&root=, GET
// /api/code/read?path=&root=, POST /api/code/write {path, root, content,
// base}. `root` is the folder the user opened; a listing without one opens
// `path` as the folder (lib/code/files.js holds the rules).
const { createCodeFiles, MAX_FILE_BYTES } = require('../code/files');
const { homeDir } = require('../paths');

function register(router, ctx, services) {
  const files = createCodeFiles({ home: () => homeDir(ctx), maxBytes: MAX_FILE_BYTES });
  services.codeFiles = files;
  router.get('/api/code/list', (req, res, { query }) => files.list(query.get('path'), query.get('root')));
  router.get('/api/code/read', (req, res, { query }) => files.read(query.get('path'), query.get('root')));
  router.post('/api/code/write', (req, res, { body }) => files.write(body.path, body.root, body.content, body.base),
    { jsonOnly: true, maxBody: 4 * MAX_FILE_BYTES });
}

module.exports = { register };
