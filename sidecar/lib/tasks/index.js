'use strict';
// The tasks service: the store, opened on first use in ~/.quenk/tasks
// (ctx.tasksDir in tests).

const path = require('node:path');
const { TaskStore, TaskError } = require('./store');
const { projectActivity, trackPlaces } = require('./activity');
const { createSessionScanner } = require('./agent-sessions');
const { createVault } = require('./vault');
const { runtimeFile, homeDir } = require('../paths');

function tasksDir(ctx) {
  if (ctx.tasksDir) return path.resolve(ctx.tasksDir);
  const dir = runtimeFile(ctx, 'tasks');
  if (!dir) throw new TaskError('no home folder to keep the tasks in', 'no-home');
  return dir;
}

// sessions: the session manager, whose tabs' folders the projects
// overview follows.
function createTasks(ctx, sessions) {
  let store = null;
  const open = () => {
    if (!store) store = new TaskStore(tasksDir(ctx));
    return store;
  };
  const untrack = sessions ? trackPlaces(sessions, open) : () => {};
  let scanner = null;
  let vault = null;
  const theVault = () => {
    const home = homeDir(ctx);
    if (!home) throw new TaskError('no home folder for the crash vault', 'no-home');
    if (!vault) vault = createVault({ dir: runtimeFile(ctx, 'vault'), home });
    return vault;
  };
  return {
    store: open,
    activity: (days) => projectActivity({ store: open(), sessions, days }),
    // The agents' conversations on this machine (the sessions browser).
    agentSessions(opts) {
      const home = homeDir(ctx);
      if (!home) throw new TaskError('no home folder to look for agent sessions in', 'no-home');
      if (!scanner) scanner = createSessionScanner({ home, vault: theVault() });
      return scanner.scan(opts);
    },
    // Puts a Claude conversation kept in the crash vault back in place.
    restoreClaudeSession: (id) => theVault().restore(id),
    close() {
      untrack();
      if (store) { store.close(); store = null; }
    },
  };
}

module.exports = { createTasks, tasksDir };
