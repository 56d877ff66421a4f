// Step "agents-busy": registers the "agents-busy" power job.
import { startAgentsBusyJob } from '../core/agents-busy.js';

export function startAgentsBusy() {
  startAgentsBusyJob();
}
