'use strict';
// Media panel routes:
//   GET /api/proxy?url=<http(s) address>   media of another site (lib/media/proxy.js)
//   GET /api/sheet?path=<p>                a .xlsx or .csv file's cells (lib/media/sheet.js)

const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');
const { requireLocalPath } = require('../links/local-path');
const { refuseForeignFetch } = require('../links/preview');
const { proxyMedia } = require('../media/proxy');
const { readSheet } = require('../media/sheet');

function register(router, ctx) {
  router.get('/api/proxy', async (req, res, { query }) => {
    refuseForeignFetch(req, ctx);
    const url = query.get('url');
    if (!url) throw new HttpError(400, 'an address is needed', HTTP_ERROR_CODES.BAD_REQUEST);
    await proxyMedia(req, res, url, { fetchOptions: ctx.mediaFetch || {} });
  });

  router.get('/api/sheet', async (req, res, { query }) => {
    refuseForeignFetch(req, ctx);
    return readSheet(requireLocalPath(query.get('path'), ctx));
  });
}

module.exports = { register };
