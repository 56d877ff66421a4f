// The real program's desktop utilities on an X display of the test's own
// (Xvfb with openbox): pictures to and from the real X clipboard (read and
// written with xclip), the interactive screenshot with a stand-in `maim` on
// PATH (the real tools need a person to drag a region), a detached tab in a
// second window (seen with wmctrl) and the main window's zoom. The commands
// are invoked through desktopBridge by the page of a stand-in sidecar
// (fixtures/command-driver-server.cjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PROGRAM, FIXTURES, skipUnless, until, readHooks, removeHome } from './lib/app.mjs';
import { encodePng, decodePng } from './lib/png.mjs';

const missing = ['Xvfb', 'openbox', 'xclip', 'wmctrl', 'convert'].filter((p) =>
  !(process.env.PATH || '').split(':').some((d) => fs.existsSync(path.join(d, p))));
const skip = skipUnless(PROGRAM, 'program') || (missing.length ? `needs ${missing.join(', ')}` : false);

function run(program, args, env, input) {
  return new Promise((resolve) => {
    const child = execFile(program, args, { env, encoding: 'buffer', timeout: 15000 }, (err, stdout, stderr) =>
      resolve({ code: err ? (err.code ?? 1) : 0, stdout, stderr: stderr.toString() }));
    if (input !== undefined) child.stdin.end(input);
  });
}

// A display of our own: Xvfb picks a free number, openbox manages it.
async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => { text += d; if (text.includes('\n')) resolve(text.trim()); });
    xvfb.on('exit', () => reject(new Error('Xvfb ended')));
  });
  const display = `:${number}`;
  const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await until('the window manager', async () =>
    (await run('wmctrl', ['-m'], { ...process.env, DISPLAY: display })).code === 0, 10000);
  return {
    display,
    stop() { wm.kill('SIGTERM'); xvfb.kill('SIGTERM'); },
  };
}

const PIXELS = [255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255];  // 2x2, alpha included
const SHOT_PIXELS = [10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255];         // 3x1

