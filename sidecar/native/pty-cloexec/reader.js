'use strict';
// A thread that reads a pseudo-terminal master and hands its output over
// in large pieces (see reader.c).
module.exports = require('./build/Release/reader.node');
