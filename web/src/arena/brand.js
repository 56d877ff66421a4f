// The arena's own pictures (vector drawings shipped with the page): the
// skull of the finish, the arena logo and the channel logo. They are loaded
// once per window and shared by the social picture and the reveal; one that
// cannot be loaded, or that would make a canvas unreadable, is null and the
// drawing falls back to an emoji.
//
//   await brandPictures(win) -> { skull, logo, channel }   (each an image or null)
//   loadedBrandPictures(win) -> the same once loaded, else null (for drawing at once)

export const BRAND_PICTURE_URLS = Object.freeze({
  skull: '/assets/arena/skull.svg',
  logo: '/assets/arena/quenkarena.svg',
  channel: '/assets/arena/channellogo.svg',
});

const loading = new WeakMap(); // win -> Promise
const loaded = new WeakMap(); // win -> pictures

// A picture loaded in `win`, or null when it does not load.
export function loadImage(win, src) {
  return new Promise((resolve) => {
    const img = new win.Image();
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = src;
  });
}

// A picture drawn on a scratch canvas and read back: null when it fails or
// would taint the canvas it is drawn on.
export function readablePicture(win, img) {
  if (!img || !(img.naturalWidth || img.width)) return null;
  try {
    const c = win.document.createElement('canvas');
    c.width = 1;
    c.height = 1;
    const x = c.getContext('2d');
    x.drawImage(img, 0, 0, 1, 1);
    x.getImageData(0, 0, 1, 1);
    return img;
  } catch {
    return null;
  }
}

export function brandPictures(win, urls = BRAND_PICTURE_URLS) {
  if (loading.has(win)) return loading.get(win);
  const names = Object.keys(urls);
  const p = Promise.all(names.map((n) => loadImage(win, urls[n]).then((img) => readablePicture(win, img)).catch(() => null)))
    .then((imgs) => {
      const pics = {};
      names.forEach((n, i) => { pics[n] = imgs[i]; });
      loaded.set(win, pics);
      return pics;
    });
  loading.set(win, p);
  return p;
}

export const loadedBrandPictures = (win) => loaded.get(win) || null;
