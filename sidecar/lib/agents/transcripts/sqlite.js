'use strict';
// Opens another program's SQLite database for reading only, while that
// program may be writing it: read-only, never created, a short busy wait
// (the sidecar answers everything on one thread, so it must not block long)
// and WAL readers that see a consistent snapshot per read transaction.
//
// The driver matching the running Node.js comes from lib/sqlite-driver.js.

const fs = require('node:fs');
const { sqliteDriver } = require('../../sqlite-driver');

const BUSY_TIMEOUT_MS = 200;

class DatabaseReadError extends Error {
  constructor(message, code) { super(message); this.code = code || 'EREAD'; }
}

let binding;

function driver() {
  const d = sqliteDriver();
  binding = d.nativeBinding;
  return d.Database;
}

// Opens `file` read-only; throws DatabaseReadError with a plain message when
// it is missing, not a database, or cannot be opened.
function openReadOnly(file, { timeout = BUSY_TIMEOUT_MS, label = 'the database' } = {}) {
  if (!fs.existsSync(file)) throw new DatabaseReadError(`${label} does not exist (${file})`, 'ENOENT');
  let Db;
  try { Db = driver(); } catch (err) {
    throw new DatabaseReadError(`${label} cannot be read: the SQLite reader is not installed (${err.message})`, 'ENODRIVER');
  }
  try {
    return new Db(file, { readonly: true, fileMustExist: true, timeout, nativeBinding: binding });
  } catch (err) {
    throw new DatabaseReadError(`${label} cannot be opened: ${err.message}`, err.code);
  }
}

// Turns an error from a query into a plain one ("is locked", "is damaged").
function readError(err, label = 'the database') {
  if (err instanceof DatabaseReadError) return err;
  const code = err && err.code ? String(err.code) : '';
  if (code.startsWith('SQLITE_BUSY') || code.startsWith('SQLITE_LOCKED')) return new DatabaseReadError(`${label} is locked by another program; trying again shortly`, code);
  if (code.startsWith('SQLITE_CORRUPT') || code === 'SQLITE_NOTADB') return new DatabaseReadError(`${label} is damaged or not a database`, code);
  return new DatabaseReadError(`${label} cannot be read: ${err && err.message ? err.message : err}`, code);
}

module.exports = { openReadOnly, readError, DatabaseReadError, BUSY_TIMEOUT_MS };
