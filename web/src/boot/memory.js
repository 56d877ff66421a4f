// Memory management steps. The memory janitor, its chip and its settings
// sections are not built yet; each function below is where they start.
// Until then these steps do nothing.

// Step "memory-janitor": installs the janitor's hooks, publishes __quenkMemJanitor.
export function installMemoryJanitor() {}

// Step "closed-tab-sweep": registers the "closed-tab-sweep" power job.
export function startClosedTabSweep() {}

// Step "memory-tasks": the janitor's periodic tasks.
export function startMemoryTasks() {}

// Step "memory-ui": installMemoryUI (memory panel wiring).
export function installMemoryUI() {}

// At DOMContentLoaded: the memory chip and the memory settings sections.
export function onDomReadyMemory() {}
