'use strict';
// Reading a spreadsheet file (.xlsx, .csv) for the page's spreadsheet
// viewer, with exceljs. The answer is cells as text, capped so a large
// workbook cannot flood the page:
//   { ok, name, sheets: [{ name, columns, rows: [[text]], truncated }] }

const fs = require('node:fs');
const path = require('node:path');
const ExcelJS = require('exceljs');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');

const MAX_FILE_BYTES = 20 * 1024 * 1024;
const MAX_ROWS = 5000;
const MAX_COLUMNS = 200;
const MAX_SHEETS = 20;
const SHEET_EXTS = new Set(['.xlsx', '.csv']);

function cellText(cell) {
  try {
    const t = cell.text;
    return typeof t === 'string' ? t : String(t ?? '');
  } catch {
    return '';
  }
}

function sheetRows(ws) {
  const rows = [];
  let columns = 0;
  let truncated = false;
  ws.eachRow({ includeEmpty: true }, (row, n) => {
    if (n > MAX_ROWS) { truncated = true; return; }
    const count = Math.min(row.cellCount, MAX_COLUMNS);
    if (row.cellCount > MAX_COLUMNS) truncated = true;
    const cells = [];
    for (let c = 1; c <= count; c += 1) cells.push(cellText(row.getCell(c)));
    while (rows.length < n - 1) rows.push([]);
    rows.push(cells);
    columns = Math.max(columns, count);
  });
  return { name: ws.name, columns, rows: rows.map((r) => r.concat(new Array(columns - r.length).fill(''))), truncated };
}

// Reads `file` (an absolute path checked by the caller).
async function readSheet(file) {
  const ext = path.extname(file).toLowerCase();
  if (!SHEET_EXTS.has(ext)) throw new HttpError(415, 'not a spreadsheet', HTTP_ERROR_CODES.UNSUPPORTED_TYPE);
  let st;
  try { st = await fs.promises.stat(file); } catch { throw new HttpError(404, 'file does not exist', HTTP_ERROR_CODES.NO_SUCH_PATH); }
  if (!st.isFile()) throw new HttpError(400, 'not a regular file');
  if (st.size > MAX_FILE_BYTES) throw new HttpError(413, 'the spreadsheet is too large', HTTP_ERROR_CODES.TOO_LARGE);
  const wb = new ExcelJS.Workbook();
  try {
    if (ext === '.csv') await wb.csv.readFile(file);
    else await wb.xlsx.readFile(file);
  } catch {
    throw new HttpError(422, 'the spreadsheet could not be read', HTTP_ERROR_CODES.BAD_REQUEST);
  }
  const sheets = wb.worksheets.slice(0, MAX_SHEETS).map(sheetRows);
  return { ok: true, name: path.basename(file), sheets };
}

module.exports = { readSheet, MAX_ROWS, MAX_COLUMNS };
