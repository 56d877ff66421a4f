// The quick look that decides whether a text is scanned for secrets at all:
// the separator-anchored checks must find their separator wherever it stands
// (first character, last character, after many separators that lead
// nowhere), and stay false on long ordinary output.
import test from 'node:test';
import assert from 'node:assert/strict';
import { hasTrigger } from '../src/privacy/patterns.js';

const filler = (n) => 'the quick brown fox jumps over the lazy dog '.repeat(n);
const many = (sep, n) => `${'a'.concat(sep, 'b ').repeat(n)}`;

// [name, text, secrets-only result, full result]
const CASES = [
  ['plain long output', filler(400), false, false],
  ['separators that lead nowhere', many(':', 300) + many('=', 300) + many('-', 300) + many('.', 300), false, false],
  ['label after many empty separators', `${many('=', 500)}password=hunter22`, true, true],
  ['label at the very start', 'token: abc', true, true],
  ['label with quote and blanks', `${filler(50)}"secret" : x`, true, true],
  ['label separator as last character', `${filler(50)}api key=`, true, true],
  ['vendor prefix after many dashes', `${many('-', 400)} sk-abc`, true, true],
  ['vendor prefix at the start', 'ghp_x', true, true],
  ['vendor prefix after a colour change', `${filler(10)}\x1b[31mglpat-x`, true, true],
  ['vendor-like word inside another word', `${filler(10)}task-list ask_me`, false, false],
  ['discord shape after many dots', `${many('.', 300)} ${'A'.repeat(24)}.${'b'.repeat(6)}.`, true, true],
  ['discord shape too short', `${'A'.repeat(23)}.${'b'.repeat(6)}.`, false, false],
  ['tenant domain', `${many('.', 200)}contoso.OnMicrosoft.com`, false, true],
  ['guid after many dashes', `${many('-', 200)}0123abcd-ef01-2345-6789-0123456789ab`, false, true],
  ['substring trigger', `${filler(100)}eyJhbGci`, true, true],
  ['password in a URL after many at-signs', `${many('@', 300)} postgres://u:pw@10.0.0.1/db`, true, true],
  ['at-signs without a URL password', `${many('@', 300)} ssh://git@host/x https://example.com/a@b`, false, true],
  ['MySQL client', `${filler(10)}mysql -pSECRET`, true, true],
];

test('the secret pre-check finds its separators anywhere and only there', () => {
  for (const [name, text, secrets, full] of CASES) {
    assert.equal(hasTrigger(text, false), secrets, `${name} (secrets only)`);
    assert.equal(hasTrigger(text, true), full, `${name} (full)`);
  }
});
