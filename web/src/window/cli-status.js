// Install and sign-in status of the AI CLIs, kept at hand for the page:
// window.__quenkCliStatus (CLI key -> status), refreshed at start and by the
// power job "cli-status", each time announced with the window event
// "quenk-cli-status" (the map as detail).

export const CLI_STATUS_EVENT = 'quenk-cli-status';
export const CLI_STATUS_MS = 5 * 60 * 1000;
export const CLI_STATUS_LITE_MS = 15 * 60 * 1000;

function coreInvoke(win) {
  try {
    const b = win.desktopBridge;
    return b && b.core && typeof b.core.invoke === 'function' ? (cmd, args) => b.core.invoke(cmd, args) : null;
  } catch {
    return null;
  }
}

// `apiFetch(path)` resolves with a Response or null (offline); `store(map)`
// publishes the map; `dispatch(map)` announces it.
export function createCliStatus({ win = globalThis, apiFetch, store, dispatch }) {
  const publish = (map) => {
    store(map);
    dispatch(map);
    return map;
  };

  async function refresh() {
    const invoke = coreInvoke(win);
    if (invoke) {
      try {
        const map = await invoke('quenk_cli_status', {});
        return publish(map && typeof map === 'object' ? map : {});
      } catch { /* the sidecar's report next */ }
    }
    try {
      const res = await apiFetch('/api/cli-status');
      if (!res) return publish({});
      if (!res.ok) return null;
      const map = await res.json();
      return publish(map && typeof map === 'object' ? map : {});
    } catch {
      return null; // the old map stays
    }
  }

  return { refresh };
}
