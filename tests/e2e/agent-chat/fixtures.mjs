// Recorded digests in the sidecar's shape (messages, total, bridge,
// turnChanges) for the chat renderer's tests and benchmark.

const T0 = Date.parse('2026-03-02T09:15:00Z');
export const iso = (ms) => new Date(T0 + ms).toISOString();

const bigWrite = Array.from({ length: 100 }, (_, i) => `line ${i + 1}`).join('\n');

export const tour = {
  ok: true,
  total: 9,
  bridge: {
    changes: {
      tw: [{ file: '/home/dev/proj/src/theme.css', kind: 'update', diff: '@@ -1,2 +1,2 @@ :root\n-  --accent: red;\n+  --accent: teal;\n   --bg: #000;\n' },
        { file: '/home/dev/proj/logo.bin', kind: 'update', binary: true }],
    },
  },
  turnChanges: [{
    at: T0 + 1000,
    endedAt: T0 + 90000,
    live: false,
    files: [
      { file: 'src/util.ts', kind: 'update', diff: 'diff --git a/src/util.ts b/src/util.ts\nindex 1..2 100644\n--- a/src/util.ts\n+++ b/src/util.ts\n@@ -10,3 +10,3 @@ export function sum\n const a = 1;\n-const total = a + b;\n+const total = a + c;\n return total;\n' },
      { file: 'README.md', kind: 'add', diff: '@@ -0,0 +1,1 @@\n+# Readme\n' },
      { file: 'shots/after.png', kind: 'add', diff: '' },
      { file: 'src/app.js', kind: 'update', diff: '@@ -1 +1 @@\n-x\n+y\n' },
    ],
  }],
  messages: [
    { id: 's1', role: 'system', ts: iso(0), recap: true, blocks: [{ type: 'text', text: 'Ran the tests.' }, { type: 'text', text: 'Two failed.' }] },
    { id: 'u1', role: 'user', ts: iso(2000), cwd: '/home/dev/proj', blocks: [{ type: 'text', text: 'Fix the bug shown in [Image #1] please' }, { type: 'command', text: '/review' }] },
    {
      id: 'a1', role: 'assistant', ts: iso(3000), cwd: '/home/dev/proj', durationMs: 65400,
      made: [{ kind: 'html', file: '/home/dev/proj/out/report.html' }],
      blocks: [
        { type: 'text', phase: 'commentary', text: 'Looking at the failing test first.' },
        { type: 'tool', id: 'tb', name: 'Bash', input: { command: 'npm test' }, result: 'FAIL src/app.test.js', done: true, error: true, exitCode: 2 },
        { type: 'tool', id: 'te', name: 'Edit', input: { file_path: '/home/dev/proj/src/app.js', old_string: 'function f() {\n  let a = 1;\n  return a;\n}', new_string: 'function f() {\n  let b = 1;\n  return a;\n}' }, result: 'ok', done: true },
        { type: 'tool', id: 'tr', name: 'Read', input: { file_path: '/home/dev/proj/src/app.js', offset: 10, limit: 20 }, result: 'const x = 1;', done: true },
        { type: 'tool', id: 'tm', name: 'mcp__github-x__create_issue', input: { title: 'Bug' }, summary: 'Bug', result: 'created #12', done: true },
        { type: 'tool', id: 'tt', name: 'TodoWrite', input: { todos: [{ content: 'Reproduce', status: 'completed' }, { content: 'Fix', status: 'in_progress' }] }, done: true },
        { type: 'tool', id: 'tq', name: 'AskUserQuestion', input: { questions: [{ question: 'Which database?', options: [{ label: 'Postgres' }, { label: 'SQLite' }] }] }, result: 'User answered: "Which database?"="Postgres"', done: true },
        { type: 'tool', id: 'tw', name: 'Write', input: { file_path: '/home/dev/proj/notes.txt', content: bigWrite }, done: true },
        { type: 'tool', id: 'tg', name: 'Grep', input: { pattern: 'TODO' }, summary: 'TODO', result: 'a.js:1: TODO (cut)', more: true, done: true },
        { type: 'tool', id: 'tx', name: 'Bash', input: { command: ['git', 'status'] }, done: false },
        { type: 'text', text: '## Done\n\nThe fix is in `src/app.js` and ~/proj/notes.md, see https://example.com/docs. Also /home/dev/proj/src/util.ts.\n\n```js\nconst b = 1;\n```\n\nServer: http://localhost:5173/.' },
        { type: 'plan', text: '1. Reproduce\n2. Fix' },
      ],
    },
    { id: 'u2', role: 'user', ts: iso(100000), shell: { cmd: 'ls', out: '', entries: [
      { kind: 'image', path: '/home/dev/proj/a.png', name: 'a.png', size: 2048 },
      { kind: 'dir', path: '/home/dev/proj/src', name: 'src' },
      { kind: 'video', path: '/home/dev/proj/clip.mp4', name: 'clip.mp4', size: 5 * 1024 * 1024 + 300000 },
      { kind: 'file', path: '/home/dev/proj/package.json', name: 'package.json', size: 512 },
    ] } },
    { id: 'u3', role: 'user', ts: iso(110000), shell: { cmd: 'sleep 5', out: null } },
    { id: 'u4', role: 'user', ts: iso(120000), blocks: [{ type: 'text', text: 'Show me the screens' }] },
    { id: 'a4', role: 'assistant', ts: iso(121000), made: [{ kind: 'image', file: '/home/dev/proj/s1.png' }, { kind: 'image', file: '/home/dev/proj/s2.png' }, { kind: 'video', file: '/home/dev/proj/demo.mp4' }], blocks: [{ type: 'text', text: 'Here they are.' }] },
    { id: 'u5', role: 'user', ts: iso(130000), queued: true, pending: true, blocks: [{ type: 'text', text: 'and then deploy' }] },
    { id: 's2', role: 'system', ts: iso(131000), error: true, blocks: [{ type: 'text', text: 'API error: overloaded' }] },
  ],
};

