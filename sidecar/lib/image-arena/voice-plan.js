'use strict';
// A plan from what the user said: the models named (by the names people
// use for them), the phrases that could mean more than one model, a
// question when no model was named, an estimate of the cost and the
// prompt with the model names taken out. Works on the text alone, with no
// outside service.

const { findModel, priceOf } = require('./models');

// Longer names first: "nano banana pro" wins over "nano banana".
const NAMES = [
  ['nano banana 2.5', 'google/gemini-2.5-flash-image'],
  ['nano banana pro', 'google/gemini-3-pro-image-preview'],
  ['nano banana 2', 'google/gemini-3.1-flash-image-preview'],
  ['nano banana two', 'google/gemini-3.1-flash-image-preview'],
  ['gemini pro image', 'google/gemini-3-pro-image-preview'],
  ['gemini flash image', 'google/gemini-3.1-flash-image-preview'],
  ['gpt image mini', 'openai/gpt-5-image-mini'],
  ['gpt 5 image mini', 'openai/gpt-5-image-mini'],
  ['gpt 5.4 image', 'openai/gpt-5.4-image-2'],
  ['gpt image 2', 'openai/gpt-5.4-image-2'],
  ['gpt image two', 'openai/gpt-5.4-image-2'],
  ['flux pro', 'black-forest-labs/flux.2-pro'],
  ['flux 2 pro', 'black-forest-labs/flux.2-pro'],
  ['flux flex', 'black-forest-labs/flux.2-flex'],
  ['flux 2 flex', 'black-forest-labs/flux.2-flex'],
  ['riverflow', 'sourceful/riverflow-v2-fast-preview'],
].sort((a, b) => b[0].length - a[0].length);

// Names that fit more than one model.
const VAGUE = ['nano banana', 'gpt image', 'flux', 'gemini', 'openai'];

// Output tokens of one picture, for the estimate.
const EST_USAGE = Object.freeze({ input_tokens: 300, output_tokens: 1290 });

// Words that only join model names ("nano banana pro vs flux pro on ..."):
// dropped where they touch a model name, kept elsewhere in the prompt.
const JOINERS = '(?:compare|comparing|versus|vs\\.?|against|using|with|on|and|or|between|models?|images?|for)';
const JOINER_AFTER = new RegExp(`\u0000[\\s,]*${JOINERS}(?=[\\s,:]|$)`, 'gi');
const JOINER_BEFORE = new RegExp(`(^|[\\s,])${JOINERS}[\\s,]*\u0000`, 'gi');

// Takes out the joiners next to removed names, then the names themselves.
function dropJoiners(text) {
  let prev;
  let s = text;
  do {
    prev = s;
    s = s.replace(JOINER_AFTER, '\u0000').replace(JOINER_BEFORE, '$1\u0000').replace(/\u0000[\s,]+\u0000/g, '\u0000');
  } while (s !== prev);
  return s.replace(/\u0000+/g, ' ');
}

function escapeRe(s) {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function nameRe(name) {
  return new RegExp(`\\b${name.split(' ').map(escapeRe).join('[\\s-]+')}\\b`, 'i');
}

function round(n) {
  return Math.round(n * 1e6) / 1e6;
}

function planFromTranscript(transcript) {
  let rest = ` ${transcript} `;
  const found = [];
  for (const [name, id] of NAMES) {
    const re = nameRe(name);
    let m = re.exec(rest);
    while (m) {
      found.push({ at: m.index, user_said: m[0].trim(), id });
      rest = `${rest.slice(0, m.index)}${'\u0000'.repeat(m[0].length)}${rest.slice(m.index + m[0].length)}`;
      m = re.exec(rest);
    }
  }
  found.sort((a, b) => a.at - b.at);
  const ambiguities = [];
  for (const vague of VAGUE) {
    const m = nameRe(vague).exec(rest);
    if (m) {
      ambiguities.push({ user_said: m[0].trim() });
      rest = `${rest.slice(0, m.index)}${'\u0000'.repeat(m[0].length)}${rest.slice(m.index + m[0].length)}`;
    }
  }
  const matched = found.map(({ user_said: said, id }) => ({
    user_said: said, id, estimated_cost_usd: round(priceOf(findModel(id), EST_USAGE) || 0),
  }));
  const prompt = dropJoiners(rest).replace(/\s+([,.;:!?])/g, '$1')
    .replace(/\s+/g, ' ').replace(/^[\s,.;:]+|[\s,;:]+$/g, '');
  const questions = [];
  if (!matched.length) questions.push('Which image models should compete?');
  if (!prompt) questions.push('What should the picture show?');
  return {
    matched,
    ambiguities,
    questions_for_user: questions,
    estimated_total_cost_usd: round(matched.reduce((sum, m) => sum + m.estimated_cost_usd, 0)),
    suggested_judge: 'human',
    enhanced_prompt: prompt ? prompt[0].toUpperCase() + prompt.slice(1) : '',
  };
}

module.exports = { planFromTranscript };
