// The room's Live mode (team-chat behaviour for the agents, with a turn
// budget) and the swarm's shared memory: the text the agents' prompts
// carry and the name they call the user by, asked for once.
import { readLive, turnBudget, LIVE_KEY, TURN_LIMIT_KEY, MEMORY_DISMISSED_KEY, DEFAULT_MEMORY_TEXT } from './logic.js';
import { askText } from './dialog.js';

// deps: { storage, apiFetch, toast, t, ask (askText by default), onChange() }
export function createLiveAndMemory(deps) {
  const { storage, apiFetch, toast, t } = deps;
  const ask = deps.ask || askText;
  const memory = { text: '', preferredName: '' };
  let asking = null;

  const live = () => readLive(storage);
  const changed = () => { if (deps.onChange) deps.onChange(); };

  function liveTitle() {
    const { liveMode, turnLimit } = live();
    return liveMode ? t('rooms.live_on_title', { n: turnLimit }) : t('rooms.live_off_title');
  }

  // Off: turns Live on and asks for the user's name. On: asks for the turn
  // budget; Cancel turns Live off.
  async function pressLive() {
    const { liveMode, turnLimit } = live();
    if (!liveMode) {
      storage.setItem(LIVE_KEY, '1');
      changed();
      toast(t('rooms.live_on', { n: turnLimit }));
      loadSwarmMemory(true);
      return;
    }
    const answer = await ask({
      t, title: t('rooms.live_budget_title'), text: t('rooms.live_budget_text'),
      type: 'number', value: String(turnLimit), placeholder: '3', className: 'swarm-live-dialog',
    });
    if (answer === null) {
      storage.setItem(LIVE_KEY, '0');
      changed();
      toast(t('rooms.live_off'));
      return;
    }
    const n = turnBudget(answer, turnLimit);
    storage.setItem(TURN_LIMIT_KEY, String(n));
    changed();
    toast(t('rooms.live_on', { n }));
  }

  async function askName() {
    const answer = await ask({
      t, title: t('rooms.memory_title'), text: t('rooms.memory_text'),
      placeholder: t('rooms.memory_placeholder'), className: 'swarm-memory-dialog',
    });
    const name = String(answer ?? '').trim();
    if (!name) { storage.setItem(MEMORY_DISMISSED_KEY, '1'); return; }
    try {
      const r = await apiFetch('/api/swarm/memory', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ preferredName: name }) });
      const d = r ? await r.json() : null;
      if (!d || !d.ok) throw new Error('not saved');
      memory.text = String(d.text || '');
      memory.preferredName = String(d.preferredName || name);
      toast(t('rooms.memory_saved', { name: memory.preferredName }));
    } catch {
      toast(t('rooms.memory_save_failed'));
    }
  }

  // Reads the memory; with `askForName`, asks once for a name when none is
  // known and the user has not declined before.
  async function loadSwarmMemory(askForName = false) {
    try {
      const r = await apiFetch('/api/swarm/memory');
      const d = r ? await r.json() : null;
      if (d && d.ok) {
        memory.text = String(d.text || '');
        memory.preferredName = String(d.preferredName || '');
      }
    } catch { /* the memory stays as it was */ }
    if (!askForName || memory.preferredName || storage.getItem(MEMORY_DISMISSED_KEY) === '1') return memory;
    if (!asking) asking = askName().finally(() => { asking = null; });
    await asking;
    return memory;
  }

  return {
    live,
    liveTitle,
    pressLive,
    loadSwarmMemory,
    memory: () => ({ ...memory }),
    memoryText: () => memory.text || DEFAULT_MEMORY_TEXT,
    preferredName: () => memory.preferredName,
  };
}
