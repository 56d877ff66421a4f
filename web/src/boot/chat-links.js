// What the chat's links and path words open: the page's link chooser for
// web addresses, and for paths the sidecar's resolver, then the file or
// folder chooser; a path that is not there says so. Made here from the
// links feature and handed to the chat view (its chatLinks service).
import { linkChooser, urlOptions } from '../links/ui.js';
import { fileLinkActions, resolveKeys } from '../links/providers.js';
import { toast } from '../core/toast.js';
import { translateOr as tr } from '../core/i18n.js';

// cwdOf(): the folder to resolve against when the turn names none. shown is
// the text the element shows for the path (it names the path in the chooser
// and the notice; the path itself when not given).
export function chatLinkCallbacks({ cwdOf = () => '' } = {}) {
  return {
    onOpenLink(url, ev) {
      const u = String(url || '');
      if (!/^https?:\/\//i.test(u)) return null;
      return linkChooser(ev, u, urlOptions(u));
    },
    async openPath(path, ev, folder, shown) {
      const raw = String(path || '').trim();
      if (!raw) return null;
      const named = typeof shown === 'string' && shown ? shown : raw;
      const key = raw.replace(/(?::\d+){1,2}$/, '');
      const line = /:(\d+)(?::(\d+))?$/.exec(raw);
      const cwd = folder || cwdOf() || '~';
      const found = await resolveKeys({ cwd, hints: [], candidates: [key], roots: [] });
      const hit = found && found[key];
      if (!hit || typeof hit.path !== 'string') {
        toast(tr('agentskin.not_on_disk', '{name} is not on disk', { name: named }));
        return null;
      }
      const link = { path: hit.path, dir: Boolean(hit.dir), text: named };
      if (line) {
        link.line = Number(line[1]);
        if (line[2]) link.column = Number(line[2]);
      }
      return fileLinkActions(ev, link);
    },
  };
}
