'use strict';
// A bounded ring of raw terminal output (text chunks), keeping at least the
// newest `limit` characters.

class OutputRing {
  constructor(limit = 1024 * 1024) {
    this.limit = limit;
    this.chunks = [];
    this.size = 0;
    this.total = 0;
  }
  push(text) {
    if (!text) return;
    this.chunks.push(text);
    this.size += text.length;
    this.total += text.length;
    while (this.size - this.chunks[0].length >= this.limit) this.size -= this.chunks.shift().length;
  }
  text() {
    const all = this.chunks.join('');
    this.chunks = all ? [all] : [];
    return all.length > this.limit ? all.slice(all.length - this.limit) : all;
  }
}

module.exports = { OutputRing };
