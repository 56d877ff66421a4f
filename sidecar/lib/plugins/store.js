'use strict';
// What the plug-in host keeps between runs, in one SQLite file: the
// registry address, which plug-ins were installed from where (and whether
// their package was verified), which are switched off, their settings, and
// the small key/value data of their namespace.

const fs = require('node:fs');
const path = require('node:path');
const { sqliteDriver } = require('../sqlite-driver');

const MIGRATIONS = [
  `CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
   CREATE TABLE installed (id TEXT PRIMARY KEY, version TEXT NOT NULL, source TEXT NOT NULL,
                           integrity TEXT, verified INTEGER NOT NULL, installed_at INTEGER NOT NULL);
   CREATE TABLE disabled (id TEXT PRIMARY KEY);
   CREATE TABLE settings (id TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (id, key));
   CREATE TABLE data (id TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (id, key));`,
];

class PluginStore {
  constructor(dir) {
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    const { Database, nativeBinding } = sqliteDriver();
    this.db = new Database(path.join(dir, 'plugins.db'), { nativeBinding, timeout: 5000 });
    this.db.pragma('journal_mode = WAL');
    const at = this.db.pragma('user_version', { simple: true });
    if (at > MIGRATIONS.length) throw new Error('the plug-in file was written by a newer version');
    this.db.transaction(() => {
      for (let v = at; v < MIGRATIONS.length; v += 1) this.db.exec(MIGRATIONS[v]);
      this.db.pragma(`user_version = ${MIGRATIONS.length}`);
    }).immediate();
    const q = (sql) => this.db.prepare(sql);
    this.sql = {
      meta: q('SELECT value FROM meta WHERE key = ?'),
      setMeta: q('INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value'),
      installed: q('SELECT * FROM installed'),
      install: q(`INSERT INTO installed (id, version, source, integrity, verified, installed_at) VALUES (@id, @version, @source, @integrity, @verified, @at)
                  ON CONFLICT (id) DO UPDATE SET version = excluded.version, source = excluded.source, integrity = excluded.integrity,
                  verified = excluded.verified, installed_at = excluded.installed_at`),
      uninstall: q('DELETE FROM installed WHERE id = ?'),
      disabled: q('SELECT id FROM disabled'),
      disable: q('INSERT OR IGNORE INTO disabled (id) VALUES (?)'),
      enable: q('DELETE FROM disabled WHERE id = ?'),
      settings: q('SELECT key, value FROM settings WHERE id = ?'),
      setSetting: q('INSERT INTO settings (id, key, value) VALUES (?, ?, ?) ON CONFLICT (id, key) DO UPDATE SET value = excluded.value'),
      getData: q('SELECT value FROM data WHERE id = ? AND key = ?'),
      setData: q('INSERT INTO data (id, key, value) VALUES (?, ?, ?) ON CONFLICT (id, key) DO UPDATE SET value = excluded.value'),
      delData: q('DELETE FROM data WHERE id = ? AND key = ?'),
    };
  }

  close() { this.db.close(); }

  meta(key) {
    const row = this.sql.meta.get(key);
    return row ? row.value : null;
  }

  setMeta(key, value) { this.sql.setMeta.run(key, String(value)); }

  installed() {
    const out = new Map();
    for (const r of this.sql.installed.all()) out.set(r.id, { version: r.version, source: r.source, integrity: r.integrity, verified: r.verified === 1 });
    return out;
  }

  markInstalled(rec) {
    this.sql.install.run({ id: rec.id, version: rec.version, source: rec.source, integrity: rec.integrity || null, verified: rec.verified ? 1 : 0, at: Date.now() });
  }

  forget(id) { this.sql.uninstall.run(id); }

  disabledIds() { return new Set(this.sql.disabled.all().map((r) => r.id)); }

  setEnabled(id, enabled) {
    if (enabled) this.sql.enable.run(id);
    else this.sql.disable.run(id);
  }

  settings(id) {
    const out = {};
    for (const r of this.sql.settings.all(id)) out[r.key] = JSON.parse(r.value);
    return out;
  }

  setSetting(id, key, value) { this.sql.setSetting.run(id, key, JSON.stringify(value)); }

  getData(id, key) {
    const row = this.sql.getData.get(id, key);
    return row ? JSON.parse(row.value) : undefined;
  }

  setData(id, key, value) { this.sql.setData.run(id, key, JSON.stringify(value === undefined ? null : value)); }

  deleteData(id, key) { return this.sql.delData.run(id, key).changes > 0; }
}

module.exports = { PluginStore };
