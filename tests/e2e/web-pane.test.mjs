// The web pane's helper script (src/shell/web_pane_script.cpp, as the
// program builds it) in headless Chromium on a stand-in outside page: which
// pictures and videos get an import button, what a click posts to a
// stand-in import route (with the import token), and what the button then
// reads for each kind of reply.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { ROOT, launchBrowser } from './lib/harness.mjs';
import { encodePng } from '../process/lib/png.mjs';

const source = fs.readFileSync(path.join(ROOT, 'src', 'shell', 'web_pane_script.cpp'), 'utf8');
const TEMPLATE = source.slice(source.indexOf('R"JS(') + 5, source.indexOf(')JS"'));
const STYLE = /var STYLE = '([^']*)'/.exec(TEMPLATE)[1];
const TOKEN = 'a'.repeat(64);

const wide = encodePng(300, 20, new Array(300 * 20 * 4).fill(200));
const narrow = encodePng(150, 20, new Array(150 * 20 * 4).fill(90));

function listen(handler) {
  const server = http.createServer(handler);
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

test('the web pane helper puts import buttons on pictures and videos and posts them to the import route', async (t) => {
  const imports = [];
  const replies = [];
  const importServer = await listen((req, res) => {
    const cors = { 'Access-Control-Allow-Origin': req.headers.origin || '*' };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, { ...cors, 'Access-Control-Allow-Methods': 'POST', 'Access-Control-Allow-Headers': 'Content-Type, X-Quenk-Import-Token' });
      res.end();
      return;
    }
    let text = '';
    req.on('data', (c) => { text += c; });
    req.on('end', () => {
      imports.push({ path: req.url, headers: req.headers, body: text });
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
      res.end(replies.shift() ?? '{"ok":true,"asset":{"slot":"s1"}}');
    });
  });
  // Pictures of another origin without CORS: the page cannot read them.
  const otherSite = await listen((req, res) => { res.writeHead(200, { 'Content-Type': 'image/png' }); res.end(wide); });
  const other = `http://127.0.0.1:${otherSite.address().port}`;
  const site = await listen((req, res) => {
    if (req.url === '/wide.png') { res.writeHead(200, { 'Content-Type': 'image/png' }); res.end(wide); return; }
    if (req.url === '/narrow.png') { res.writeHead(200, { 'Content-Type': 'image/png' }); res.end(narrow); return; }
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`<!DOCTYPE html><body>
      <div id="a"><img id="wide" src="/wide.png" alt="sunset"></div>
      <p id="b"><img id="narrow" src="/narrow.png"></p>
      <section id="c"><video id="empty"></video></section>
      <div id="d" style="position:absolute"><img id="foreign" src="${other}/x.png"></div>
      <script>setTimeout(() => { const d = document.createElement('div'); d.id = 'late'; d.innerHTML = '<img id="later" src="/wide.png">'; document.body.appendChild(d); }, 500);</script>
    </body>`);
  });
  const browser = await launchBrowser({ signedIn: false });
  t.after(async () => {
    await browser.close();
    for (const s of [importServer, otherSite, site]) s.close();
  });

  const context = await browser.newContext();
  const script = TEMPLATE.replace('__QUENK_PORT__', String(importServer.address().port)).replace('__QUENK_IMPORT_TOKEN__', TOKEN);
  await context.addInitScript(script);
  const page = await context.newPage();
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  await page.goto(`http://127.0.0.1:${site.address().port}/`);

  const buttonOf = (id) => page.locator(`#${id}`).locator('xpath=ancestor::*[self::div or self::p or self::section][1]/button');
  await page.waitForFunction(() => document.querySelectorAll('button').length >= 4, null, { timeout: 10000 });
  assert.equal(await buttonOf('narrow').count(), 0, 'a picture 150 pixels wide gets no button');
  for (const id of ['wide', 'empty', 'foreign', 'later']) assert.equal(await buttonOf(id).count(), 1, id);
  assert.equal(await buttonOf('wide').textContent(), '↓ Quenkdesk');
  assert.equal(await buttonOf('wide').getAttribute('style'), STYLE);
  assert.equal(await page.$eval('#a', (e) => getComputedStyle(e).position), 'relative');
  assert.equal(await page.$eval('#d', (e) => getComputedStyle(e).position), 'absolute', 'a positioned box keeps its position');
  assert.ok(logs.includes('[Quenkdesk] web pane helper active'));
  await page.waitForTimeout(1700);
  assert.equal(await page.locator('button').count(), 4, 'later scans add no second button');

  // The page's own picture: a PNG data URL, named by its alt text.
  await buttonOf('wide').dispatchEvent('click');
  await page.waitForFunction(() => document.querySelector('#a button').textContent !== '…');
  assert.equal(await buttonOf('wide').textContent(), '✓ s1');
  const first = imports.at(-1);
  assert.equal(first.path, '/api/browser/import');
  assert.equal(first.headers['content-type'], 'application/json');
  assert.equal(first.headers['x-quenk-import-token'], TOKEN);
  const body = JSON.parse(first.body);
  assert.deepEqual(Object.keys(body), ['dataUrl', 'name', 'kind', 'source']);
  assert.deepEqual([body.name, body.kind, body.source], ['sunset', 'image', '127.0.0.1']);
  assert.match(body.dataUrl, /^data:image\/png;base64,/);

  // Another origin's picture: its address goes to the sidecar to fetch.
  replies.push('{"ok":true}');
  await buttonOf('foreign').dispatchEvent('click');
  await page.waitForFunction(() => document.querySelector('#d button').textContent !== '…');
  assert.equal(await buttonOf('foreign').textContent(), '✓ ');
  assert.equal(JSON.parse(imports.at(-1).body).dataUrl, `${other}/x.png`);

  // Replies that are not a success, and a video without any source.
  replies.push('{"ok":false,"error":"too large"}', 'not json');
  await buttonOf('later').dispatchEvent('click');
  await page.waitForFunction(() => document.querySelector('#late button').textContent !== '…');
  assert.equal(await buttonOf('later').textContent(), '✗ too large');
  await buttonOf('later').dispatchEvent('click');
  await page.waitForFunction(() => !['…', '✗ too large'].includes(document.querySelector('#late button').textContent));
  assert.match(await buttonOf('later').textContent(), /^✗ .*JSON/);
  const count = imports.length;
  await buttonOf('empty').dispatchEvent('click');
  await page.waitForFunction(() => document.querySelector('#c button').textContent !== '…');
  assert.equal(await buttonOf('empty').textContent(), '✗ no video src');
  assert.equal(imports.length, count, 'nothing posted');
});
