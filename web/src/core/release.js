export function attachReleaseFeed() {}
