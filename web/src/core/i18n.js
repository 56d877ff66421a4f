export function t(key) { return key; }
export function setLocale() {}
export function getLocale() { return 'en'; }
export function applyI18nToDom() {}
export function loadStartLocale() {}