test('clipboard pictures, the screenshot, a detached tab and the zoom on the real program', { skip }, async (t) => {
  const x = await startDisplay();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "quenk desk's home-"));
  const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-bin-'));
  const shotFixture = path.join(bin, 'shot.png');
  fs.writeFileSync(shotFixture, encodePng(3, 1, SHOT_PIXELS));
  // The stand-in region picker: writes the known picture to its last argument.
  fs.writeFileSync(path.join(bin, 'maim'), `#!/bin/sh\necho "$@" > '${bin}/maim.args'\ncp '${shotFixture}' "$2"\n`, { mode: 0o755 });
  const env = { ...process.env, DISPLAY: x.display, HOME: home, PATH: `${bin}:${process.env.PATH}`,
    XDG_DATA_HOME: path.join(home, '.local', 'share'), XDG_CACHE_HOME: path.join(home, '.cache'),
    QUENK_TEST_HOOKS: '1', QUENK_SERVER_JS: path.join(FIXTURES, 'command-driver-server.cjs') };
  // Site data an earlier run left readable by others.
  const siteData = path.join(env.XDG_DATA_HOME, 'com.quenkdesk.terminal');
  const siteCache = path.join(env.XDG_CACHE_HOME, 'com.quenkdesk.terminal');
  fs.mkdirSync(path.join(siteData, 'localstorage'), { recursive: true, mode: 0o755 });
  fs.writeFileSync(path.join(siteData, 'localstorage', 'old.localstorage'), 'x', { mode: 0o644 });
  const app = spawn(PROGRAM, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  readHooks(app);
  const exited = new Promise((resolve) => app.on('exit', (code) => resolve(code)));
  const helpers = [];
  t.after(async () => {
    for (const h of helpers) h.kill('SIGTERM');
    if (app.exitCode === null) app.kill('SIGTERM');
    await exited;
    x.stop();
    removeHome(home);
    fs.rmSync(bin, { recursive: true, force: true });
  });

  const created = await until('the sidecar page', () => app.mainPage(), 40000);
  const port = Number(/:(\d+)\/$/.exec(created.url)[1]);
  const base = `http://127.0.0.1:${port}`;
  let n = 0;
  const invoke = async (cmd, args = {}) => {
    const id = ++n;
    await fetch(`${base}/driver/call`, { method: 'POST', body: JSON.stringify({ id, cmd, args }) });
    return (await fetch(`${base}/driver/result?id=${id}`)).json();
  };
  const clipboardPng = async () => {
    const r = await run('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], env);
    assert.equal(r.code, 0, r.stderr);
    return decodePng(r.stdout);
  };
  // xclip in the foreground serves the clipboard until it is replaced.
  const offer = (type, bytes) => {
    const child = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', type, '-i'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
    child.stdin.end(bytes);
    helpers.push(child);
    return until('xclip to own the clipboard', async () =>
      (await run('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], env)).stdout.toString().includes(type), 10000);
  };

  await t.test('a PNG given as Base64 is on the X clipboard, pixel for pixel', async () => {
    const png = encodePng(2, 2, PIXELS);
    const r = await invoke('clipboard_write_image_base64', { base64Data: png.toString('base64') });
    assert.deepEqual(r, { id: n, ok: true, value: null });
    const back = await clipboardPng();
    assert.deepEqual([back.width, back.height, [...back.rgba]], [2, 2, PIXELS]);
  });

  await t.test('bad pictures are refused with their prefix and leave the clipboard alone', async () => {
    const jpeg = path.join(bin, 'red.jpg');
    assert.equal((await run('convert', ['-size', '2x2', 'xc:red', jpeg], env)).code, 0);
    const png = encodePng(2, 2, PIXELS).toString('base64');
    const cases = [
      ['clipboard_write_image_file', { path: jpeg }, 'image decode: ', 'invalid-argument'],
      ['clipboard_write_image_file', { path: path.join(bin, 'none.png') }, 'read image: ', 'not-found'],
      ['clipboard_write_image_base64', { base64Data: `data:image/png;base64,${png}` }, 'base64 decode: ', 'invalid-argument'],
      ['clipboard_write_image_base64', { base64Data: png.replace(/=+$/, '') }, 'base64 decode: ', 'invalid-argument'],
      ['clipboard_write_image_base64', { base64Data: fs.readFileSync(jpeg).toString('base64') }, 'image decode: ', 'invalid-argument'],
    ];
    for (const [cmd, args, prefix, code] of cases) {
      const r = await invoke(cmd, args);
      assert.equal(r.ok, false, `${cmd} ${JSON.stringify(args).slice(0, 60)}`);
      assert.ok(r.error.startsWith(prefix) && r.error.length > prefix.length, r.error);
      assert.equal(r.code, code, r.error);
    }
    const back = await clipboardPng();
    assert.deepEqual([...back.rgba], PIXELS);
  });

  await t.test('the clipboard is read as a PNG, and as nothing without a picture', async () => {
    await offer('image/png', encodePng(3, 1, SHOT_PIXELS));
    let r = await invoke('clipboard_read_image_png_base64');
    assert.equal(r.ok, true, r.error);
    const read = decodePng(Buffer.from(r.value, 'base64'));
    assert.deepEqual([read.width, read.height, [...read.rgba]], [3, 1, SHOT_PIXELS]);
    assert.match(r.value, /^[A-Za-z0-9+/]+={0,2}$/);

    await offer('UTF8_STRING', 'just text');
    r = await invoke('clipboard_read_image_png_base64');
    assert.deepEqual(r, { id: n, ok: true, value: null });
  });

  await t.test('with only maim installed the screenshot lands in the screenshots folder and the clipboard', async () => {
    const r = await invoke('take_interactive_screenshot');
    assert.equal(r.ok, true, r.error);
    const { filename, filepath, size } = r.value;
    assert.deepEqual(Object.keys(r.value), ['filename', 'filepath', 'size']);
    assert.match(filename, /^quenk-\d+\.png$/);
    assert.equal(filepath, path.join(home, '.quenkdesk', 'screenshots', filename));
    assert.deepEqual(fs.readFileSync(filepath), fs.readFileSync(shotFixture));
    assert.equal(size, fs.statSync(shotFixture).size);
    assert.equal(fs.readFileSync(path.join(bin, 'maim.args'), 'utf8'), `-s ${filepath}\n`);
    const back = await clipboardPng();
    assert.deepEqual([...back.rgba], SHOT_PIXELS);
  });

  await t.test('the site data and cache folders are the owner\'s alone', async () => {
    const mode = (p) => fs.statSync(p).mode & 0o777;
    assert.deepEqual([mode(siteData), mode(siteCache)], [0o700, 0o700]);
    await until('the old files to lose their group and other bits', () =>
      mode(path.join(siteData, 'localstorage')) === 0o700 && mode(path.join(siteData, 'localstorage', 'old.localstorage')) === 0o600, 10000);
  });

  await t.test('a screenshot tool that stays open, and an xdg-open that lingers, leave the window answering', async () => {
    const release = path.join(bin, 'release');
    const wait = `while [ ! -e '${release}' ]; do sleep 0.05; done\n`;
    fs.writeFileSync(path.join(bin, 'maim'), `#!/bin/sh\necho started > '${bin}/maim.started'\n${wait}cp '${shotFixture}' "$2"\n`, { mode: 0o755 });
    fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\necho "$1" >> '${bin}/xdg-open.args'\n${wait}`, { mode: 0o755 });
    let shot = null;
    const pending = invoke('take_interactive_screenshot').then((r) => { shot = r; });
    await until('the stand-in tool to start', () => fs.existsSync(path.join(bin, 'maim.started')), 10000);
    // The main loop answers other calls while the tool waits for its user.
    assert.equal((await invoke('window.is_maximized')).ok, true);
    // Opening a file answers once xdg-open has started, not when it ends.
    assert.deepEqual(await invoke('open_with_default', { path: shotFixture }), { id: n, ok: true, value: null });
    assert.deepEqual(await invoke('reveal_in_finder', { path: shotFixture }), { id: n, ok: true, value: null });
    await until('both xdg-open runs', () => fs.existsSync(path.join(bin, 'xdg-open.args')) &&
      fs.readFileSync(path.join(bin, 'xdg-open.args'), 'utf8') === `${shotFixture}\n${bin}\n`, 10000);
    assert.equal(shot, null);
    fs.writeFileSync(release, '');
    await pending;
    assert.equal(shot.ok, true, shot.error);
    assert.deepEqual(fs.readFileSync(shot.value.filepath), fs.readFileSync(shotFixture));
    assert.deepEqual([...(await clipboardPng()).rgba], SHOT_PIXELS);
  });

  await t.test('a detached tab opens a second window titled for the tab on the same session', async () => {
    const r = await invoke('detach_tab', { sessionId: 'a1b2-c3' });
    assert.deepEqual(r, { id: n, ok: true, value: null });
    const made = await until('the detached window', () => app.hook((h) => h.hook === 'window-created' && h.label !== 'quenkdesk'), 30000);
    assert.match(made.label, /^solo-a1b2-c3-\d+$/);
    assert.equal(made.url, `${base}/?solo=a1b2-c3`);
    assert.deepEqual([made.title, made.width, made.height], ['Quenkdesk — a1b2-c3', 1100, 720]);
    const listed = await until('wmctrl to list it', async () => {
      const out = (await run('wmctrl', ['-l'], env)).stdout.toString();
      return out.split('\n').some((l) => l.endsWith('Quenkdesk — a1b2-c3')) && out;
    }, 20000);
    assert.ok(listed.includes('Quenkdesk'));
    const solo = await until('the detached page', async () => (await (await fetch(`${base}/driver/state`)).json()).solos[0], 30000);
    assert.deepEqual(solo, { label: made.label, search: '?solo=a1b2-c3' });

    const accented = await invoke('detach_tab', { sessionId: 'é x', title: 'Mine' });
    assert.equal(accented.ok, true, accented.error);
    const second = await until('the second detached window', () => app.hook((h) => h.hook === 'window-created' && /^solo---x-/.test(h.label)), 30000);
    assert.deepEqual([second.url, second.title], [`${base}/?solo=--x`, 'Mine']);
  });

  await t.test('the zoom toggles the main window; keeping it on top is not granted to the page', async () => {
    const maximized = async () => (await invoke('window.is_maximized')).value;
    const before = await maximized();
    assert.deepEqual(await invoke('toggle_window_zoom'), { id: n, ok: true, value: null });
    await until('the zoom to change', async () => (await maximized()) === !before, 10000);
    await invoke('toggle_window_zoom');
    await until('the zoom to change back', async () => (await maximized()) === before, 10000);
    const top = await invoke('set_main_window_always_on_top', { on: true });
    assert.equal(top.ok, false);
    assert.match(top.error, /not allowed/);
    assert.equal(top.code, 'not-allowed');
  });
});
