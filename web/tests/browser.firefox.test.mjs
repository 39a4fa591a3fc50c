// The browser tests (browser.mjs) in Firefox ESR.
import { browserTests } from './browser.mjs';

browserTests('firefox');
