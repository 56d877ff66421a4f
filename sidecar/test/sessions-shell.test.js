'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chooseShell, shellArgs, sessionEnv, startFolder } = require('../lib/sessions/shell');
const { OutputRing } = require('../lib/sessions/ring');

test('shell choice', () => {
  const cases = [
    ['SHELL that exists', { SHELL: '/opt/fish' }, ['/opt/fish', '/bin/bash'], '/opt/fish'],
    ['SHELL missing: first fallback that exists', { SHELL: '/nope/zsh' }, ['/bin/bash', '/bin/sh'], '/bin/bash'],
    ['SHELL unset, zsh present', {}, ['/bin/zsh', '/bin/bash'], '/bin/zsh'],
    ['SHELL empty', { SHELL: '' }, ['/bin/sh'], '/bin/sh'],
    ['nothing exists: /bin/sh', {}, [], '/bin/sh'],
  ];
  for (const [name, env, present, want] of cases) {
    assert.equal(chooseShell(env, (p) => present.includes(p)), want, name);
  }
});

test('login flag', () => {
  const cases = [
    ['/bin/bash', {}, ['-l']],
    ['/usr/bin/FISH', {}, ['-l']],
    ['/bin/dash', {}, ['-l']],
    ['/usr/bin/nu', {}, []],
    ['/bin/tcsh', {}, []],
    ['/bin/bash', { QUENK_NO_LOGIN_SHELL: '1' }, []],
    ['/bin/bash', { QUENK_NO_LOGIN_SHELL: 'true' }, ['-l']],
    ['/bin/bash', { QUENK_NO_LOGIN_SHELL: '1 ' }, ['-l']],
  ];
  for (const [shell, env, want] of cases) assert.deepEqual(shellArgs(shell, env), want, `${shell} ${JSON.stringify(env)}`);
});

test('session environment', () => {
  const env = sessionEnv('/bin/bash', {
    PATH: '/usr/bin', NO_COLOR: '1', TERM: 'dumb', PORT: '3030', HOST: '127.0.0.1', QUENK_SIDECAR: '1', QUENK_PARENT_PID: '9',
  });
  assert.equal(env.PATH, '/usr/bin');
  assert.equal(env.NO_COLOR, undefined);
  for (const k of ['PORT', 'HOST', 'QUENK_SIDECAR', 'QUENK_PARENT_PID']) assert.equal(env[k], undefined, k);
  assert.deepEqual(
    [env.TERM, env.COLORTERM, env.FORCE_COLOR, env.CLICOLOR, env.CLICOLOR_FORCE, env.TERM_PROGRAM, env.SHELL],
    ['xterm-256color', 'truecolor', '1', '1', '1', 'Quenkdesk', '/bin/bash'],
  );
  assert.equal(env.AGY_CLI_HIDE_ACCOUNT_INFO, '1');
  assert.equal(sessionEnv('/bin/sh', { AGY_CLI_HIDE_ACCOUNT_INFO: '0' }).AGY_CLI_HIDE_ACCOUNT_INFO, '0');
});

test('start folder', () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-shell-home-'));
  fs.mkdirSync(path.join(home, 'proj'));
  fs.writeFileSync(path.join(home, 'file'), '');
  const cases = [
    [undefined, { HOME: home }, home],
    [path.join(home, 'proj'), { HOME: home }, path.join(home, 'proj')],
    ['~/proj', { HOME: home }, path.join(home, 'proj')],
    ['~', { HOME: home }, home],
    [path.join(home, 'missing'), { HOME: home }, home],
    [path.join(home, 'file'), { HOME: home }, home],
    ['relative/dir', { HOME: home }, home],
    [undefined, {}, '/'],
  ];
  for (const [asked, env, want] of cases) assert.equal(startFolder(asked, env), want, String(asked));
});

test('output ring keeps the newest text within its bound', () => {
  const r = new OutputRing(10);
  for (const chunk of ['abc', 'defg', 'hijkl', 'mn']) r.push(chunk);
  assert.equal(r.text(), 'efghijklmn');
  r.push('');
  assert.equal(r.text(), 'efghijklmn');
  assert.equal(r.total, 14);
});
