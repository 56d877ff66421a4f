'use strict';
// Fetching an address that an outside page named (the web pane's import):
// only public internet hosts. The sidecar itself runs on the loopback next
// to other local services and inside the user's network, so an address is
// refused when it is, or its name resolves to, a loopback, unspecified,
// private, carrier-grade NAT, link-local, unique-local, multicast or other
// reserved address. The connection goes to the very address that was
// checked (the lookup hands it to the socket), so a name cannot resolve to
// a public address for the check and a local one for the connection.
// Redirects are followed here, one hop at a time, each hop checked again.
//
//   const res = await fetchOutside(url, { maxRedirects, timeoutMs, lookup, allowAddresses, range })
// (`range`: a "bytes=a-b" header passed on, so players can seek)
//   res: { url, status, headers, body (a readable stream) }
// Errors carry `code`: 'refused-address' for a refused host or redirect,
// 'too-many-redirects', 'bad-address'; others are network errors.
//
// `lookup` (a dns.lookup stand-in) and `allowAddresses` (addresses allowed
// despite the rules) are for tests.

const dns = require('node:dns');
const net = require('node:net');
const http = require('node:http');
const https = require('node:https');

const MAX_REDIRECTS = 5;

const BLOCKED = new net.BlockList();
for (const [prefix, bits] of [
  ['0.0.0.0', 8], // "this network", unspecified
  ['10.0.0.0', 8], // private
  ['100.64.0.0', 10], // carrier-grade NAT
  ['127.0.0.0', 8], // loopback
  ['169.254.0.0', 16], // link-local
  ['172.16.0.0', 12], // private
  ['192.0.0.0', 24], // protocol assignments
  ['192.0.2.0', 24], // documentation
  ['192.168.0.0', 16], // private
  ['198.18.0.0', 15], // benchmarking
  ['198.51.100.0', 24], // documentation
  ['203.0.113.0', 24], // documentation
  ['224.0.0.0', 4], // multicast
  ['240.0.0.0', 4], // reserved, broadcast
]) BLOCKED.addSubnet(prefix, bits, 'ipv4');
for (const [prefix, bits] of [
  ['::', 128], // unspecified
  ['::1', 128], // loopback
  ['100::', 64], // discard
  ['2001:db8::', 32], // documentation
  ['fc00::', 7], // unique-local
  ['fe80::', 10], // link-local
  ['fec0::', 10], // old site-local
  ['ff00::', 8], // multicast
]) BLOCKED.addSubnet(prefix, bits, 'ipv6');

// IPv6 forms that carry an IPv4 address: mapped (::ffff:a.b.c.d), the old
// compatible form (::a.b.c.d), NAT64 (64:ff9b::/96) and 6to4 (2002::/16).
function embeddedIpv4(address) {
  const words = expandIpv6(address);
  if (!words) return null;
  const v4 = (hi, lo) => `${hi >> 8}.${hi & 255}.${lo >> 8}.${lo & 255}`;
  const zeros = (from, to) => words.slice(from, to).every((w) => w === 0);
  if (zeros(0, 5) && (words[5] === 0xffff || words[5] === 0)) return v4(words[6], words[7]);
  if (words[0] === 0x64 && words[1] === 0xff9b && zeros(2, 6)) return v4(words[6], words[7]);
  if (words[0] === 0x2002) return v4(words[1], words[2]);
  return null;
}

