'use strict';
// The usage switches shared with the desktop program: ~/.quenk/usage-settings.json,
// a JSON object whose liveQuota (consent to reading the AI CLIs' login tokens
// for live quota) and cliLogins (using those logins directly) are JSON
// booleans. The desktop program reads liveQuota; anything but the value
// true is off. Other members of the file are kept.

const fs = require('node:fs');
const { writeFileAtomic } = require('../atomic-file');

const SWITCHES = ['liveQuota', 'cliLogins'];

function readDocument(file) {
  try {
    const doc = JSON.parse(fs.readFileSync(file, 'utf8'));
    return doc && typeof doc === 'object' && !Array.isArray(doc) ? doc : {};
  } catch {
    return {};
  }
}

// { liveQuota, cliLogins }, each true only when the file holds the value true.
function readUsageSettings(file) {
  const doc = file ? readDocument(file) : {};
  return { liveQuota: doc.liveQuota === true, cliLogins: doc.cliLogins === true };
}

// Checks a change sent by the page: an object with at least one of the
// switches, each a boolean, and nothing else. Returns an error text or null.
function checkChange(change) {
  if (!change || typeof change !== 'object' || Array.isArray(change)) return 'expected a JSON object';
  const keys = Object.keys(change);
  if (keys.length === 0) return 'expected liveQuota or cliLogins';
  for (const key of keys) {
    if (!SWITCHES.includes(key)) return `unknown setting ${JSON.stringify(key)}`;
    if (typeof change[key] !== 'boolean') return `${key} must be true or false`;
  }
  return null;
}

// Applies a checked change and returns the new switches.
function writeUsageSettings(file, change) {
  const doc = readDocument(file);
  for (const key of SWITCHES) if (key in change) doc[key] = change[key];
  writeFileAtomic(file, `${JSON.stringify(doc, null, 2)}\n`);
  return readUsageSettings(file);
}

module.exports = { readUsageSettings, writeUsageSettings, checkChange, readDocument };
