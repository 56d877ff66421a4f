// Code highlighting for the chat: highlight.js with the languages agents
// write most, a name-or-extension map, auto-detection for short snippets,
// and a bounded cache. The result is markup whose every text came through
// highlight.js's own escaping.
import hljs from 'highlight.js/lib/core';
import javascript from 'highlight.js/lib/languages/javascript';
import typescript from 'highlight.js/lib/languages/typescript';
import python from 'highlight.js/lib/languages/python';
import bash from 'highlight.js/lib/languages/bash';
import json from 'highlight.js/lib/languages/json';
import css from 'highlight.js/lib/languages/css';
import xml from 'highlight.js/lib/languages/xml';
import go from 'highlight.js/lib/languages/go';
import rust from 'highlight.js/lib/languages/rust';
import swift from 'highlight.js/lib/languages/swift';
import java from 'highlight.js/lib/languages/java';
import cpp from 'highlight.js/lib/languages/cpp';
import yaml from 'highlight.js/lib/languages/yaml';
import sql from 'highlight.js/lib/languages/sql';
import markdown from 'highlight.js/lib/languages/markdown';
import diff from 'highlight.js/lib/languages/diff';
import { escapeHtml } from '../core/dom.js';
import { createTextCache } from './cache.js';

const LANGUAGES = { javascript, typescript, python, bash, json, css, xml, go, rust, swift, java, cpp, yaml, sql, markdown, diff };
for (const [name, def] of Object.entries(LANGUAGES)) hljs.registerLanguage(name, def);

const ALIASES = {
  js: 'javascript', mjs: 'javascript', cjs: 'javascript', jsx: 'javascript',
  ts: 'typescript', tsx: 'typescript',
  py: 'python',
  sh: 'bash', zsh: 'bash', shell: 'bash', console: 'bash',
  html: 'xml', htm: 'xml', svg: 'xml', vue: 'xml',
  yml: 'yaml',
  rs: 'rust',
  c: 'cpp', h: 'cpp', cc: 'cpp', hpp: 'cpp',
  md: 'markdown',
  patch: 'diff',
  kt: 'java',
  scss: 'css', less: 'css',
};
const AUTO_SUBSET = ['javascript', 'typescript', 'python', 'bash', 'json', 'xml', 'css'];
const AUTO_MAX = 3000;

// A language name, fence tag or file name -> a registered language, or ''.
export function languageFor(name) {
  let s = String(name ?? '').trim().replace(/ \((?:new|deleted)\)$/, '').toLowerCase();
  if (!s) return '';
  const slash = s.lastIndexOf('/');
  if (slash >= 0) s = s.slice(slash + 1);
  const dot = s.lastIndexOf('.');
  if (dot >= 0) s = s.slice(dot + 1);
  const lang = ALIASES[s] || s;
  return hljs.getLanguage(lang) ? lang : '';
}

const cache = createTextCache({ max: 1500, longest: 20000 });

function run(code, lang) {
  try {
    if (lang) return hljs.highlight(code, { language: lang, ignoreIllegals: true }).value;
    if (code.length < AUTO_MAX) return hljs.highlightAuto(code, AUTO_SUBSET).value;
  } catch { /* shown plain below */ }
  return escapeHtml(code);
}

// Markup of highlighted code. `name` is a language, fence tag or file name;
// without a known one short code is auto-detected, longer code escaped.
// `auto: false` skips detection (for single diff lines).
export function highlightCode(code, name, { auto = true } = {}) {
  const text = String(code ?? '');
  if (!text) return '';
  const lang = languageFor(name);
  if (!lang && !auto) return escapeHtml(text);
  const key = `${lang}\n${text}`;
  const hit = cache.get(key);
  if (hit !== undefined) return hit;
  const out = run(text, lang);
  cache.set(key, out);
  return out;
}