// "a:b::c" (or with a trailing dotted IPv4) -> eight 16-bit numbers.
function expandIpv6(address) {
  let text = address.toLowerCase();
  const pct = text.indexOf('%');
  if (pct >= 0) text = text.slice(0, pct);
  const dotted = /(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(text);
  if (dotted) {
    const [a, b, c, d] = dotted.slice(1).map(Number);
    text = `${text.slice(0, dotted.index)}${((a << 8) | b).toString(16)}:${((c << 8) | d).toString(16)}`;
  }
  const halves = text.split('::');
  if (halves.length > 2) return null;
  const part = (s) => (s === '' ? [] : s.split(':').map((h) => Number.parseInt(h, 16)));
  const head = part(halves[0]);
  const tail = halves.length === 2 ? part(halves[1]) : [];
  const fill = 8 - head.length - tail.length;
  if (fill < 0 || (halves.length === 1 && fill !== 0)) return null;
  const words = [...head, ...new Array(fill).fill(0), ...tail];
  return words.every((w) => Number.isInteger(w) && w >= 0 && w <= 0xffff) ? words : null;
}

// True when `address` (an IP address text) is one an outside page may make
// the sidecar reach.
function isPublicAddress(address) {
  const family = net.isIP(address);
  if (family === 4) return !BLOCKED.check(address, 'ipv4');
  if (family === 6) {
    if (BLOCKED.check(address, 'ipv6')) return false;
    const v4 = embeddedIpv4(address);
    return v4 === null || isPublicAddress(v4);
  }
  return false;
}

function refused(message) {
  return Object.assign(new Error(message), { code: 'refused-address' });
}

// A lookup for the socket: resolves the name, refuses it when any of its
// addresses is not public, and hands the socket only checked addresses.
function checkedLookup(baseLookup, allowed) {
  const ok = (address) => allowed.has(address) || isPublicAddress(address);
  return (hostname, options, callback) => {
    const opts = typeof options === 'object' && options !== null ? options : { family: options };
    baseLookup(hostname, { ...opts, all: true }, (err, list) => {
      if (err) { callback(err); return; }
      const found = Array.isArray(list) ? list : [{ address: list, family: opts.family || net.isIP(list) }];
      const bad = found.find((a) => !ok(a.address));
      if (!found.length) { callback(Object.assign(new Error(`${hostname} has no address`), { code: 'ENOTFOUND' })); return; }
      if (bad) { callback(refused(`${hostname} resolves to a local or private address (${bad.address})`)); return; }
      if (opts.all) callback(null, found);
      else callback(null, found[0].address, found[0].family);
    });
  };
}

function requestOnce(url, { lookup, allowed, signal, range }) {
  const host = url.hostname.replace(/^\[|\]$/g, '');
  if (net.isIP(host) && !allowed.has(host) && !isPublicAddress(host)) {
    return Promise.reject(refused(`${host} is a local or private address`));
  }
  const lib = url.protocol === 'https:' ? https : http;
  return new Promise((resolve, reject) => {
    const req = lib.request(url, {
      method: 'GET',
      lookup: checkedLookup(lookup, allowed),
      agent: false,
      signal,
      headers: {
        accept: 'image/*,video/*,audio/*;q=0.9,*/*;q=0.5',
        'user-agent': 'Quenkdesk media import',
        ...(range ? { range } : {}),
      },
    }, resolve);
    req.on('error', reject);
    req.end();
  });
}

async function fetchOutside(address, {
  maxRedirects = MAX_REDIRECTS, timeoutMs = 60_000, lookup = dns.lookup, allowAddresses = [], range = null,
} = {}) {
  const allowed = new Set(allowAddresses);
  const signal = AbortSignal.timeout(timeoutMs);
  let url;
  try { url = new URL(address); } catch { throw Object.assign(new Error('not a web address'), { code: 'bad-address' }); }
  for (let hop = 0; ; hop += 1) {
    if (url.protocol !== 'http:' && url.protocol !== 'https:') {
      throw Object.assign(new Error('only http(s) media addresses are fetched'), { code: 'bad-address' });
    }
    if (url.username || url.password) throw Object.assign(new Error('addresses with credentials are not fetched'), { code: 'bad-address' });
    const res = await requestOnce(url, { lookup, allowed, signal, range });
    const location = res.headers.location;
    if (res.statusCode >= 300 && res.statusCode < 400 && res.statusCode !== 304 && location) {
      res.resume();
      if (hop >= maxRedirects) throw Object.assign(new Error('too many redirects'), { code: 'too-many-redirects' });
      try { url = new URL(location, url); } catch { throw Object.assign(new Error('a bad redirect address'), { code: 'bad-address' }); }
      continue;
    }
    return { url: url.href, status: res.statusCode, headers: res.headers, body: res };
  }
}

module.exports = { fetchOutside, isPublicAddress, MAX_REDIRECTS };
