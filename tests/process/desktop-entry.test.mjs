// The desktop entry and icons that scripts/run.sh installs for the user
// (scripts/install-desktop-entry.sh), into a temporary home: a valid entry
// whose Exec names the built program however odd its path, the icon theme
// files, and a second run that changes nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT, removeHome, hasProgram } from './lib/app.mjs';

const SCRIPT = path.join(ROOT, 'scripts', 'install-desktop-entry.sh');
const ENTRY = 'com.quenkdesk.terminal.desktop';
const SIZES = [16, 32, 48, 64, 128, 256, 512];

const skip = !hasProgram('desktop-file-validate') ? 'needs desktop-file-validate (desktop-file-utils)' : false;

// The program's path as a desktop launcher reads it back from the entry:
// GLib's key file (string escapes), then field codes, then its argument
// splitting. Debian's own Python, which has the GLib bindings.
function launchArgv(entryFile) {
  const py = `
import sys, json, gi
gi.require_version('GLib', '2.0')
from gi.repository import GLib
k = GLib.KeyFile()
k.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)
ok, argv = GLib.shell_parse_argv(k.get_string('Desktop Entry', 'Exec').replace('%%', '%'))
print(json.dumps({'argv': argv, 'tryExec': k.get_string('Desktop Entry', 'TryExec'), 'icon': k.get_string('Desktop Entry', 'Icon')}))
`;
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', py, entryFile], { encoding: 'utf8' }));
}

function install(home, program, extraEnv = {}) {
  const env = { ...process.env, HOME: home, ...extraEnv };
  if (!('XDG_DATA_HOME' in extraEnv)) delete env.XDG_DATA_HOME;
  return execFileSync('bash', [SCRIPT, program], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// A stand-in for the built program, in a folder whose name needs every kind
// of quoting a desktop entry knows.
function fakeProgram(home, folder) {
  const dir = path.join(home, folder);
  fs.mkdirSync(dir, { recursive: true });
  const program = path.join(dir, 'quenkdesk');
  fs.writeFileSync(program, '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  return program;
}

const FOLDERS = [
  'build',
  'my builds/quenk desk',
  'odd "quoted" $HOME `cmd` back\\slash 100%u',
];

test('the installed entry is valid and launches the built program', { skip }, (t) => {
  for (const folder of FOLDERS) {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-entry-'));
    t.after(() => removeHome(home));
    const program = fakeProgram(home, folder);
    install(home, program);
    const data = path.join(home, '.local', 'share');
    const entryFile = path.join(data, 'applications', ENTRY);
    execFileSync('desktop-file-validate', [entryFile]); // throws with its complaints
    const read = launchArgv(entryFile);
    assert.deepEqual(read.argv, [program], folder);
    assert.equal(read.tryExec, program, folder);
    for (const n of SIZES) {
      const icon = path.join(data, 'icons', 'hicolor', `${n}x${n}`, 'apps', `${read.icon}.png`);
      assert.ok(fs.readFileSync(icon).equals(fs.readFileSync(path.join(ROOT, 'config', 'icons', `${n}x${n}.png`))), icon);
    }
    assert.ok(fs.existsSync(path.join(data, 'icons', 'hicolor', 'scalable', 'apps', `${read.icon}.svg`)));
  }
});

test('the shipped entry itself is valid', { skip }, () => {
  execFileSync('desktop-file-validate', [path.join(ROOT, 'config', ENTRY)]);
});

test('a second install changes nothing; a damaged entry is put right; XDG_DATA_HOME is followed', { skip }, (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-entry-'));
  t.after(() => removeHome(home));
  const program = fakeProgram(home, 'build');
  install(home, program);
  const entryFile = path.join(home, '.local', 'share', 'applications', ENTRY);
  const files = execFileSync('find', [path.join(home, '.local'), '-type', 'f'], { encoding: 'utf8' }).trim().split('\n').sort();
  const stamp = (f) => { const s = fs.statSync(f); return `${s.ino}:${s.mtimeMs}`; };
  const before = files.map(stamp);

  install(home, program);
  assert.deepEqual(execFileSync('find', [path.join(home, '.local'), '-type', 'f'], { encoding: 'utf8' }).trim().split('\n').sort(), files);
  assert.deepEqual(files.map(stamp), before, 'no file was rewritten');

  const good = fs.readFileSync(entryFile, 'utf8');
  fs.writeFileSync(entryFile, good.replace(/^Exec=.*$/m, 'Exec=/nowhere'));
  install(home, program);
  assert.equal(fs.readFileSync(entryFile, 'utf8'), good);

  const elsewhere = path.join(home, 'data');
  install(home, program, { XDG_DATA_HOME: elsewhere });
  assert.equal(fs.readFileSync(path.join(elsewhere, 'applications', ENTRY), 'utf8'), good);
});

test('without a built program nothing is installed', { skip }, (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-entry-'));
  t.after(() => removeHome(home));
  assert.throws(() => install(home, path.join(home, 'no-such-program')), /build it first/);
  assert.equal(fs.existsSync(path.join(home, '.local')), false);
});
