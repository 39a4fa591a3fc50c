// The browser tests (browser.mjs) in Chromium.
import { browserTests } from './browser.mjs';

browserTests('chromium');
