// Turns a chosen picture file into the data URL the settings keep. Browser
// storage holds a few megabytes for the whole page, so a large picture is
// drawn smaller through a canvas first (WebP when the engine can write it,
// else JPEG) until it fits the budget or cannot shrink further.

export const IMAGE_BUDGET_CHARS = 1_500_000;
const STEPS = [
  { edge: 2560, quality: 0.86 },
  { edge: 1920, quality: 0.82 },
  { edge: 1280, quality: 0.78 },
  { edge: 960, quality: 0.72 },
];

export function readFileAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result || ''));
    r.onerror = () => reject(r.error || new Error('read failed'));
    r.readAsDataURL(file);
  });
}

function loadImage(url) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('not a readable image'));
    img.src = url;
  });
}

function encode(canvas, quality) {
  const webp = canvas.toDataURL('image/webp', quality);
  if (webp.startsWith('data:image/webp')) return webp;
  return canvas.toDataURL('image/jpeg', quality);
}

// Resolves with a data URL no longer than budget when shrinking can get
// there, else with the smallest one made (the caller's storage then decides).
export async function pictureDataUrl(file, { budget = IMAGE_BUDGET_CHARS, doc = document } = {}) {
  const original = await readFileAsDataUrl(file);
  if (original.length <= budget) return original;
  const img = await loadImage(original);
  let best = original;
  for (const step of STEPS) {
    const scale = Math.min(1, step.edge / Math.max(img.naturalWidth || 1, img.naturalHeight || 1));
    const canvas = doc.createElement('canvas');
    canvas.width = Math.max(1, Math.round(img.naturalWidth * scale));
    canvas.height = Math.max(1, Math.round(img.naturalHeight * scale));
    const ctx = canvas.getContext('2d');
    if (!ctx) break;
    ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
    const url = encode(canvas, step.quality);
    if (url.length < best.length) best = url;
    if (url.length <= budget) return url;
  }
  return best;
}
