'use strict';
// A worksheet as rows of text cells, capped (see sheet.js).

const MAX_ROWS = 5000;
const MAX_COLUMNS = 200;
const MAX_SHEETS = 20;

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

// The capped sheets of a workbook.
function workbookSheets(wb) {
  return wb.worksheets.slice(0, MAX_SHEETS).map(sheetRows);
}

module.exports = { workbookSheets, MAX_ROWS, MAX_COLUMNS, MAX_SHEETS };
