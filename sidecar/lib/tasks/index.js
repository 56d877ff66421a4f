'use strict';
// The tasks service: the store, opened on first use in ~/.quenk/tasks
// (ctx.tasksDir in tests).

const path = require('node:path');
const { TaskStore, TaskError } = require('./store');
const { runtimeFile } = require('../paths');

function tasksDir(ctx) {
  if (ctx.tasksDir) return path.resolve(ctx.tasksDir);
  const dir = runtimeFile(ctx, 'tasks');
  if (!dir) throw new TaskError('no home folder to keep the tasks in', 'no-home');
  return dir;
}

function createTasks(ctx) {
  let store = null;
  const open = () => {
    if (!store) store = new TaskStore(tasksDir(ctx));
    return store;
  };
  return {
    store: open,
    close() { if (store) { store.close(); store = null; } },
  };
}

module.exports = { createTasks, tasksDir };
