// The project's JavaScript style and wiring rules (ESLint flat config), run
// by scripts/lint.sh and so by the test command.
//
// Page wiring: page modules import what they use (the transport, apiFetch,
// getPower...) instead of reading it from window, and the window globals
// other code relies on are published in one place, publishGlobals
// (web/src/core/globals.js). So outside that file a page module neither
// assigns to window/globalThis nor reads the globals that have a module.
import js from '@eslint/js';
import globals from 'globals';

const GLOBAL_OBJECTS = ['window', 'win', 'globalThis', 'self'];
// Globals that have a module to import from.
const IMPORTED = {
  transport: 'transport/index.js (getTransport)',
  transportSend: 'transport/index.js',
  _transportSend: 'transport/index.js',
  apiFetch: 'transport/index.js',
  handleServerMessage: 'transport/index.js',
  __quenkPower: 'core/power.js (getPower)',
  showToast: 'core/toast.js (toast)',
  createTab: 'the tabs API',
  switchTab: 'the tabs API',
  fitMainTerminal: 'terminal/index.js',
};
const importInstead = (name) => `import it from ${IMPORTED[name]} instead of reading the global`;

const pageWiring = {
  'no-restricted-syntax': ['error',
    {
      selector: `AssignmentExpression > MemberExpression.left[object.name=/^(${GLOBAL_OBJECTS.join('|')})$/]`,
      message: 'publish page globals through publishGlobals (web/src/core/globals.js)',
    },
    {
      selector: `CallExpression[callee.object.name='Object'][callee.property.name='assign'][arguments.0.name=/^(${GLOBAL_OBJECTS.join('|')})$/]`,
      message: 'publish page globals through publishGlobals (web/src/core/globals.js)',
    },
  ],
  'no-restricted-properties': ['error',
    ...GLOBAL_OBJECTS.flatMap((object) => Object.keys(IMPORTED).map((property) => ({
      object, property, message: importInstead(property),
    }))),
  ],
  'no-restricted-globals': ['error',
    ...Object.keys(IMPORTED).map((name) => ({ name, message: importInstead(name) })),
  ],
};

export default [
  {
    ignores: ['**/node_modules/**', 'public/**', 'build/**', 'tools/node-runtime/**', 'bench/**/results/**'],
  },
  js.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      // Terminal text is full of control characters; matching them is the job.
      'no-control-regex': 'off',
      // `let x = fallback; try { x = ... } catch {}` is the house pattern.
      'no-useless-assignment': 'off',
      'no-empty': ['error', { allowEmptyCatch: true }],
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
      eqeqeq: ['error', 'always', { null: 'ignore' }],
      'no-var': 'error',
      'prefer-const': ['error', { destructuring: 'all' }],
      // Functions stay small enough to read: a closure that grows past this
      // is split by concern into functions or modules of its own.
      'max-lines-per-function': ['error', { max: 200, skipBlankLines: true, skipComments: true }],
      complexity: ['error', 30],
    },
  },
  {
    // A test's body is one scenario read from top to bottom (start, act,
    // check, again); cutting it into functions would hide its steps. The
    // helpers, fakes and harnesses next to the tests keep the limit.
    files: ['**/*.test.js', '**/*.test.mjs'],
    rules: { 'max-lines-per-function': 'off' },
  },
  {
    files: ['web/src/**/*.js'],
    languageOptions: { sourceType: 'module', globals: { ...globals.browser } },
    rules: pageWiring,
  },
  {
    // The one place that publishes the page's window globals.
    files: ['web/src/core/globals.js'],
    rules: { 'no-restricted-syntax': 'off' },
  },
  {
    // Small classic scripts inlined into index.html: they run before the
    // bundle and have no imports.
    files: ['web/src/inline/**/*.js'],
    languageOptions: { sourceType: 'script' },
    rules: { 'no-var': 'off', 'no-restricted-syntax': 'off', 'no-restricted-globals': 'off', 'no-restricted-properties': 'off' },
  },
  {
    files: ['sidecar/**/*.js'],
    languageOptions: { sourceType: 'commonjs', globals: { ...globals.node } },
  },
  {
    // The protocol table is loaded by the sidecar and bundled into the page.
    files: ['sidecar/lib/protocol.js'],
    languageOptions: { globals: {} },
  },
  {
    files: ['**/*.cjs', 'tests/**/*.js'],
    languageOptions: { sourceType: 'commonjs', globals: { ...globals.node } },
  },
  {
    files: ['**/*.mjs', 'web/build.mjs', 'eslint.config.js'],
    languageOptions: { sourceType: 'module', globals: { ...globals.node } },
  },
  {
    files: ['web/test/**/*.mjs', 'tests/**/*.mjs', 'bench/**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
