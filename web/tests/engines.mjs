// The two browser engines the page is tested in, both driven by puppeteer-core (from npm; it
// downloads no browser): Debian's Chromium over the DevTools protocol and Debian's Firefox ESR
// over WebDriver BiDi. What one engine cannot be asked the way the other is, each does its own
// way here, so that the tests ask the same of both:
//   - a touch screen: Chromium emulates one per page (a coarse pointer, touch points); Firefox
//     is started as a touch device (the preferences of a touch screen's Firefox: a coarse
//     pointer, touch events). Fingers are the driver's touch input in both (Chromium's
//     Input.dispatchTouchEvent, Firefox's input actions of pointer type touch).
//   - a phone's browser: Chromium emulates a mobile viewport (a layout widened to a page that
//     overflows); Firefox has no such emulation, and shows the page at the phone's size, its
//     scrollbars over the page as a phone's are.
//   - full screen: Firefox does not count the driver's clicks as the player's own for it, so
//     its Firefox lets a page ask for full screen from any click handler.
//   - the manifest: Chromium reads it as an application's (Page.getAppManifest); Firefox has
//     no such reader, and the manifest is fetched and read as an application needs it.
// Downloads go to a folder of the browser context's in both (puppeteer's downloadBehavior).
//
// Environment: CHROMIUM (default chromium on PATH), FIREFOX (default firefox-esr on PATH).
import { execFileSync } from 'node:child_process';
import puppeteer from 'puppeteer-core';

function onPath(name, fallback) {
  try {
    return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
  } catch {
    return fallback;
  }
}

// The flags of every Chromium the tests start: headless, and kept off the network and out of
// its first-run business.
export const chromiumFlags = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
// Flags puppeteer would add that keep Chromium from slowing hidden and background pages, which
// no player's browser has: the tests see what a player's Chromium does to a hidden page.
const chromiumThrottlingFlags = ['--disable-background-timer-throttling',
  '--disable-backgrounding-occluded-windows', '--disable-renderer-backgrounding'];

// The preferences of every Firefox the tests start, beside those of puppeteer's own profile
// (kept off the network: updates, studies, telemetry; none of them touches the slowing of
// hidden pages): full screen from any click.
const firefoxPrefs = {
  'full-screen-api.allow-trusted-requests-only': false,
  'full-screen-api.warning.timeout': 0,
};
// A Firefox of a touch screen: its pointer is coarse, it has touch events, and its scrollbars
// lie over the page instead of taking its width, as on a phone.
const firefoxTouchPrefs = {
  'ui.useOverlayScrollbars': 1,
  'ui.primaryPointerCapabilities': 1,
  'ui.allPointerCapabilities': 1,
  'dom.w3c_touch_events.enabled': 1,
};

const chromium = {
  name: 'Chromium',
  id: 'chromium',
  // Starts a browser (its first page the viewport's size); { touch: true } asks for a touch
  // screen's, which Chromium emulates per page instead (touchScreen).
  launch({ viewport = { width: 1280, height: 720 } } = {}) {
    return puppeteer.launch({ browser: 'chrome', executablePath: process.env.CHROMIUM || onPath('chromium', '/usr/bin/chromium'),
      headless: true, args: chromiumFlags, ignoreDefaultArgs: chromiumThrottlingFlags, defaultViewport: viewport });
  },
  // Makes `page` a touch screen's, before it loads.
  async touchScreen(page) {
    const viewport = page.viewport();
    await page.setViewport({ ...viewport, hasTouch: true });
  },
  // The viewport of a phone's browser.
  phone({ width, height }) {
    return { width, height, hasTouch: true, isMobile: true, deviceScaleFactor: 1 };
  },
  // The manifest as the engine reads it for an application: its errors and its icons' count.
  async readManifest(page) {
    const cdp = await page.createCDPSession();
    try {
      const { errors, data } = await cdp.send('Page.getAppManifest');
      return { errors: errors.map((e) => e.message), icons: JSON.parse(data).icons.length };
    } finally {
      await cdp.detach();
    }
  },
};

const firefox = {
  name: 'Firefox',
  id: 'firefox',
  launch({ viewport = { width: 1280, height: 720 }, touch = false } = {}) {
    return puppeteer.launch({ browser: 'firefox', executablePath: process.env.FIREFOX || onPath('firefox-esr', '/usr/bin/firefox-esr'),
      headless: true, defaultViewport: viewport,
      extraPrefsFirefox: { ...firefoxPrefs, ...(touch ? firefoxTouchPrefs : {}) } });
  },
  // The touch screen is the browser's (launch({ touch: true })): nothing to do per page.
  async touchScreen(page) {
    const coarse = await page.evaluate(() => matchMedia('(pointer: coarse)').matches);
    if (!coarse) throw new Error('this Firefox was not started as a touch screen\'s');
  },
  phone({ width, height }) {
    return { width, height, deviceScaleFactor: 1 };
  },
  // Fetched and read as an application needs it: JSON, a name, a start address and icons,
  // each with its address, sizes and type, all within the page's site.
  async readManifest(page) {
    return page.evaluate(async () => {
      const link = document.querySelector('link[rel="manifest"]');
      const errors = [];
      const response = await fetch(link.href);
      const type = response.headers.get('content-type') || '';
      if (!/^application\/(manifest\+)?json\b/.test(type)) errors.push(`served as ${type}`);
      let manifest;
      try {
        manifest = JSON.parse(await response.text());
      } catch (e) {
        return { errors: [`not JSON: ${e.message}`], icons: 0 };
      }
      for (const field of ['name', 'short_name', 'start_url', 'display'])
        if (typeof manifest[field] !== 'string' || manifest[field] === '') errors.push(`no ${field}`);
      const start = new URL(manifest.start_url || '', link.href);
      if (start.origin !== location.origin) errors.push(`start_url ${start.href} of another site`);
      const icons = Array.isArray(manifest.icons) ? manifest.icons : [];
      for (const icon of icons) {
        if (!/^\d+x\d+( \d+x\d+)*$/.test(icon.sizes || '')) errors.push(`icon ${icon.src}: sizes ${icon.sizes}`);
        if (icon.type && icon.type !== 'image/png') errors.push(`icon ${icon.src}: type ${icon.type}`);
        if (new URL(icon.src, link.href).origin !== location.origin) errors.push(`icon ${icon.src} of another site`);
      }
      return { errors, icons: icons.length };
    });
  },
};

const all = { chromium, firefox };

// The engine of that id ('chromium', 'firefox').
export function engineById(id) {
  if (!all[id]) throw new Error(`no engine '${id}' (${Object.keys(all).join(', ')})`);
  return all[id];
}
