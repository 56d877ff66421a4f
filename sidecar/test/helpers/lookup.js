'use strict';
// A name lookup for tests of outside fetches: the names given resolve to
// the addresses given (as a rebinding or intranet name would), every other
// name as usual.
const dns = require('node:dns');

function fakeLookup(names) {
  return function testLookup(hostname, options, callback) {
    const list = names[hostname];
    if (!list) { dns.lookup(hostname, options, callback); return; }
    const found = list.map((address) => ({ address, family: address.includes(':') ? 6 : 4 }));
    if (options && options.all) callback(null, found);
    else callback(null, found[0].address, found[0].family);
  };
}

module.exports = { fakeLookup };
