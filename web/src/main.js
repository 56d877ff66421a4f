// Page entry: the boot sequence lives in boot/ (filled by the page-spine work).
document.documentElement.dataset.quenkBooted = '1';