// Hostile text in every agent-controlled field. Each payload would run
// script, add an element or an attribute if it reached the page as markup.
export const PAYLOADS = [
  '<img src=x onerror="window.__pwned=1">',
  '"><svg onload="window.__pwned=2"></svg>',
  "' onmouseover='window.__pwned=3' x='",
  'javascript:window.__pwned=4',
  '<script>window.__pwned=5</script>',
  '<a href="javascript:window.__pwned=6">x</a>',
];

export function hostile(payload, n) {
  const p = payload;
  return {
    ok: true,
    total: 4,
    bridge: { changes: { [`h${n}`]: [{ file: `${p}.ts`, kind: 'update', diff: `@@ -1 +1 @@ ${p}\n-${p}\n+${p}!\n` }] } },
    turnChanges: [{ at: T0, endedAt: T0 + 60000, files: [{ file: `${p}.md`, kind: 'add', diff: `+${p}` }, { file: `x/${p}.png`, kind: 'add' }] }],
    messages: [
      { id: `u${n}`, role: 'user', ts: iso(1000), cwd: p, blocks: [{ type: 'text', text: p }, { type: 'image', src: p }, { type: 'image', src: 'javascript:window.__pwned=7' }, { type: 'command', text: p }] },
      {
        id: `a${n}`, role: 'assistant', ts: iso(2000), durationMs: 1000,
        made: [{ kind: 'html', file: `${p}.html` }, { kind: 'image', file: `${p}.png` }, { kind: 'video', file: `${p}.mp4` }],
        blocks: [
          { type: 'text', text: `${p} [t](${p}) [u](javascript:window.__pwned=8) \`${p}\` ./${p}/a.js` },
          { type: 'tool', id: `h${n}`, name: 'Bash', input: { command: p }, result: p, error: true, exitCode: p, summary: p, done: true, images: 1 },
          { type: 'tool', id: `e${n}`, name: 'Edit', input: { file_path: p, old_string: p, new_string: `${p}2` }, result: p, done: true },
          { type: 'tool', id: `w${n}`, name: 'Write', input: { file_path: p, content: p }, done: true },
          { type: 'tool', id: `c${n}`, name: 'edit', files: [{ file: p, kind: 'add', diff: `@@ -0,0 +1 @@\n+${p}` }], done: true },
          { type: 'tool', id: `q${n}`, name: 'AskUserQuestion', input: { questions: [{ question: p, options: [{ label: p }] }] }, result: `"${p}"="${p}"`, done: true },
          { type: 'tool', id: `t${n}`, name: 'TodoWrite', input: { todos: [{ content: p, status: p }] }, done: true },
          { type: 'tool', id: p, name: p, input: { [p]: p }, result: { nested: p }, done: true, more: true },
          { type: 'tool', id: `m${n}`, name: `mcp__${p}__${p}`, input: {}, done: true },
          { type: 'tool', id: `s${n}`, name: 'SendMessage', input: { to: p, message: p }, done: true },
          { type: 'plan', text: p },
        ],
      },
      { id: `x${n}`, role: 'user', ts: iso(3000), shell: { cmd: p, out: p, error: true, entries: [{ kind: 'image', path: p, name: p, size: p }, { kind: p, path: p, name: p }] } },
      { id: `y${n}`, role: 'system', ts: iso(4000), recap: true, blocks: [{ type: 'text', text: p }] },
    ],
  };
}

// A long conversation of realistic turns: prompts, replies with Markdown
// and code, tool rails with commands, reads and edits. Deterministic.
export function longConversation(count = 2000) {
  const messages = [];
  for (let i = 0; messages.length < count; i += 1) {
    const t = i * 60000;
    messages.push({ id: `u${i}`, role: 'user', ts: iso(t), cwd: '/home/dev/proj', blocks: [{ type: 'text', text: `Step ${i}: update the handler in src/mod${i % 40}.ts and run the tests` }] });
    if (messages.length >= count) break;
    messages.push({
      id: `a${i}`, role: 'assistant', ts: iso(t + 1000), cwd: '/home/dev/proj', durationMs: 4000 + (i % 90) * 1000,
      blocks: [
        { type: 'text', phase: 'commentary', text: 'Reading the module first.' },
        { type: 'tool', id: `r${i}`, name: 'Read', input: { file_path: `/home/dev/proj/src/mod${i % 40}.ts` }, result: 'export function handler(req) {\n  return req.body;\n}\n'.repeat(4), done: true },
        { type: 'tool', id: `e${i}`, name: 'Edit', input: { file_path: `/home/dev/proj/src/mod${i % 40}.ts`, old_string: `export function handler(req) {\n  return req.body;\n}\n// rev ${i}`, new_string: `export function handler(req) {\n  return req.body ?? {};\n}\n// rev ${i}` }, result: 'ok', done: true },
        { type: 'tool', id: `b${i}`, name: 'Bash', input: { command: 'npm test' }, result: `PASS src/mod${i % 40}.test.ts\nTests: ${20 + (i % 7)} passed`, done: true, exitCode: 0 },
        { type: 'text', text: `Updated **handler** in \`src/mod${i % 40}.ts\` so an empty body gives \`{}\`.\n\n- tests pass (${20 + (i % 7)})\n- see https://example.com/docs/${i}\n\n\`\`\`ts\nexport function handler(req) {\n  return req.body ?? {};\n}\n\`\`\`` },
      ],
    });
  }
  return { ok: true, total: count, messages };
}
