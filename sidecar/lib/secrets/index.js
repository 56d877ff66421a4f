'use strict';
// The provider key store: API keys of outside AI services, kept in the
// desktop's Secret Service when one runs on the session bus, else in
// ~/.quenk/secrets.json (mode 0600, replaced atomically), which the status
// says. Keys leave this module only through get() for the sidecar's own
// calls to those services; the page sees whether a key is saved and its
// masked form, never the key.

const fs = require('node:fs');
const { writeFileAtomic } = require('../atomic-file');
const { runtimeFile } = require('../paths');
const { createKeyring } = require('./keyring');

// The services a key may be saved for.
const SECRET_SERVICES = Object.freeze(['groq', 'mistral', 'openrouter', 'openai', 'gemini']);
const MAX_KEY_LENGTH = 1024;
// Visible printable ASCII: what every provider's keys are made of. Anything
// else (a space, a line break, a pasted sentence) is refused.
const KEY_RE = /^[\x21-\x7e]+$/;

function isService(service) {
  return typeof service === 'string' && SECRET_SERVICES.includes(service);
}

// Why `key` cannot be saved, or '' when it can.
function keyProblem(key) {
  if (typeof key !== 'string' || !key) return 'api_key must be a non-empty string';
  if (key.length > MAX_KEY_LENGTH) return `api_key is longer than ${MAX_KEY_LENGTH} characters`;
  if (!KEY_RE.test(key)) return 'api_key holds spaces or characters a key never has';
  return '';
}

// The form a key is shown in: a short type prefix such as "sk-" or "gsk_"
// (when the key is long enough that it gives nothing away), an ellipsis and
// the last four characters; a short key shows its last character at most.
function maskKey(key) {
  const s = String(key || '');
  if (!s) return '';
  if (s.length < 12) return `…${s.slice(-1)}`;
  const prefix = /^[A-Za-z]{1,4}[-_]/.exec(s);
  const head = prefix && s.length >= prefix[0].length + 16 ? prefix[0] : '';
  return `${head}…${s.slice(-4)}`;
}

// The plain-file store: { version, services: { <service>: key } }.
function createFileStore(file) {
  function read() {
    let text;
    try {
      text = fs.readFileSync(file, 'utf8');
    } catch {
      return {};
    }
    try {
      // A file left readable by others (copied in by hand) is closed up.
      if ((fs.statSync(file).mode & 0o077) !== 0) fs.chmodSync(file, 0o600);
    } catch { /* read-only folder: the key is still read */ }
    try {
      const parsed = JSON.parse(text);
      const services = parsed && typeof parsed.services === 'object' && parsed.services ? parsed.services : {};
      const out = {};
      for (const s of SECRET_SERVICES) if (typeof services[s] === 'string' && services[s]) out[s] = services[s];
      return out;
    } catch {
      return {};
    }
  }
  function write(services) {
    writeFileAtomic(file, `${JSON.stringify({ version: 1, services }, null, 2)}\n`, { mode: 0o600 });
  }
  return {
    get: (service) => read()[service] || null,
    set(service, key) { write({ ...read(), [service]: key }); },
    clear(service) {
      const all = read();
      if (!(service in all)) return false;
      delete all[service];
      write(all);
      return true;
    },
  };
}

// opts: file (the fallback file; null without a home folder), keyring (a
// keyring object as lib/secrets/keyring.js makes; one over the process's
// session bus by default), fileLabel (how the status names the file).
function createSecretStore({ file, keyring = createKeyring(), fileLabel = '~/.quenk/secrets.json' } = {}) {
  const plain = file ? createFileStore(file) : null;
  // One operation at a time: the file is read, changed and written whole.
  let queue = Promise.resolve();
  const serial = (fn) => {
    const next = queue.then(fn, fn);
    queue = next.catch(() => {});
    return next;
  };

  async function backend() {
    if (await keyring.available()) return 'keyring';
    return plain ? 'file' : null;
  }

  async function lookup(service, where) {
    if (where === 'keyring') {
      const k = await keyring.lookup(service);
      // A key saved in the file while no keyring ran still counts.
      return k || (plain && plain.get(service)) || null;
    }
    return where === 'file' ? plain.get(service) : null;
  }

  function storageInfo(where) {
    if (where === 'keyring') {
      return { encrypted_at_rest: true, name: 'Secret Service', location: 'login keyring', note: '' };
    }
    return {
      encrypted_at_rest: false,
      name: 'Local file',
      location: where === 'file' ? fileLabel : 'nowhere (no home folder)',
      note: 'no Secret Service on the session bus · falling back to plaintext file (readable only by you)',
    };
  }

  return {
    services: SECRET_SERVICES,
    // { storage, services: { <service>: { has_key, masked } } }
    status: () => serial(async () => {
      const where = await backend();
      const storage = storageInfo(where);
      const services = {};
      let silent = false;
      for (const s of SECRET_SERVICES) {
        let key = null;
        // A keyring that does not answer one lookup (locked, waiting for
        // an unlock nobody sees) is not asked again for the others.
        if (!silent) {
          try {
            key = await lookup(s, where);
          } catch {
            silent = true;
            storage.note = 'the keyring did not answer (is it locked?)';
          }
        }
        services[s] = { has_key: !!key, masked: key ? maskKey(key) : '' };
      }
      return { storage, services };
    }),
    // The key itself, for the sidecar's own requests to the service.
    get: (service) => serial(async () => (isService(service) ? lookup(service, await backend()) : null)),
    // Saves the key; resolves with { backend, masked }.
    set: (service, key) => serial(async () => {
      const where = await backend();
      if (!where) throw new Error('no place to keep the key');
      if (where === 'keyring') {
        await keyring.store(service, key);
        // No copy stays in the clear once the keyring holds the key.
        if (plain) plain.clear(service);
      } else {
        plain.set(service, key);
      }
      return { backend: where, masked: maskKey(key) };
    }),
    clear: (service) => serial(async () => {
      const where = await backend();
      if (where === 'keyring') await keyring.clear(service);
      if (plain) plain.clear(service);
    }),
  };
}

module.exports = { createSecretStore, SECRET_SERVICES, isService, keyProblem, maskKey };

// The store of one sidecar: the fallback file under the home folder of
// `ctx`; `keyring` replaces the session bus's Secret Service (tests).
function secretStoreFor(ctx, keyring) {
  return createSecretStore({ file: runtimeFile(ctx, 'secrets.json'), ...(keyring ? { keyring } : {}) });
}

module.exports.secretStoreFor = secretStoreFor;
