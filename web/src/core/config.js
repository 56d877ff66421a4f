// Addresses of the product's public services. Tests never reach them: they
// intercept these URLs in the browser.
export const RELEASE_FEED_URL = 'https://quenkdesk.dev/releases/latest.json';
export const RELEASE_URL_PREFIX = 'https://github.com/quenkdesk/quenkdesk/releases/';
export const PRODUCT_SITE_URL = 'https://quenkdesk.dev/';
