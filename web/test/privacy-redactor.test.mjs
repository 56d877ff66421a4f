// The privacy redactor: every built-in pattern with a positive example (the
// exact masked output) and a near miss, with privacy mode off (secrets only)
// and on; aliases; styles; long chunks; remembered values; learned rules.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createPrivacyRedactor, PRIVACY_STYLES, DEFAULT_PRIVACY_STYLE } from '../src/privacy/redactor.js';
import { suggestRuleFromSample, compileRule, sealLiteralRule, isSlowPattern } from '../src/privacy/rules.js';

// Concealment in the default styles: reverse-dim blanks, line breaks kept.
const C = (s) => `\x1b[7;2m${s.replace(/[^\r\n]/g, ' ')}\x1b[27;22m`;
// A dimmed alias.
const D = (s) => `\x1b[2m${s}\x1b[22m`;
const R = (n, seed = 'aB3dE5fG7hJ9kL2mN4pQ6rS8tU1vW0xY') => seed.repeat(Math.ceil(n / seed.length)).slice(0, n);

const seed12 = 'abandon ability able about above absent absorb abstract absurd abuse access accident';
const pem = `-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA${R(24)}\n-----END RSA PRIVATE KEY-----`;
const jsonPem = `-----BEGIN PRIVATE KEY-----\\nMIIEvQIBADANBgkqhkiG9w0B${R(8)}\\n-----END PRIVATE KEY-----`;
const jwt = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U';
const discord = `${R(24)}.${R(6, 'Gh7Jk2')}.${R(27, 'zX9_cV-bN')}`;
const amz = 'X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIDEXAMPLE%2F20240101&X-Amz-Date=20240101T000000Z';
const sas = 'sv=2022-11-02&se=2024-01-01&sr=b&sp=r';

