// The chat view's masking under Node: the terminal's masking as plain text
// over a digest: secrets always, e-mails as the terminal's aliases only in
// privacy mode, and the values the view acts on left as they are.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createPrivacyControls } from '../src/privacy/controls.js';
import { toPlainText, PLAIN_FILL } from '../src/privacy/plain.js';
import { maskDigest } from '../src/agent-skin/mask.js';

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
