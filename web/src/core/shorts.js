export function installShortsMode() {}
