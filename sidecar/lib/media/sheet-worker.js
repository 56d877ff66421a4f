'use strict';
// Worker thread of sheet.js: reads one workbook and posts its capped sheets
// ({ ok: true, sheets }) or that it could not be read ({ ok: false }).

const { parentPort, workerData } = require('node:worker_threads');
const ExcelJS = require('exceljs');
const { workbookSheets } = require('./sheet-rows');

async function read({ file, ext }) {
  const wb = new ExcelJS.Workbook();
  if (ext === '.csv') await wb.csv.readFile(file);
  else await wb.xlsx.readFile(file);
  return workbookSheets(wb);
}

read(workerData).then(
  (sheets) => parentPort.postMessage({ ok: true, sheets }),
  () => parentPort.postMessage({ ok: false }),
);
