export function startAgentsBusyJob() {}
