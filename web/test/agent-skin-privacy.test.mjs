// The chat view's masking under Node: the terminal's masking as plain text
// over a digest: secrets always, e-mails as the terminal's aliases only in
// privacy mode, and the values the view acts on left as they are (and
// shown masked where the log names them).
import test from 'node:test';
import assert from 'node:assert/strict';
import { createPrivacyControls } from '../src/privacy/controls.js';
import { toPlainText, PLAIN_FILL } from '../src/privacy/plain.js';
import { maskDigest } from '../src/agent-skin/mask.js';
import { pathShown, nameShown } from '../src/agent-chat/shown.js';
import { buildEntries } from '../src/agent-chat/entries.js';

const KEY = 'OPENAI_API_KEY=abcd1234efgh';
const BLANKED = `OPENAI_API_KEY=${PLAIN_FILL.repeat(12)}`;

function controls() {
  const map = new Map();
  const storage = { getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, String(v)), removeItem: (k) => map.delete(k) };
  return createPrivacyControls({ storage, setTimer: () => 0, clearTimer: () => {} });
}

const digest = () => ({
  ok: true,
  agent: 'claude',
  version: 7,
  meta: { title: 'Mail ann@corp.io about the key', cwd: '/home/dev/shop', model: 'opus' },
  todos: [{ text: `Rotate ${KEY}`, status: 'in_progress' }],
  live: {
    state: 'choice',
    hints: [{ keys: 'esc', action: 'Cancel' }],
    menu: { options: [{ n: 1, label: 'Send to ann@corp.io' }, { n: 2, label: 'No' }] },
  },
  messages: [
    { id: 'u1', role: 'user', ts: '2026-01-01T10:00:00Z', blocks: [{ type: 'text', text: `Use ${KEY} and write to ann@corp.io` }] },
    {
      id: 'a1',
      role: 'assistant',
      cwd: '/home/dev/shop',
      blocks: [
        { type: 'thinking', text: 'The key is OPENAI_API_KEY=abcd1234efgh' },
        { type: 'tool', id: 'toolu_01', name: 'Bash', input: { command: 'cat .env' }, result: `${KEY}\nOWNER=ann@corp.io\n`, done: true },
      ],
    },
  ],
  bridge: { changes: { toolu_01: [{ file: '/home/dev/shop/.env', kind: 'modify', diff: `+${KEY}` }] } },
});

test('the chat view masks what it shows of a digest like the terminal does', () => {
  const c = controls();
  const pick = (d) => ({
    'message text': d.messages[0].blocks[0].text,
    thinking: d.messages[1].blocks[0].text,
    'tool output': d.messages[1].blocks[1].result,
    'change diff': d.bridge.changes.toolu_01[0].diff,
    title: d.meta.title,
    todo: d.todos[0].text,
    'menu choice': d.live.menu.options[0].label,
    ids: [d.messages[0].id, d.messages[1].blocks[1].id, d.live.menu.options[0].n, d.live.hints[0].keys, d.version].join(' '),
    'paths acted on': [d.messages[1].cwd, d.bridge.changes.toolu_01[0].file].join(' '),
  });
  const off = {
    'message text': `Use ${BLANKED} and write to ann@corp.io`,
    thinking: `The key is ${BLANKED}`,
    'tool output': `${BLANKED}\nOWNER=ann@corp.io\n`,
    'change diff': `+${BLANKED}`,
    title: 'Mail ann@corp.io about the key',
    todo: `Rotate ${BLANKED}`,
    'menu choice': 'Send to ann@corp.io',
    ids: 'u1 toolu_01 1 esc 7',
    'paths acted on': '/home/dev/shop /home/dev/shop/.env',
  };
  const on = {
    ...off,
    'message text': `Use ${BLANKED} and write to user1@example.com`,
    'tool output': `${BLANKED}\nOWNER=user1@example.com\n`,
    title: 'Mail user1@example.com about the key',
    'menu choice': 'Send to user1@example.com',
  };
  const raw = digest();
  const before = JSON.stringify(raw);
  assert.deepEqual(pick(maskDigest(raw, c.maskChatText)), off, 'privacy mode off: secrets only');
  c.setPrivacyMode(true, { silent: true });
  assert.deepEqual(pick(maskDigest(raw, c.maskChatText)), on, 'privacy mode on: e-mails aliased too');
  assert.equal(JSON.stringify(raw), before, 'the digest itself is left as it came');
  // The alias is the terminal's own for the same address, in any case.
  assert.equal(c.maskTerminalText('ANN@corp.io'), '\x1b[2muser1@example.com\x1b[22m');
  assert.equal(c.maskChatText('ANN@corp.io'), 'user1@example.com');
});

