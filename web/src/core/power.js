export function installPagePower() {}
