'use strict';
// setCloexec(fd): marks a descriptor close-on-exec (see cloexec.c).
module.exports = require('./build/Release/cloexec.node');
