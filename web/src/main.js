// Page entry. The start-up order lives in boot/index.js.
import { boot } from './boot/index.js';

boot();