// [pattern, text, expected with privacy off, expected with privacy on ("mixed"), near miss]
// A null "off" expectation means the text is unchanged with privacy off.
const ROWS = [
  ['private-key-block', pem, C(pem), undefined, '-----BEGIN RSA PRIVATE KEY-----\nshort\n-----END RSA PRIVATE KEY-----'],
  ['seed-phrase-context', `seed phrase: ${seed12}`, `seed phrase: ${C(seed12)}`, undefined, 'seed phrase: only five words here now'],
  ['env-secret-assignment', 'OPENAI_API_KEY=abcd1234efgh', `OPENAI_API_KEY=${C('abcd1234efgh')}`, undefined, 'OPENAI_API_KEY=abc'],
  ['env-secret-assignment', '"ANTHROPIC_API_KEY": "abcdefgh1234"', `"ANTHROPIC_API_KEY": "${C('abcdefgh1234')}"`, undefined, '"ANTHROPIC_API_KEY": ""'],
  ['generic-env-secret-assignment', 'MY_SERVICE_TOKEN=tok_1234abcd', `MY_SERVICE_TOKEN=${C('tok_1234abcd')}`, undefined, 'MY_SERVICE_TOKENS=tok_1234abcd'],
  ['http-header-api-key', `curl -H "x-api-key: ${R(20)}"`, `curl -H "x-api-key: ${C(R(20))}"`, undefined, 'curl -H "x-api-key: short123"'],
  ['authorization-header', `Authorization: Bearer ${R(15)}`, `Authorization: Bearer ${C(R(15))}`, undefined, 'Authorization: Bearer short'],
  ['azure-storage-connection-string', 'DefaultEndpointsProtocol=https;AccountName=myacct;EndpointSuffix=core.windows.net',
    `${C('DefaultEndpointsProtocol=https;AccountName=myacct;')}EndpointSuffix=core.windows.net`, undefined, 'AccountName=myacct only'],
  ['azure-account-key-field', `"primaryKey": "${R(64)}=="`, `"primaryKey": "${C(`${R(64)}==`)}"`, undefined, '"primaryKey": "shortvalue"'],
  ['azure-sas-query', `https://acct.blob.core.windows.net/c/b?${sas}`, `https://acct.blob.core.windows.net/c/b?${C(sas)}`, undefined, 'https://x/y?sv=2022-11-02&foo=1'],
  ['azure-sas-sig', 'https://x/y?sig=AbCdEfGhIjKlMnOpQrStUv%2Bw%3D', `https://x/y?sig=${C('AbCdEfGhIjKlMnOpQrStUv%2Bw%3D')}`, undefined, 'https://x/y?sig=short'],
  ['aws-secret-access-key-field', 'SECRET_ACCESS_KEY: "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"',
    `SECRET_ACCESS_KEY: "${C('wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY')}"`, undefined, 'SECRET_ACCESS_KEY=short'],
  ['aws-session-token-field', `AWS_SESSION_TOKEN=${R(100)}`, `AWS_SESSION_TOKEN=${C(R(100))}`, undefined, 'AWS_SESSION_TOKEN is set'],
  ['aws-presigned-url-query', `https://b.s3.amazonaws.com/k?${amz}`, `https://b.s3.amazonaws.com/k?${C(amz)}`, undefined, 'https://b/k?X-Amz-Date=20240101T000000Z&x=1'],
  ['aws-signature', `X-Amz-Signature=${'0123456789abcdef'.repeat(4)}`, `X-Amz-Signature=${C('0'.repeat(64))}`, undefined, 'X-Amz-Signature=abc123'],
  ['gcp-service-account-json-private-key', `"private_key": "${jsonPem}\\n"`,
    `"private_key": "${C(`${jsonPem}\\n`)}"`, undefined, '"private_key": "not a pem"'],
  ['gcp-refresh-token-field', '"refresh_token": "1//0gAbCdEfGhIjKlMnOpQrStUvWxYz"', `"refresh_token": "${C('1//0gAbCdEfGhIjKlMnOpQrStUvWxYz')}"`, undefined, 'refresh_token: short'],
  ['openai', `using sk-proj-${R(24)}`, `using ${C(`sk-proj-${R(24)}`)}`, undefined, 'using sk-proj-short'],
  ['openai', `sk-${R(40)}`, C(`sk-${R(40)}`), undefined, `sk-${R(20)}`],
  ['generic-sk-underscore', `sk_${R(30)}`, C(`sk_${R(30)}`), undefined, 'sk_short_value'],
  ...[
    ['openrouter', 'sk-or-v1-'], ['anthropic', 'sk-ant-api03-'], ['google-ai', 'AIza'], ['groq', 'gsk_'], ['gitlab', 'glpat-'],
    ['slack', 'xoxb-'], ['huggingface', 'hf_'], ['replicate', 'r8_'], ['vercel', 'vercel_'], ['npm', 'npm_'], ['linear', 'lin_api_'],
    ['pinecone', 'pcsk_'], ['tavily', 'tvly-'], ['resend', 're_'], ['github', 'ghp_'],
  ].map(([name, prefix]) => [name, `${prefix}${R(26)}`, C(`${prefix}${R(26)}`), undefined, `${prefix}${R(10)}`]),
  ['google-oauth-access-token', `ya29.${R(48)}`, C(`ya29.${R(48)}`), undefined, `ya29.${R(20)}`],
  ['github', `github_pat_${R(22)}_${R(59)}`, C(`github_pat_${R(22)}_${R(59)}`), undefined, `github_pat_${R(10)}`],
  ['stripe', `rk_live_${R(20)}`, C(`rk_live_${R(20)}`), undefined, 'rk_live_short'],
  ['aws-access-key', 'AKIAIOSFODNN7EXAMPLE', C('AKIAIOSFODNN7EXAMPLE'), undefined, 'AKIAIOSFODNN7EXAMPL'],
  ['jwt', jwt, C(jwt), undefined, 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIi'],
  ['discord-token', discord, C(discord), undefined, `${R(23)}.${R(6)}.${R(27)}`],
  ['url-password', 'postgres://u:pw@10.0.0.1/db', `postgres://u:${C('pw')}@10.0.0.1/db`, undefined, 'http://example.com:8080/a@b'],
  ['url-password', 'redis://:s3cret@localhost:6379', `redis://:${C('s3cret')}@localhost:6379`, undefined, 'ssh://git@host:22/x'],
  ['url-password', 'mongodb://admin:hunter2@db/x', `mongodb://admin:${C('hunter2')}@db/x`, undefined, 'see https://host/a:b@c'],
  ['mysql-password-option', 'mysql -pSECRET', `mysql -p${C('SECRET')}`, undefined, 'mysql -p mydb'],
  ['mysql-password-option', 'mysql -u root -h 10.0.0.1 -pS3cr3t! db', `mysql -u root -h 10.0.0.1 -p${C('S3cr3t!')} db`, undefined, 'mysql -P 3306 -u root'],
  ['mysql-password-option', 'mariadb-dump --password=hunter22 db', `mariadb-dump --password=${C('hunter22')} db`, undefined, 'mysql --password db'],
  ['email', 'mail a@x.io now', null, `mail ${D('user1@example.com')} now`, 'mail a@b now'],
  ['tenant-domain', 'contoso.onmicrosoft.com', null, D('demo.onmicrosoft.com'), 'onmicrosoft.com.evil'],
  ['guid', 'id 123e4567-e89b-12d3-a456-426614174000', null, `id ${C('123e4567-e89b-12d3-a456-426614174000')}`, 'id 123e4567-e89b-12d3-a456-42661417400'],
  ['aws-account-id', 'account 123456789012', null, `account ${C('123456789012')}`, 'account 1234567890123'],
  ['azure-sub-name', 'SB-CORP-PROD-EU1', null, D('SB-DEMO-ENV-001'), 'SB-C-PROD-EU1'],
  ['gcp-project', 'projects/my-proj-123', null, `projects/${D('demo-project-001')}`, 'projects/ab'],
];

test('the built-in patterns apply in their fixed order', () => {
  const names = createPrivacyRedactor().patternNames();
  assert.equal(names.length, 46);
  assert.deepEqual(names.slice(0, 4), ['private-key-block', 'seed-phrase-context', 'env-secret-assignment', 'generic-env-secret-assignment']);
  assert.deepEqual(names.slice(30, 34), ['tavily', 'resend', 'google-oauth-access-token', 'github']);
  assert.deepEqual(names.slice(-8, -6), ['url-password', 'mysql-password-option']);
  assert.deepEqual(names.slice(-6), ['email', 'tenant-domain', 'guid', 'aws-account-id', 'azure-sub-name', 'gcp-project']);
  // Every pattern has a row in the table below.
  assert.deepEqual([...new Set(ROWS.map((r) => r[0]))].sort(), [...names].sort());
  assert.deepEqual(PRIVACY_STYLES, ['mixed', 'alias', 'redact', 'blur']);
  assert.equal(DEFAULT_PRIVACY_STYLE, 'mixed');
});

test('every pattern: positive masked exactly, alone and inside a line; near miss untouched; off and on', () => {
  for (const [name, text, off, on, miss] of ROWS) {
    const secretsOnly = off === null ? text : off;
    const full = on === undefined ? off : on;
    const offR = createPrivacyRedactor();
    assert.equal(offR.maskSecrets(text), secretsOnly, `${name} off: ${text}`);
    assert.equal(offR.mask(text), text, `${name}: mask does nothing while disabled`);
    assert.equal(offR.maskSecrets(`> ${text}\r\n`), `> ${secretsOnly}\r\n`, `${name} off, in a line`);
    assert.equal(offR.maskSecrets(miss), miss, `${name} off, near miss: ${miss}`);
    const onR = createPrivacyRedactor({ enabled: true });
    assert.equal(onR.mask(text), full, `${name} on: ${text}`);
    const onLine = createPrivacyRedactor({ enabled: true });
    assert.equal(onLine.mask(`> ${text}\r\n`), `> ${full}\r\n`, `${name} on, in a line`);
    assert.equal(createPrivacyRedactor({ enabled: true }).mask(miss), miss, `${name} on, near miss: ${miss}`);
    // Coloured: the escape sequences right before and after stay, the value is masked the same.
    const paint = (t) => `\x1b[1;32m${t}\x1b[0m`;
    assert.equal(createPrivacyRedactor().maskSecrets(paint(text)), paint(secretsOnly), `${name} off, coloured`);
    assert.equal(createPrivacyRedactor({ enabled: true }).mask(paint(text)), paint(full), `${name} on, coloured`);
    assert.equal(createPrivacyRedactor({ enabled: true }).mask(paint(miss)), paint(miss), `${name} on, coloured near miss`);
    assert.ok(offR.detect(text).some((h) => h.name === name), `${name} is detected in its example`);
  }
});

test('the acceptance form: a key assignment keeps its name and shows twelve blanks', () => {
  assert.equal(createPrivacyRedactor().maskSecrets('OPENAI_API_KEY=abcd1234efgh'), `OPENAI_API_KEY=\x1b[7;2m${' '.repeat(12)}\x1b[27;22m`);
});

test('aliases: order of appearance, same value in any case, restart after off and on', () => {
  const r = createPrivacyRedactor({ enabled: true });
  assert.equal(r.mask('a@x.io b@y.io'), `${D('user1@example.com')} ${D('user2@example.com')}`);
  assert.equal(r.mask('B@Y.IO'), D('user2@example.com'));
  r.setEnabled(false);
  assert.equal(r.mask('b@y.io'), 'b@y.io');
  r.setEnabled(true);
  assert.equal(r.mask('b@y.io'), D('user1@example.com'), 'aliases start again at 1');
  r.setStyle('alias');
  assert.equal(r.mask('123e4567-e89b-12d3-a456-426614174000 acct 123456789012'),
    `${D('00000000-0000-0000-0000-000000000001')} acct ${D('900000000001')}`);
  assert.equal(r.mask('OPENAI_API_KEY=abcd1234efgh'), `OPENAI_API_KEY=${C('abcd1234efgh')}`, 'secrets are concealed in every style');
  r.setStyle('redact');
  assert.equal(r.mask('c@z.io'), C('c@z.io'));
  assert.equal(r.setStyle('nonsense'), 'mixed');
});

test('blur conceals with one fill per cell; escape sequences inside a value stay after the mask', () => {
  const r = createPrivacyRedactor({ style: 'blur' });
  assert.equal(r.maskSecrets('OPENAI_API_KEY=abcd1234efgh'), `OPENAI_API_KEY=\x1b[2m${'\u2592'.repeat(12)}\x1b[22m`);
  const plain = createPrivacyRedactor();
  assert.equal(plain.maskSecrets('OPENAI_API_KEY=\x1b[32mabcd1234efgh\x1b[0m'), `OPENAI_API_KEY=${C('abcd1234efgh')}\x1b[32m\x1b[0m`);
});

test('a long multi-line chunk is masked line by line: only the token line changes', () => {
  const r = createPrivacyRedactor();
  const lines = [];
  for (let i = 0; lines.join('\n').length < 10000; i++) lines.push(`line ${i} of ordinary build output, nothing secret here`);
  const at = Math.floor(lines.length / 2);
  const original = [...lines];
  lines[at] = `token line ${jwt}`;
  const text = lines.join('\n');
  assert.ok(text.length >= 10000);
  const out = r.maskSecrets(text).split('\n');
  assert.equal(out.length, lines.length);
  for (let i = 0; i < lines.length; i++) {
    if (i === at) assert.equal(out[i], `token line ${C(jwt)}`);
    else assert.equal(out[i], original[i]);
  }
});

test('a remembered value inside a longer key never leaves the rest of the key showing', () => {
  const r = createPrivacyRedactor({ enabled: true });
  r.addLiteral(jwt.slice(0, 40));
  assert.equal(r.mask(`${jwt}\r\n`), `${C(jwt)}\r\n`);
  assert.equal(r.mask(`${jwt.slice(0, 40)} alone`), `${C(jwt.slice(0, 40))} alone`);
});

test('remembered values: matched through colour escapes, 8-character minimum, 32 kept', () => {
  const r = createPrivacyRedactor({ enabled: true });
  assert.equal(r.addLiteral('short12', 'secret'), false);
  assert.equal(r.addLiteral('  hunter2-horse  ', 'secret'), true);
  assert.equal(r.addLiteral('hunter2-horse'), true, 'already known');
  assert.equal(r.mask('pw is hunter2-horse.'), `pw is ${C('hunter2-horse')}.`);
  const coloured = 'pw is \x1b[31mhunter2\x1b[0m-\x1b[1mhorse\x1b[22m!';
  assert.equal(r.mask(coloured), `pw is \x1b[31m${C('hunter2-horse')}\x1b[0m\x1b[1m\x1b[22m!`);
  for (let i = 0; i < 32; i++) r.addLiteral(`value-number-${i}`);
  assert.equal(r.literalCount(), 32);
  assert.equal(r.mask('hunter2-horse'), 'hunter2-horse', 'the oldest value was dropped');
  assert.equal(r.mask('value-number-31'), C('value-number-31'));
  r.setEnabled(false);
  r.setEnabled(true);
  assert.equal(r.mask('value-number-31'), 'value-number-31', 'turning off forgets remembered values');
});

test('typed input: sensitive values are remembered, ordinary commands are not', () => {
  const r = createPrivacyRedactor({ enabled: true });
  const res = r.rememberSensitiveInput('export MY_PASSWORD=correct-horse-battery');
  assert.equal(res.likelySensitive, true);
  assert.ok(res.added >= 1);
  assert.equal(r.mask('echo correct-horse-battery'), `echo ${C('correct-horse-battery')}`);
  const plain = createPrivacyRedactor({ enabled: true });
  const none = plain.rememberSensitiveInput('ls -la /home/someone/workspace && git status');
  assert.equal(none.likelySensitive, false);
  assert.equal(none.added, 0);
  const keyed = createPrivacyRedactor({ enabled: true });
  assert.equal(keyed.rememberSensitiveInput('use ghp_shortish123').likelySensitive, true, 'looser vendor key forms count');
  assert.equal(keyed.mask('ghp_shortish123'), C('ghp_shortish123'));
});

test('suggested rules: NAME=value, "Label: value", literals, limits', () => {
  const nv = suggestRuleFromSample('SERPER_API_KEY=abcdefghij', 'manual');
  assert.equal(nv.mode, 'regex');
  assert.equal(nv.valueGroup, 3);
  assert.equal(nv.flags, 'g');
  assert.equal(nv.sample, 'SERPER_API_KEY=...');
  assert.match(nv.id, /^learned-[0-9a-z]+-[0-9a-z]{6}$/);
  const lv = suggestRuleFromSample('My Vault Token: s3cr3t-value');
  assert.equal(lv.name, 'my vault token');
  assert.equal(lv.flags, 'gi');
  assert.equal(lv.valueGroup, 3);
  assert.equal(lv.sample, 'My Vault Token: ...');
  const lit = suggestRuleFromSample('abcdef123456', 'context-menu');
  assert.deepEqual([lit.mode, lit.value, lit.name, lit.sample], ['literal', 'abcdef123456', 'context-menu', 'abcdef123456']);
  const long = suggestRuleFromSample('x'.repeat(40) + 'y'.repeat(60));
  assert.equal(long.sample, `${'x'.repeat(32)}...${'y'.repeat(12)}`);
  assert.equal(suggestRuleFromSample('   '), null);
  assert.equal(suggestRuleFromSample('z'.repeat(1025)), null);

  const r = createPrivacyRedactor();
  assert.equal(r.setCustomRules([nv, lv]), 2);
  assert.equal(r.maskSecrets('SERPER_API_KEY = "abcdefghij"'), `SERPER_API_KEY = "${C('abcdefghij')}"`);
  assert.equal(r.maskSecrets('my  vault TOKEN=hello-there'), `my  vault TOKEN=${C('hello-there')}`);
});

test('custom rules: invalid and slow patterns are skipped, at most 128 kept', () => {
  const good = { mode: 'regex', pattern: 'zz[0-9]{4}', flags: 'g' };
  const r = createPrivacyRedactor();
  const list = [
    { mode: 'regex', pattern: '(' },
    { mode: 'regex', pattern: '' },
    { mode: 'regex', pattern: 'a'.repeat(501) },
    { mode: 'regex', pattern: '(a+)+$' },
    { mode: 'literal', value: 'abc' },
    null,
    ...Array.from({ length: 200 }, () => good),
  ];
  assert.equal(r.setCustomRules(list), 128);
  assert.equal(r.maskSecrets('id zz1234'), `id ${C('zz1234')}`);
  assert.equal(isSlowPattern(/(a|aa)+$/), true);
  assert.equal(isSlowPattern(/\bNAME\s*=\s*(\S+)/), false);
  const c = compileRule({ mode: 'regex', pattern: 'x(y)', valueGroup: 99, name: 'n'.repeat(100), kind: 'k'.repeat(50) });
  assert.deepEqual([c.group, c.name.length, c.kind.length], [12, 80, 40]);
});

test('a kept literal rule stores only a salted hash and still masks its value', () => {
  const rule = sealLiteralRule(suggestRuleFromSample('tr0ub4dor&3-zebra', 'context-menu'));
  const stored = JSON.stringify(rule);
  assert.ok(!stored.includes('tr0ub4dor'), stored);
  assert.equal(rule.length, 17);
  const r = createPrivacyRedactor();
  assert.equal(r.setCustomRules([rule]), 1);
  assert.equal(r.maskSecrets('the value tr0ub4dor&3-zebra here'), `the value ${C('tr0ub4dor&3-zebra')} here`);
  assert.equal(r.maskSecrets('again: \x1b[1mtr0ub4dor&3-zebra\x1b[0m'), `again: \x1b[1m${C('tr0ub4dor&3-zebra')}\x1b[0m`);
  assert.equal(r.maskSecrets('tr0ub4dor&3-zebrA'), 'tr0ub4dor&3-zebrA');
});

test('masking never throws into the output path and leaves plain text alone', () => {
  const r = createPrivacyRedactor({ enabled: true });
  for (const t of ['', 'hello world', 'compiling 12 files\r\n', '\x1b[31mred\x1b[0m']) assert.equal(r.mask(t), t);
  assert.equal(r.mask(undefined), undefined);
});

test('a chunk end that may start a secret is reported as worth holding', () => {
  const r = createPrivacyRedactor();
  for (const tail of ['sk-proj-abc', 's', 'ey', 'OPENAI_API_KEY=ab', 'password:']) assert.equal(r.holdsTail(tail), true, tail);
  for (const tail of ['hello', 'done.', '\x1b[0m']) assert.equal(r.holdsTail(tail), false, tail);
});

test('an account number is found wherever it sits in a long chunk, and digit runs of eleven are not', () => {
  const r = createPrivacyRedactor({ enabled: true, style: 'alias' });
  const filler = (n) => Array.from({ length: n }, (_, i) => `${i % 97}`).join(' ');
  for (let at = 0; at < 30; at += 1) {
    const head = ' '.repeat(at);
    const text = `${head}123456789012 ${filler(3000)}\n${filler(200)}`;
    assert.ok(r.mask(text).startsWith(`${head}\x1b[2m900000000001\x1b[22m `), `twelve digits after ${at} characters`);
    assert.equal(r.mask(`${head}12345678901 ${filler(3000)}\n${filler(200)}`).length, at + 12 + filler(3000).length + 1 + filler(200).length,
      `eleven digits after ${at} characters`);
  }
  // Digit-heavy output without an account number comes back as it is.
  const counts = Array.from({ length: 20000 }, (_, i) => `${i * 7919}`).join('\r\n');
  assert.equal(r.mask(counts), counts);
  assert.equal(r.mask(`${counts}\r\n987654321098`), `${counts}\r\n\x1b[2m900000000002\x1b[22m`, 'the second number, the second alias');
});

test('masking for a reader of the end only gives exactly that end of the whole text masked, secrets across the cut included', () => {
  const r = createPrivacyRedactor();
  const filler = (n) => Array.from({ length: n }, (_, i) => `line ${i} of ordinary build output, nothing secret here`);
  const key = `OPENAI_API_KEY=${R(40)}`;
  const body = [...filler(300), `export ${key}`, ...filler(300)];
  const long = body.join('\n');
  const keyAt = long.indexOf(key);
  const pemText = [...filler(300), pem, ...filler(300)].join('\n');
  const pemAt = pemText.indexOf('MIIE');
  const rows = [
    // [what, text, from, a value that must not show]
    ['cut inside the key value', long, keyAt + 30, R(40)],
    ['cut inside the key name', long, keyAt + 5, R(40)],
    ['cut at the key line start', long, long.lastIndexOf('\n', keyAt) + 1, R(40)],
    ['cut after the key', long, keyAt + key.length + 200, null],
    ['cut inside a key block (masked whole)', pemText, pemAt + 10, R(24)],
    ['short text', key, 10, R(40)],
    ['no line break before the cut', `${'x'.repeat(9000)} ${key}\nend`, 9005, R(40)],
    ['nothing to mask', filler(400).join('\n'), 9000, null],
    ['from 0', long, 0, R(40)],
  ];
  for (const [what, text, from, hidden] of rows) {
    const whole = r.maskSecrets(text);
    const out = r.maskSecretsFrom(text, from);
    assert.ok(whole.endsWith(out), `${what}: the end of the whole text masked`);
    assert.ok(out.length >= text.length - from, `${what}: covers the text from the cut`);
    if (hidden) assert.ok(!out.includes(hidden.slice(-12)), `${what}: the secret is masked`);
  }
  assert.ok(r.maskSecretsFrom(long, keyAt + 30).length < long.length - keyAt + 100, 'a cut in a long text masks only the end');
});

test('a tag marks each line of a concealed value; without one the masking is unchanged', () => {
  const r = createPrivacyRedactor();
  const tagged = [];
  const tag = (line) => { tagged.push(line); return `<${tagged.length}>`; };
  assert.equal(r.maskSecrets('OPENAI_API_KEY=abcd1234efgh', { tag }), `OPENAI_API_KEY=\x1b[7;2m<1>${' '.repeat(12)}\x1b[27;22m`);
  assert.deepEqual(tagged, ['abcd1234efgh']);
  tagged.length = 0;
  const masked = r.maskSecrets(pem, { tag });
  assert.deepEqual(tagged, pem.split('\n'));
  assert.equal(masked.replace(/<\d>/g, ''), C(pem));
  assert.equal(r.maskSecrets(pem), C(pem));
});

test('masking after a context: a value that started there is concealed from the text on', () => {
  const off = createPrivacyRedactor();
  const on = createPrivacyRedactor({ enabled: true });
  // [redactor mode, context, text, masked text]
  const rows = [
    [off, 'x sk-proj-abc', `defghijklmnopqrstuvwx y\r\n`, `${C('defghijklmnopqrstuvwx')} y\r\n`],
    [off, 'OPENAI_API_KEY=', 'abcd1234efgh\nline two token=x\n', `${C('abcd1234efgh')}\nline two token=x\n`],
    [off, 'plain', ' words only', ' words only'],
    [off, 'x OPENAI_API_KEY=abcd1234efgh', ' and more', ' and more'],
    [on, 'mail a@x', '.io now', `${C('.io')} now`],
    [on, 'mail ', 'a@x.io now', `${D('user1@example.com')} now`],
  ];
  for (const [r, context, text, want] of rows) {
    const mask = r === on ? r.mask : r.maskSecrets;
    assert.equal(mask(text, { context }), want, `${context} | ${text}`);
  }
});
