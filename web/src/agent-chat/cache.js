// A text-keyed cache that empties itself when full and skips long texts.
export function createTextCache({ max, longest }) {
  const map = new Map();
  return {
    get: (key) => map.get(key),
    set(key, value) {
      if (key.length > longest) return;
      if (map.size >= max) map.clear();
      map.set(key, value);
    },
    size: () => map.size,
    clear: () => map.clear(),
  };
}
