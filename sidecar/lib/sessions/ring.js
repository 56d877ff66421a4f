'use strict';
// A bounded ring of raw terminal output (byte chunks, each of whole UTF-8
// characters; text is taken as its UTF-8 bytes), keeping the newest `limit`
// bytes (less the start of a character cut at that bound).

class OutputRing {
  constructor(limit = 1024 * 1024) {
    this.limit = limit;
    this.chunks = [];
    this.size = 0;
    this.total = 0;
  }

  push(data) {
    if (!data || !data.length) return;
    const bytes = typeof data === 'string' ? Buffer.from(data, 'utf8') : data;
    this.chunks.push(bytes);
    this.size += bytes.length;
    this.total += bytes.length;
    while (this.size - this.chunks[0].length >= this.limit) this.size -= this.chunks.shift().length;
  }

  // The newest `limit` bytes (or fewer), starting at a character.
  bytes() {
    const all = this.chunks.length === 1 ? this.chunks[0] : Buffer.concat(this.chunks, this.size);
    this.chunks = all.length ? [all] : [];
    let from = Math.max(0, all.length - this.limit);
    while (from < all.length && from > 0 && (all[from] & 0xc0) === 0x80) from += 1;
    return all.subarray(from);
  }

  text() {
    return this.bytes().toString('utf8');
  }
}

module.exports = { OutputRing };
