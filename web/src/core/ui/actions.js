// Actions that the terminal's keys and menu call but that other page
// features own (tabs, agent chat view, AI drawer, grid tiles, privacy).
// Those features register them with setInputActions({...}); a missing action
// means the feature is not there, and its key is left to the program.
//
//   newTab()                 closeActiveTab()        duplicateTab()
//   prevTab()                nextTab()               tabByIndex(i)  (0-based, true when it exists)
//   toggleAiDrawer()         toggleAgentView()       isAgentViewOpen() -> bool
//   agentViewAttach({ paths, files })                agentViewSetDragging(bool)
//   tileAt(x, y) -> { term, sessionId } | null       (grid tiles)
//   swarmTopologyMenu(event)                          (swarm topology node menus)
//   tabSearchLines(tab) -> string[]                   (recorded output lines of a tab)
//   tabProfile(tabId) -> profile | null               (workspace profile; `prodGuard` guards the tab)
//   switchTab(id)            clearTabActivity(id)     ownsSubscribeAll() (the tabs feature asks for all output)
//   privacyBlur(text, source)  privacyLearn(text, source)
//   privacyTest(tail, chunk) -> bool  privacyLearnInput(tail, kind)
//   openTasks()              (the tasks panel)
//   toggleAgentSessions()    (the projects & sessions browser)
const actions = {};

export function setInputActions(partial) {
  if (!partial || typeof partial !== 'object') return;
  for (const [k, v] of Object.entries(partial)) {
    if (typeof v === 'function') actions[k] = v;
    else if (v === null) delete actions[k];
  }
}

// The registered action, or null.
export function action(name) {
  return typeof actions[name] === 'function' ? actions[name] : null;
}

export function runAction(name, ...args) {
  const fn = action(name);
  if (!fn) return undefined;
  try {
    return fn(...args);
  } catch (err) {
    console.error(`[input] ${name} failed:`, err);
    return undefined;
  }
}

export function hasAction(name) {
  return action(name) !== null;
}
