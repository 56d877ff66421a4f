export function attachNativeUpdater() {}