test('the plain form keeps each style and never the escapes', () => {
  const c = controls();
  const cases = [
    ['mixed', KEY, BLANKED],
    ['blur', KEY, 'OPENAI_API_KEY=\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592'],
    ['mixed', `\x1b[31m${KEY}\x1b[0m`, BLANKED],
    ['mixed', 'plain words, nothing hidden', 'plain words, nothing hidden'],
  ];
  for (const [style, text, want] of cases) {
    c.setPrivacyStyle(style, { silent: true });
    assert.equal(c.maskChatText(text), want, `${style}: ${JSON.stringify(text)}`);
  }
  assert.equal(toPlainText('a\x1b[7;2m  \n \x1b[27;22mb'), `a${PLAIN_FILL}${PLAIN_FILL}\n${PLAIN_FILL}b`);
});

// ---------- the paths the chat view acts on ----------

const FILL = (n) => PLAIN_FILL.repeat(n);

test('paths the view acts on show masked with the stable aliases, the home folder as "~"', () => {
  const c = controls();
  const show = (t) => c.maskChatText(t);
  const GUID = '3f2504e0-4f89-11d3-9a0c-0305e82c3301';
  const GH = `ghp_${'a1'.repeat(18)}`;
  // [kind, path, shown path off, shown name off, shown path on, shown name on]
  const cases = [
    ['absolute home path', '/home/ann/shop/src/app.js', '~/shop/src/app.js', 'app.js', '~/shop/src/app.js', 'app.js'],
    ['home path, e-mail folder', '/home/ann/mail/ann@corp.io/draft.md', '~/mail/ann@corp.io/draft.md', 'draft.md',
      '~/mail/user1@example.com/draft.md', 'draft.md'],
    ['relative path, tenant folder', 'reports/contoso.onmicrosoft.com/users.csv', 'reports/contoso.onmicrosoft.com/users.csv', 'users.csv',
      'reports/demo.onmicrosoft.com/users.csv', 'users.csv'],
    ['file name with an e-mail', 'out/ANN@corp.io', 'out/ANN@corp.io', 'ANN@corp.io', 'out/user1@example.com', 'user1@example.com'],
    ['file name with a host', '/srv/contoso.onmicrosoft.com.json', '/srv/contoso.onmicrosoft.com.json', 'contoso.onmicrosoft.com.json',
      '/srv/demo.onmicrosoft.com.json', 'demo.onmicrosoft.com.json'],
    ['file name with a second e-mail', 'bo@corp.io.txt', 'bo@corp.io.txt', 'bo@corp.io.txt', 'user2@example.com', 'user2@example.com'],
    ['folder named by a GUID', `/tmp/${GUID}/a.log`, `/tmp/${GUID}/a.log`, 'a.log', `/tmp/${FILL(36)}/a.log`, 'a.log'],
    ['file name holding a key', `keys/${GH}.txt`, `keys/${FILL(GH.length)}.txt`, `${FILL(GH.length)}.txt`,
      `keys/${FILL(GH.length)}.txt`, `${FILL(GH.length)}.txt`],
  ];
  const run = () => cases.map(([kind, p]) => [kind, p, pathShown(p, show), nameShown(p, show)]);
  assert.deepEqual(run(), cases.map(([kind, p, pathOff, nameOff]) => [kind, p, pathOff, nameOff]), 'privacy mode off: secrets only');
  c.setPrivacyMode(true, { silent: true });
  const want = cases.map(([kind, p, , , pathOn, nameOn]) => [kind, p, pathOn, nameOn]);
  assert.deepEqual(run(), want, 'privacy mode on');
  assert.deepEqual(run(), want, 'the aliases stay the same while privacy mode is on');
  assert.equal(c.maskTerminalText('ann@corp.io').replace(/\x1b\[[0-9;]*m/g, ''), 'user1@example.com', 'the terminal gives the same alias');
  c.setPrivacyMode(false, { silent: true });
  assert.equal(pathShown('/home/ann/mail/ann@corp.io/draft.md', show), '~/mail/ann@corp.io/draft.md', 'privacy mode off again');
  // Without a display function the path shows as it is; one that fails shows nothing.
  assert.equal(pathShown('/home/ann/a@b.io', undefined), '~/a@b.io');
  assert.equal(nameShown('/home/ann/a@b.io', () => { throw new Error('no'); }), '');
});

test('the log shows changed files, entries, media and pages masked and acts on their real paths', () => {
  const c = controls();
  const t0 = Date.UTC(2026, 2, 2, 9, 0, 0);
  const url = (p) => `/api/image-preview?path=${encodeURIComponent(p)}`;
  const raw = {
    messages: [
      { id: 'u1', role: 'user', ts: new Date(t0).toISOString(), blocks: [{ type: 'text', text: 'go' }] },
      {
        id: 'a1',
        role: 'assistant',
        ts: new Date(t0 + 1000).toISOString(),
        made: [{ kind: 'html', file: '/home/ann/site/ann@corp.io/index.html' }],
        blocks: [
          // Named by their input: no "Files changed" entry for them, in either mode.
          { type: 'tool', id: 'e1', name: 'Edit', input: { file_path: '/home/ann/shop/ann@corp.io.md', old_string: 'a', new_string: 'b' }, done: true },
          { type: 'tool', id: 'w1', name: 'Write', input: { file_path: '/home/ann/shop/dy@corp.io.txt', content: 'x' }, done: true },
          { type: 'tool', id: 'g1', name: 'Grep', input: { pattern: 'x', path: '/home/ann/shop/bo@corp.io' }, done: true },
          { type: 'tool', id: 'x1', name: 'edit', files: [{ file: '/home/ann/shop/bo@corp.io/codex.txt', kind: 'add', diff: '+x' }], done: true },
        ],
      },
      { id: 'u2', role: 'user', shell: { cmd: 'ls', entries: [{ kind: 'file', path: '/home/ann/shop/ann@corp.io.csv', size: 3 }] } },
    ],
    bridge: { changes: { w1: [{ file: '/home/ann/shop/dy@corp.io.txt', kind: 'add', diff: '@@ -0,0 +1 @@\n+x' }] } },
    turnChanges: [{
      at: t0,
      endedAt: t0 + 5000,
      files: [
        { file: '/home/ann/shop/ann@corp.io.md', kind: 'update', diff: '@@ -1 +1 @@\n-a\n+b' },
        { file: '/home/ann/shop/dy@corp.io.txt', kind: 'add', diff: '@@ -0,0 +1 @@\n+x' },
        { file: '/home/ann/shop/bo@corp.io/notes.txt', kind: 'update', diff: '@@ -1 +1 @@\n-c\n+d' },
        { file: '/home/ann/shop/cy@corp.io.bin', kind: 'update', binary: true },
        { file: '/home/ann/pics/ann@corp.io.png', kind: 'add' },
        { file: '/home/ann/pics/bo@corp.io.png', kind: 'add' },
      ],
    }],
  };
  const draw = () => {
    const d = maskDigest(raw, c.maskChatText);
    const html = buildEntries(d.messages, {
      changes: d.bridge.changes, turnChanges: d.turnChanges, media: true, imageUrl: url, fileUrl: url, showPath: c.maskChatText,
    }).entries.map((e) => e.html).join('');
    const attr = (name) => [...html.matchAll(new RegExp(`${name}="([^"]*)"`, 'g'))].map((m) => m[1]);
    const text = (cls) => [...html.matchAll(new RegExp(`class="${cls}"[^>]*>([^<]*)<`, 'g'))].map((m) => m[1]);
    return {
      'files changed': text('as-target').at(-1),
      'diff titles': text('as-diff-path'),
      binary: text('as-binary'),
      entry: text('as-ent-name'),
      'media names': attr('title'),
      page: text('as-preview-what'),
      acts: [...attr('data-path'), ...attr('data-file')],
      // What is left once the real paths the elements act on are taken out.
      rest: html.replace(/(?:data-path|data-file|data-src|src)="[^"]*"/g, ''),
    };
  };
  const acts = ['/home/ann/shop/ann@corp.io.csv', '/home/ann/pics/ann@corp.io.png', '/home/ann/pics/bo@corp.io.png', '/home/ann/site/ann@corp.io/index.html'];
  const off = draw();
  assert.equal(off['files changed'], 'notes.txt, cy@corp.io.bin');
  assert.deepEqual(off['diff titles'], ['~/shop/ann@corp.io.md', '~/shop/dy@corp.io.txt (new)', '~/shop/bo@corp.io/codex.txt (new)', '~/shop/bo@corp.io/notes.txt']);
  assert.deepEqual(off.entry, ['ann@corp.io.csv']);
  assert.deepEqual(off['media names'], ['ann@corp.io.png', 'bo@corp.io.png']);
  assert.deepEqual(off.page, ['~/site/ann@corp.io/index.html']);
  assert.deepEqual(off.acts.sort(), [...acts].sort());

  c.setPrivacyMode(true, { silent: true });
  const on = draw();
  const a = (s) => c.maskChatText(s);
  assert.equal(on['files changed'], `notes.txt, ${a('cy@corp.io.bin')}`, 'the files the tools named stay out');
  assert.deepEqual(on['diff titles'], [`~/shop/${a('ann@corp.io.md')}`, `~/shop/${a('dy@corp.io.txt')} (new)`,
    `~/shop/${a('bo@corp.io')}/codex.txt (new)`, `~/shop/${a('bo@corp.io')}/notes.txt`]);
  assert.deepEqual(on.binary, [`~/shop/${a('cy@corp.io.bin')} — binary file changed`]);
  assert.deepEqual(on.entry, [a('ann@corp.io.csv')]);
  assert.deepEqual(on['media names'], [a('ann@corp.io.png'), a('bo@corp.io.png')]);
  assert.deepEqual(on.page, [`~/site/${a('ann@corp.io')}/index.html`]);
  assert.deepEqual(on.acts.sort(), [...acts].sort(), 'the elements keep the real paths');
  assert.ok(!/[a-z]+@corp\.io/.test(on.rest), `no real address is shown: ${on.rest.match(/.{40}[a-z]+@corp\.io.{20}/)}`);
});
