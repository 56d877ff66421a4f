'use strict';
// Reading a spreadsheet file (.xlsx, .csv) for the page's spreadsheet
// viewer, with exceljs. The answer is cells as text, capped so a large
// workbook cannot flood the page:
//   { ok, name, sheets: [{ name, columns, rows: [[text]], truncated }] }
// The workbook is read in a worker thread (sheet-worker.js): a large one
// takes seconds to parse, and the library a quarter of a second to load,
// neither of which the sidecar's loop (every terminal's output) may wait on.

const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');
const { MAX_ROWS, MAX_COLUMNS } = require('./sheet-rows');

const MAX_FILE_BYTES = 20 * 1024 * 1024;
// A workbook that takes longer than this to read is given up.
const READ_LIMIT_MS = 60 * 1000;
const SHEET_EXTS = new Set(['.xlsx', '.csv']);

// Reads `file` (an absolute path checked by the caller).
async function readSheet(file) {
  const ext = path.extname(file).toLowerCase();
  if (!SHEET_EXTS.has(ext)) throw new HttpError(415, 'not a spreadsheet', HTTP_ERROR_CODES.UNSUPPORTED_TYPE);
  let st;
  try { st = await fs.promises.stat(file); } catch { throw new HttpError(404, 'file does not exist', HTTP_ERROR_CODES.NO_SUCH_PATH); }
  if (!st.isFile()) throw new HttpError(400, 'not a regular file');
  if (st.size > MAX_FILE_BYTES) throw new HttpError(413, 'the spreadsheet is too large', HTTP_ERROR_CODES.TOO_LARGE);
  const sheets = await readInWorker(file, ext);
  return { ok: true, name: path.basename(file), sheets };
}

function readInWorker(file, ext) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(path.join(__dirname, 'sheet-worker.js'), { workerData: { file, ext } });
    let settled = false;
    const end = (fn, value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      fn(value);
      worker.terminate().catch(() => {});
    };
    const unreadable = () => new HttpError(422, 'the spreadsheet could not be read', HTTP_ERROR_CODES.BAD_REQUEST);
    const timer = setTimeout(() => end(reject, new HttpError(422, 'the spreadsheet took too long to read', HTTP_ERROR_CODES.BAD_REQUEST)), READ_LIMIT_MS);
    worker.once('message', (m) => (m && m.ok ? end(resolve, m.sheets) : end(reject, unreadable())));
    worker.once('error', () => end(reject, unreadable()));
    worker.once('exit', () => end(reject, unreadable()));
  });
}

module.exports = { readSheet, MAX_ROWS, MAX_COLUMNS };
