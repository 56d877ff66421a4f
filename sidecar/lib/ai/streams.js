'use strict';
// Readers of the streamed answers of model services: newline-delimited
// JSON (the local model server) and server-sent events (the OpenAI-style
// services). Both take raw byte chunks as they come off the network, so a
// line or a character cut between two chunks is put back together.

const { StringDecoder } = require('node:string_decoder');

// Calls onLine(text) for every complete, non-blank line; flush() hands over
// a last line without its line feed.
function lineReader(onLine) {
  const decoder = new StringDecoder('utf8');
  let rest = '';
  const emit = (text) => {
    const lines = (rest + text).split('\n');
    rest = lines.pop();
    for (const l of lines) if (l.trim()) onLine(l.replace(/\r$/, ''));
  };
  return {
    push(chunk) { emit(typeof chunk === 'string' ? chunk : decoder.write(chunk)); },
    flush() {
      emit(decoder.end());
      if (rest.trim()) onLine(rest.replace(/\r$/, ''));
      rest = '';
    },
  };
}

// Calls onEvent({ event, data }) for every server-sent event: `event` the
// name ("" when none), `data` the "data:" lines joined by line feeds.
function sseReader(onEvent) {
  let event = '';
  let data = [];
  const dispatch = () => {
    if (data.length || event) onEvent({ event, data: data.join('\n') });
    event = '';
    data = [];
  };
  const decoder = new StringDecoder('utf8');
  let rest = '';
  const take = (text) => {
    const lines = (rest + text).split('\n');
    rest = lines.pop();
    for (const raw of lines) {
      const line = raw.replace(/\r$/, '');
      if (line === '') { dispatch(); continue; }
      if (line.startsWith(':')) continue;
      const i = line.indexOf(':');
      const field = i < 0 ? line : line.slice(0, i);
      let value = i < 0 ? '' : line.slice(i + 1);
      if (value.startsWith(' ')) value = value.slice(1);
      if (field === 'event') event = value;
      else if (field === 'data') data.push(value);
    }
  };
  return {
    push(chunk) { take(typeof chunk === 'string' ? chunk : decoder.write(chunk)); },
    flush() {
      take(`${decoder.end()}\n`);
      dispatch();
    },
  };
}

// Reads a body of server-sent events and calls onJson(value) for every
// event whose data is JSON ("[DONE]" and other data are passed over). A
// throw from onJson stops the reading and is thrown from here.
async function eachSseJson(body, onJson) {
  let failed = null;
  const reader = sseReader(({ data }) => {
    if (failed || !data || data === '[DONE]') return;
    let j;
    try { j = JSON.parse(data); } catch { return; }
    try { onJson(j); } catch (err) { failed = err; }
  });
  for await (const chunk of body) {
    reader.push(Buffer.from(chunk));
    if (failed) break;
  }
  if (!failed) reader.flush();
  if (failed) throw failed;
}

module.exports = { lineReader, sseReader, eachSseJson };
