'use strict';
// A local plug-in registry for tests: packages built from the fixture
// plug-ins (sidecar/test/fixtures/plugins), their asset files and a
// registry.json listing them with integrity hashes, all in one folder and
// read through file: addresses.
//
// buildRegistry(dir, opts) -> { url, dir, integrity: {id: hash} }. Options:
//   tamper: [ids]       the package on disk is altered after its hash was taken
//   noIntegrity: [ids]  the entry has no integrity hash
//   version: {id: v}    the package and entry carry that version
//   extra: [entries]    more registry entries as given

const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { buildPackage, integrityOf } = require('../../lib/plugins/package');

const FIXTURES = path.join(__dirname, '..', 'fixtures', 'plugins');

function filesUnder(root, rel = '') {
  const out = [];
  for (const d of fs.readdirSync(path.join(root, rel), { withFileTypes: true })) {
    const r = rel ? `${rel}/${d.name}` : d.name;
    if (d.isDirectory()) out.push(...filesUnder(root, r));
    else out.push(r);
  }
  return out;
}

function buildRegistry(dir, { tamper = [], noIntegrity = [], version = {}, extra = [] } = {}) {
  fs.mkdirSync(path.join(dir, 'packages'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'assets'), { recursive: true });
  const entries = [];
  const integrity = {};
  for (const name of fs.readdirSync(FIXTURES)) {
    const src = path.join(FIXTURES, name);
    const manifest = JSON.parse(fs.readFileSync(path.join(src, 'plugin.json'), 'utf8'));
    if (version[manifest.id]) manifest.version = version[manifest.id];
    for (const a of manifest.assets || []) {
      const file = a.integrity.slice(1);
      const bytes = fs.readFileSync(path.join(src, file));
      fs.writeFileSync(path.join(dir, 'assets', file), bytes);
      a.integrity = integrityOf(bytes);
    }
    const files = { 'plugin.json': JSON.stringify(manifest) };
    for (const rel of filesUnder(path.join(src, 'web'))) files[`web/${rel}`] = fs.readFileSync(path.join(src, 'web', rel));
    const bytes = buildPackage(files);
    const pkgName = `${manifest.id}-${manifest.version}.json`;
    integrity[manifest.id] = integrityOf(bytes);
    let stored = bytes;
    if (tamper.includes(manifest.id)) stored = Buffer.from(bytes.toString('utf8').replace('"format"', ' "format"'));
    fs.writeFileSync(path.join(dir, 'packages', pkgName), stored);
    entries.push({
      id: manifest.id, name: manifest.name, version: manifest.version, publisher: manifest.publisher,
      description: manifest.description, permissions: manifest.permissions, platforms: manifest.platforms,
      kind: manifest.ui.kind, package: `packages/${pkgName}`, size: bytes.length,
      ...(noIntegrity.includes(manifest.id) ? {} : { integrity: integrity[manifest.id] }),
    });
  }
  const file = path.join(dir, 'registry.json');
  fs.writeFileSync(file, JSON.stringify({ plugins: [...entries, ...extra] }, null, 2));
  return { url: pathToFileURL(file).href, dir, integrity };
}

module.exports = { buildRegistry, FIXTURES };
