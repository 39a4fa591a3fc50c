// The web version in Debian's headless Chromium and Firefox ESR (engines.mjs), held against
// the headless host: the same game on the same stand-in PC must show the same pictures and
// write the same console text, whatever the browser and its timing. Every test runs in every
// engine: browser.ENGINE.test.mjs runs them in one.
//
// Needs: the web version built (web/build.sh; POJEDYNEK_WEB_DIR, the page's folder, default
// build-web/site), the headless host (POJEDYNEK_HEADLESS, default build/pojedynek-headless) and
// the browsers (engines.mjs: CHROMIUM, FIREFOX).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import pngjs from 'pngjs';
import { startCluster } from '../../scripts/relay_cluster.mjs';
import { serve } from '../serve.mjs';
import { engineById } from './engines.mjs';
import { keyScript, pictureHash, region, replayFrameLog, runHeadless, runReplay, scriptName } from './reference.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');
const webDir = resolve(process.env.POJEDYNEK_WEB_DIR || join(root, 'build-web', 'site'));
const headlessBinary = resolve(process.env.POJEDYNEK_HEADLESS || join(root, 'build', 'pojedynek-headless'));
const dataDir = join(root, 'data');
const clock = '12:00:00.00';

// page.waitForFunction with the argument before the options; polling every `polling` ms (on
// every animation frame without it).
const waitFor = (page, fn, arg, { polling = 'raf', timeout = 30000 } = {}) =>
  page.waitForFunction(fn, { polling, timeout }, arg);
// Until the picture's canvas has followed its box to the box's size as it is now: the page
// enlarges the picture by the smallest whole multiples that reach it, after a change of layout.
const untilCanvasFollows = (page) => waitFor(page, () => {
  const screen = document.getElementById('screen');
  const rect = screen.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  const [width, height] = window.pojedynek.showsText ? [720, 400] : [320, 200];
  const follows = (side, shown, size) => side === size * Math.max(1, Math.ceil(Math.round(shown * ratio) / size));
  return follows(screen.width, rect.width, width) && follows(screen.height, rect.height, height);
}, null, { timeout: 5000 });
// Shown: there, laid out, and not made invisible.
const isVisible = (page, selector) => page.evaluate((s) => {
  const e = document.querySelector(s);
  return Boolean(e) && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
}, selector);
const isHidden = async (page, selector) => !(await isVisible(page, selector));
// Where an element lies, and whether all of it is in the page's view as it stands (scrolled
// nowhere, inside the viewport less its scroll bars) and uncovered at its centre.
const inView = (page, selector) => page.evaluate((s) => {
  const e = document.querySelector(s);
  const r = e.getBoundingClientRect();
  const { clientWidth, clientHeight } = document.documentElement;
  const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return {
    left: r.left, top: r.top, right: r.right, bottom: r.bottom,
    inside: scrollX === 0 && scrollY === 0 && r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 &&
      r.right <= clientWidth && r.bottom <= clientHeight,
    onTop: hit !== null && (hit === e || e.contains(hit)),
  };
}, selector);
const textOf = (page, selector) => page.$eval(selector, (e) => e.textContent);
const valueOf = (page, selector) => page.$eval(selector, (e) => e.value);

// The browser contexts of the tests keep their downloads in folders of their own.
const downloadFolders = new Map();  // context -> folder
async function newContext(browser) {
  const folder = mkdtempSync(join(tmpdir(), 'pojedynek-downloads-'));
  const context = await browser.createBrowserContext({ downloadBehavior: { policy: 'allow', downloadPath: folder } });
  downloadFolders.set(context, folder);
  return context;
}
async function closeContext(context) {
  await context.close();
  rmSync(downloadFolders.get(context), { recursive: true, force: true });
  downloadFolders.delete(context);
}
// Clicks `selector` and waits for the download the page then makes: its bytes, as text. The
// file is whole once the browser has given it its name and no part of a download is left.
async function downloaded(page, selector) {
  const folder = downloadFolders.get(page.browserContext());
  for (const name of readdirSync(folder)) rmSync(join(folder, name), { force: true });
  await page.click(selector);
  const deadline = Date.now() + 20000;
  for (;;) {
    const names = readdirSync(folder);
    const whole = names.filter((n) => !/\.(part|crdownload)$/.test(n) && !n.startsWith('.'));
    if (whole.length === 1 && whole.length === names.length && statSync(join(folder, whole[0])).size > 0)
      return readFileSync(join(folder, whole[0]), 'latin1');
    assert.ok(Date.now() < deadline, `no download from ${selector} (${names.join(', ')})`);
    await sleep(20);
  }
}

// Every test of the page, in one engine (engines.mjs).
function testsIn(engine) {
  // The pictures the tests took, for a look by eye: web/tests/out/ENGINE/.
  const outDir = join(here, 'out', engine.id);
  let server;
  let browser;
  let context;
  let touchContext;  // of a touch screen's browser
  let touchBrowser;
  let origin;
  const duelRun = {};  // the page of the duel, which two tests share

  before(async () => {
    for (const [what, path] of [['web version', join(webDir, 'pojedynek.wasm')],
      ['headless host', headlessBinary]])
      assert.ok(existsSync(path), `${what} missing: ${path}`);
    server = await serve(webDir, 0);
    origin = `http://127.0.0.1:${server.address().port}`;
    browser = await engine.launch();
    context = await newContext(browser);
    mkdirSync(outDir, { recursive: true });
  });

  after(async () => {
    for (const c of [context, touchContext]) if (c) await closeContext(c);
    await browser?.close();
    await touchBrowser?.close();
    server?.close();
  });

  // The browser of a touch screen, started when a test first needs it.
  async function touchScreens() {
    if (!touchContext) {
      touchBrowser = await engine.launch({ touch: true });
      touchContext = await newContext(touchBrowser);
    }
    return touchContext;
  }

  // A fresh page at the given address settings. It records every problem the browser reports
  // and the hash of every picture the game shows.
  // `prepare(page)` runs before the page loads (touch emulation, a stubbed Gamepad API, a
  // phone's viewport); `into` is the browser context, the shared one unless a test brings its
  // own (a touch screen's, a phone's); `at` the site, the page's server unless a test brings its
  // own. The pages before it in the context are closed (but the duel's, which two tests share):
  // the page is the one tab its browser shows, as a player's is.
  async function openPage(query, prepare, into = context, at = origin) {
    const page = await into.newPage();
    for (const old of await into.pages()) if (old !== page && old !== duelRun.page) await old.close();
    if (prepare) await prepare(page);
    const problems = [];
    page.on('console', (m) => {
      if (m.type() === 'error') problems.push(`console error: ${m.text()}`);
    });
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()} ${r.failure()?.errorText}`));
    page.on('response', (r) => {
      if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`);
    });
    await page.evaluateOnNewDocument(`
      window.pojedynekHash = ${pictureHash.toString()};
      window.pojedynekHashes = [];
      window.pojedynekTimes = [];
      window.pojedynekWatch = (pixels) => {
        window.pojedynekHashes.push(window.pojedynekHash(pixels));
        window.pojedynekTimes.push(window.pojedynek.clockMs());
        if (window.pojedynekAlsoWatch) window.pojedynekAlsoWatch(pixels);
      };
      window.keysSeen = [];
      window.addEventListener('keydown', (e) =>
        setTimeout(() => window.keysSeen.push([e.code, e.defaultPrevented])));
      window.keyLog = [];
      window.keyClock = [];  // the game's time at which the page had each key press
      window.keyUpClock = [];  // and each release
      for (const type of ['keydown', 'keyup'])
        window.addEventListener(type, (e) => {
          window.keyLog.push([type === 'keydown' ? 'down' : 'up', e.code]);
          (type === 'keydown' ? window.keyClock : window.keyUpClock).push(window.pojedynek.clockMs());
        }, true);`);
    await page.goto(`${at}/?${query}`);
    await page.bringToFront();
    assert.equal(await page.evaluate(() => document.visibilityState), 'visible', 'the page is not the tab shown');
    return { page, problems };
  }

  const clockMs = (page) => page.evaluate(() => window.pojedynek.clockMs());
  const untilClock = (page, ms, timeout = 60000) =>
    waitFor(page, (t) => window.pojedynek.clockMs() >= t, ms, { polling: 2, timeout });
  const untilPictures = (page, n, timeout = 60000) =>
    waitFor(page, (k) => window.pojedynekHashes.length >= k, n, { polling: 20, timeout });
  const pictureHashes = (page) => page.evaluate(() => window.pojedynekHashes.slice());
  const consoleText = (page) => page.evaluate(() => document.getElementById('console').textContent);

  // Holds a key for `holdMs` of the game's time from the moment the page has it, then leaves
  // `gapMs` before the next press. Timed from the page's own moment, a press that reaches a
  // busy page late is still held as long; its release may still come late, though, so a tap
  // meant to stay below the keyboard's repeat delay should be short.
  async function press(page, key, holdMs, gapMs = 150) {
    const seen = await page.evaluate(() => window.keyClock.length);
    await page.keyboard.down(key);
    const [start] = await (await waitFor(page, (n) => window.keyClock.length > n && [window.keyClock[n]],
      seen, { polling: 2, timeout: 10000 })).jsonValue();
    await untilClock(page, start + holdMs);
    const seenUp = await page.evaluate(() => window.keyUpClock.length);
    await page.keyboard.up(key);
    // The gap runs from the press as planned, and at least from when the page had the release
    // (a busy browser may hand it over late), so that the PC has taken it by then.
    const [end] = await (await waitFor(page, (n) => window.keyUpClock.length > n && [window.keyUpClock[n]],
      seenUp, { polling: 2, timeout: 10000 })).jsonValue();
    await untilClock(page, Math.max(start + holdMs, end) + gapMs);
  }

  // The intro is skipped by a key held from just after start-up (once the game's keyboard hook
  // is in, with the first picture) until the options screen is up.
  const skipIntro = { key: 'Escape', atMs: 1500, upMs: 5000 };
  async function skipIntroInPage(page) {
    await untilPictures(page, 1);
    await page.keyboard.down('Escape');
    await untilClock(page, skipIntro.upMs);
    await page.keyboard.up('Escape');
  }

  function firstDifference(got, want) {
    const n = Math.min(got.length, want.length);
    for (let i = 0; i < n; i++) if (got[i] !== want[i]) return i;
    return got.length === want.length ? -1 : n;
  }

  function savePng(path, rgba) {
    const png = new pngjs.PNG({ width: 320, height: 200 });
    png.data = Buffer.from(rgba);
    writeFileSync(path, pngjs.PNG.sync.write(png));
  }

  // The 320x200 picture of the page and the check that the visible canvas holds it enlarged by
  // whole multiples, pixel for pixel, the smallest multiples that reach its size on the page,
  // in a box of the 4:3 shape.
  async function pagePicture(page) {
    return page.evaluate(() => {
      const source = window.pojedynek.pictureData().data;
      const screen = document.getElementById('screen');
      const rect = screen.getBoundingClientRect();
      const kx = screen.width / 320;
      const ky = screen.height / 200;
      const big = screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data;
      let wrong = 0;
      for (let y = 0; y < screen.height; y++)
        for (let x = 0; x < screen.width; x++) {
          const s = (Math.floor(y / ky) * 320 + Math.floor(x / kx)) * 4;
          const b = (y * screen.width + x) * 4;
          if (big[b] !== source[s] || big[b + 1] !== source[s + 1] || big[b + 2] !== source[s + 2])
            ++wrong;
        }
      return {
        rgba: Array.from(source),
        kx, ky, wrong,
        shown: { width: rect.width * devicePixelRatio, height: rect.height * devicePixelRatio },
      };
    });
  }

  // The text screen of the page (720x400) against a headless capture, leaving out the cell of
  // the cursor, whose blink the two need not share; and the check that the visible canvas holds
  // it enlarged by whole multiples.
  async function pageText(page) {
    return page.evaluate(() => {
      const source = window.pojedynek.textData().data;
      const screen = document.getElementById('screen');
      const kx = screen.width / 720;
      const ky = screen.height / 400;
      const big = screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data;
      let wrong = 0;
      for (let y = 0; y < screen.height; y += 3)
        for (let x = 0; x < screen.width; x += 3) {
          const s = (Math.floor(y / ky) * 720 + Math.floor(x / kx)) * 4;
          const b = (y * screen.width + x) * 4;
          if (big[b] !== source[s] || big[b + 1] !== source[s + 1] || big[b + 2] !== source[s + 2])
            ++wrong;
        }
      let bytes = '';  // as base64: an array of numbers this long is slow to hand over
      for (let i = 0; i < source.length; i += 0x8000)
        bytes += String.fromCharCode.apply(null, source.subarray(i, i + 0x8000));
      return { rgba: btoa(bytes), kx, ky, wrong, showsText: window.pojedynek.showsText };
    });
  }

  function textDifferences(got, want, cursorRow, cursorColumn) {
    let differing = 0;
    for (let y = 0; y < 400; y++)
      for (let x = 0; x < 720; x++) {
        if (Math.floor(y / 16) === cursorRow && Math.floor(x / 9) === cursorColumn) continue;
        const i = (y * 720 + x) * 4;
        if (got[i] !== want[i] || got[i + 1] !== want[i + 1] || got[i + 2] !== want[i + 2]) ++differing;
      }
    return differing;
  }

  function assertTextShown(shown, want, cursorRow, cursorColumn, label) {
    assert.ok(shown.showsText, `${label}: the canvas does not show the text screen`);
    assert.ok(Number.isInteger(shown.kx) && Number.isInteger(shown.ky), `${label}: multiples ${shown.kx}, ${shown.ky}`);
    assert.equal(shown.wrong, 0, `${label}: canvas pixels that are not their text screen pixel`);
    assert.equal(textDifferences(Buffer.from(shown.rgba, 'base64'), want.rgba, cursorRow, cursorColumn), 0,
      `${label}: pixels that differ from the headless text screen at ${want.ms} ms`);
  }

  function assertSharpScaling(picture, label) {
    const { kx, ky, shown } = picture;
    assert.ok(Number.isInteger(kx) && Number.isInteger(ky), `${label}: multiples ${kx}, ${ky}`);
    assert.equal(picture.wrong, 0, `${label}: pixels of the enlarged canvas that are not their source pixel`);
    assert.ok(Math.abs(shown.width / shown.height - 4 / 3) < 0.01,
      `${label}: shown at ${shown.width}x${shown.height}, not 4:3`);
    assert.equal(kx, Math.max(1, Math.ceil(Math.round(shown.width) / 320)), `${label}: horizontal multiple`);
    assert.equal(ky, Math.max(1, Math.ceil(Math.round(shown.height) / 200)), `${label}: vertical multiple`);
  }

  describe('the web version', { concurrency: false }, () => {
    test('loads without errors, writes the console as the headless host does, and ends in order', { timeout: 120000 }, async () => {
      // The credits are written before the one-second pause, the pictures come after it.
      const start = runHeadless({ binary: headlessBinary, dataDir, clock, script: '', untilMs: 900 });
      // Leaving from the options screen ends the program: text mode, credits again, status 0.
      const keys = [skipIntro, { key: 'ArrowRight', atMs: 6000, upMs: 6100 },
        { key: 'Enter', atMs: 6300, upMs: 6400 }];
      const whole = runHeadless({ binary: headlessBinary, dataDir, clock, script: keyScript(keys), untilMs: 20000 });
      assert.ok(whole.texts.length > 0, 'the headless run showed no text screen');

      const { page, problems } = await openPage(`clock=${clock}`);
      await page.setViewport({ width: 800, height: 300 });  // the console lies below the fold
      await untilPictures(page, 1);
      assert.equal(await consoleText(page), start.stdout.replace(/\r\n/g, '\n'));

      // Keys the game reads stay in the page; others keep their meaning for the browser.
      await page.keyboard.press('KeyZ');
      for (const key of ['ArrowDown', 'Space', 'PageDown']) await page.keyboard.press(key);
      await untilClock(page, (await clockMs(page)) + 100);
      const seen = await page.evaluate(() => window.keysSeen);
      assert.deepEqual(seen, [['KeyZ', false], ['ArrowDown', true], ['Space', true], ['PageDown', true]]);
      assert.equal(await page.evaluate(() => window.scrollY), 0, 'the game keys scrolled the page');

      await skipIntroInPage(page);
      await untilClock(page, 6000);
      await press(page, 'ArrowRight', 100);
      await page.keyboard.down('Enter');  // on "Wyjscie"
      await waitFor(page, () => window.pojedynek.ended !== null, null, { timeout: 20000 });
      await page.keyboard.up('Enter');
      assert.equal(await page.evaluate(() => window.pojedynek.ended), 0);
      assert.equal(await consoleText(page), whole.stdout.replace(/\r\n/g, '\n'));
      assert.ok(await isVisible(page, '#restart'), 'no way to play again');

      // The farewell screen: the closing credits and DOS's prompt (the cursor after it on row 7)
      // stay on the canvas until a key.
      await waitFor(page, () => window.pojedynek.showsText, null, { timeout: 5000 });
      await sleep(600);
      assert.ok(await page.evaluate(() => window.pojedynek.farewell), 'the farewell screen went by itself');
      assertTextShown(await pageText(page), whole.texts.at(-1), 7, 13, 'farewell');
      await page.screenshot({ path: join(outDir, 'farewell.png') });
      await page.keyboard.press('KeyZ');
      await waitFor(page, () => !window.pojedynek.farewell, null, { timeout: 5000 });
      assert.deepEqual(problems, []);
      await page.close();
    });

    test('shows the credits on the text screen during the first second', { timeout: 60000 }, async () => {
      const reference = runHeadless({ binary: headlessBinary, dataDir, clock, script: '', untilMs: 600,
        captureAtMs: [500] });
      assert.equal(reference.texts.length, 1);
      // At a quarter of real time the first second lasts long enough to read the canvas in.
      const { page, problems } = await openPage(`clock=${clock}&speed=0.25`);
      await waitFor(page, () => window.pojedynek.textPictures > 0 && window.pojedynek.clockMs() >= 200,
        null, { polling: 2, timeout: 30000 });
      const before = await clockMs(page);
      const shown = await pageText(page);
      const after = await clockMs(page);
      assert.ok(after < 1000, `the first second was over before the canvas was read (${before} to ${after} ms)`);
      assertTextShown(shown, reference.texts[0], 8, 0, 'credits');
      assert.deepEqual(problems, []);
      await page.close();
    });

    test('refuses a clock the headless runner refuses, in its words, and starts at the default time', { timeout: 60000 }, async () => {
      const start = runHeadless({ binary: headlessBinary, dataDir, clock, script: '', untilMs: 900 });
      for (const bad of [' 1:00:00.00', '+1:00:00.00', '12:00:00.0x']) {
        const { page, problems } = await openPage(`clock=${encodeURIComponent(bad)}`);
        await untilClock(page, 900);
        const refusal = `pojedynek: --clock: '${bad}' is not a time HH:MM:SS.CC; ignored\n`;
        assert.equal(await consoleText(page), refusal + start.stdout.replace(/\r\n/g, '\n'), bad);
        assert.equal(await page.evaluate(() => window.pojedynek.ended), null, bad);
        assert.deepEqual(problems, [], bad);
        await page.close();
      }
    });

    test('shows the options screen after the skipped intro exactly as the headless host does, sharply scaled', { timeout: 120000 }, async () => {
      const reference = runHeadless({ binary: headlessBinary, dataDir, clock, script: keyScript([skipIntro]),
        untilMs: 6000, captureAtMs: [5500] });
      assert.equal(reference.frames.length, 1);
      const want = reference.frames[0];
      const { page, problems } = await openPage(`clock=${clock}`);
      await skipIntroInPage(page);
      await untilClock(page, 5500);
      await page.screenshot({ path: join(outDir, 'options-screen.png') });
      const shown = await pagePicture(page);
      savePng(join(outDir, 'options-canvas.png'), shown.rgba);
      const got = Buffer.from(shown.rgba);
      let differing = 0;
      for (let i = 0; i < got.length; i += 4)
        if (got[i] !== want.rgba[i] || got[i + 1] !== want.rgba[i + 1] || got[i + 2] !== want.rgba[i + 2]) ++differing;
      assert.equal(differing, 0, 'pixels that differ from the headless capture (see web/tests/out)');
      assert.ok(got.equals(Buffer.from(want.rgba)), 'the canvas differs from the capture byte for byte');
      assertSharpScaling(shown, '1280x720');

      // Another page size: other multiples, still whole, still the same picture.
      await page.setViewport({ width: 700, height: 560 });
      await waitFor(page, (w) => document.getElementById('screen').width !== w, 320 * shown.kx,
        { timeout: 5000 });
      const smaller = await pagePicture(page);
      assert.ok(Buffer.from(smaller.rgba).equals(Buffer.from(want.rgba)));
      assertSharpScaling(smaller, '700x560');

      // Full screen: the box fills the screen, the picture keeps its shape.
      await page.click('#full-screen');
      await waitFor(page, () => document.fullscreenElement?.id === 'screen-box', null, { timeout: 5000 });
      await untilCanvasFollows(page);
      assertSharpScaling(await pagePicture(page), 'full screen');
      await page.click('#screen', { count: 2 });  // the button lies outside the full screen; the picture leaves it
      await waitFor(page, () => document.fullscreenElement === null, null, { timeout: 5000 });
      assert.deepEqual(problems, []);
      await page.close();
    });

    // Both players become computer opponents that attack at once and never guard, with one life
    // each; then the duel starts. The key presses, as long as the game's own time goes.
    const setUp = [
      ['ArrowUp', 80], ['ArrowUp', 80], ['PageUp', 2000],  // player 1, approach 100
      ['ArrowUp', 80], ['PageDown', 2000],                 // defence 0
      ['ArrowUp', 80], ['PageUp', 2000],                   // attack 100
      ['ArrowUp', 80], ['PageDown', 1500],                 // lives 1
      ['ArrowRight', 80], ['PageDown', 1500],              // player 2, lives 1
      ['ArrowUp', 80], ['ArrowUp', 80], ['Enter', 80],     // control: computer
      ['ArrowDown', 80], ['ArrowDown', 80], ['ArrowDown', 80], ['PageUp', 2000],  // attack 100
      ['ArrowDown', 80], ['PageDown', 2000],               // defence 0
      ['ArrowDown', 80], ['PageUp', 2000],                 // approach 100
      ['ArrowDown', 80], ['ArrowDown', 80], ['ArrowLeft', 80],  // to "Rozpocznij"
      ['Enter', 80],                                        // start the duel
    ];
    const gapMs = 150;
    const repeatDelayMs = 500;  // a key held this long is repeated by the keyboard

    test('keys held in the page move the cursor, set up both players and start a duel', { timeout: 180000 }, async () => {
      // At twice real time a tap's release has a quarter of a second to come before the
      // keyboard would repeat the key.
      const { page, problems } = await openPage(`clock=${clock}&speed=2`);
      duelRun.page = page;
      duelRun.problems = problems;
      await skipIntroInPage(page);
      await untilClock(page, 6000);
      const optionsShown = (await pictureHashes(page)).length;
      for (const [i, [key, hold]] of setUp.entries()) {
        const before = (await pictureHashes(page)).length;
        await press(page, key, hold, gapMs);
        if (key.startsWith('Arrow') && i !== setUp.length - 1)
          assert.ok((await pictureHashes(page)).length > before, `press ${i + 1} (${key}) moved nothing`);
      }

      // The page's recording holds the key transitions as the PC got them: the keys of the
      // set-up in their order, each tap released before the keyboard repeated it.
      const recording = await page.evaluate(() => window.pojedynek.recordingText());
      const lines = recording.split('\n').slice(1, -1).map((line) => {
        const [ms, what, key] = line.split(' ');
        return { ms: Number(ms), what, key };
      });
      const downs = lines.filter((l) => l.what === 'down');
      assert.deepEqual(downs.map((l) => l.key), [skipIntro, ...setUp.map(([key]) => ({ key }))]
        .map((p) => scriptName[p.key]), recording);
      for (const [i, [key, hold]] of setUp.entries()) {
        const down = downs[i + 1];
        const up = lines.find((l) => l.what === 'up' && l.key === down.key && l.ms >= down.ms);
        assert.ok(up, `${key} was never released`);
        if (hold < repeatDelayMs)
          assert.ok(up.ms - down.ms < repeatDelayMs, `press ${i + 1} (${key}) was held ${up.ms - down.ms} ms ` +
            'of the game\'s time and repeated: the browser passed on its release too late');
      }

      // The headless host plays the same recording: the reference, picture for picture. The
      // duel runs from its first picture on; a fighter dies when its row of life markers
      // changes (with one life each, the marker goes with the hit that kills).
      const startMs = downs.at(-1).ms;
      const want = runReplay({ binary: headlessBinary, dataDir, recording, untilMs: Math.ceil(startMs) + 60000 });
      const settled = want.findIndex((f) => f.ms >= startMs + 1000);
      assert.ok(settled > 0, 'the headless duel did not start');
      const lives = (f) => region(f.rgba, 2, 193, 8, 7) + region(f.rgba, 308, 193, 8, 7);
      const death = want.findIndex((f, i) => i > settled && lives(f) !== lives(want[settled]));
      assert.ok(death > 0, 'no fighter died in the headless duel within a minute');
      const duelStart = want.findIndex((f) => f.ms > startMs);
      Object.assign(duelRun, { want, death });

      await untilPictures(page, duelStart + 2);
      const got = (await pictureHashes(page)).slice(0, duelStart + 2);
      const wrong = firstDifference(got, want.slice(0, duelStart + 2).map((f) => f.hash));
      assert.equal(wrong, -1, `picture ${wrong} differs from the headless host's at ${want[wrong]?.ms} ms` +
        ` (${optionsShown} pictures up to the options screen)`);
    });

    test('a duel of two computer opponents runs to a death, picture for picture as in the headless host', { timeout: 180000 }, async () => {
      assert.ok(duelRun.page, 'no duel was started');
      const { page, problems, want, death } = duelRun;
      duelRun.page = null;
      await untilPictures(page, death + 1, 90000);
      const got = (await pictureHashes(page)).slice(0, death + 1);
      const wrong = firstDifference(got, want.slice(0, death + 1).map((f) => f.hash));
      assert.equal(wrong, -1, `picture ${wrong} differs from the headless host's at ${want[wrong]?.ms} ms`);
      const shown = await pagePicture(page);
      savePng(join(outDir, 'duel.png'), shown.rgba);
      assert.deepEqual(problems, []);
      await page.close();
    });

    test('a key held from the start skips the intro after the first dissolve step of picture 2, as in the headless host', { timeout: 120000 }, async () => {
      const want = runHeadless({ binary: headlessBinary, dataDir, clock, script: '0 down Space\n', untilMs: 4600 }).frames;
      assert.ok(want.length > 60, 'the headless intro is too short');
      const { page, problems } = await openPage(`clock=${clock}&speed=2`);
      await untilClock(page, 1);  // the program runs: its keyboard is there, the game's hook not yet
      await page.keyboard.down('Space');
      await untilClock(page, 4600);
      await page.keyboard.up('Space');
      const got = (await pictureHashes(page)).slice(0, want.length);
      const wrong = firstDifference(got, want.map((f) => f.hash));
      assert.equal(wrong, -1, `picture ${wrong} differs from the headless host's at ${want[wrong]?.ms} ms`);
      assert.deepEqual(problems, []);
      await page.close();
    });

    // A session in the page, downloaded with the button, replayed by the headless runner with
    // the recording alone, then by the page from a file beside it with keys that change nothing.
    test('a recorded session replays picture for picture in the headless host and in the page', { timeout: 180000 }, async () => {
      const { page, problems } = await openPage(`clock=${clock}&speed=3`);
      await skipIntroInPage(page);
      await untilClock(page, 6000);
      for (const key of ['ArrowRight', 'ArrowUp', 'ArrowUp', 'ArrowDown', 'ArrowLeft']) await press(page, key, 80);
      const recording = await downloaded(page, '#save-replay');
      const endMs = await clockMs(page);
      assert.match(recording, /^clock 12:00:00\.00\n/);
      assert.ok(recording.endsWith('\n'), 'the recording does not end with a whole line');
      assert.equal(recording.match(/ down /g)?.length, 6, recording);
      const want = runReplay({ binary: headlessBinary, dataDir, recording, untilMs: Math.floor(endMs) });
      await untilPictures(page, want.length);
      const got = (await pictureHashes(page)).slice(0, want.length);
      let wrong = firstDifference(got, want.map((f) => f.hash));
      assert.equal(wrong, -1, `picture ${wrong} of the page differs from the replay's at ${want[wrong]?.ms} ms`);
      assert.deepEqual(problems, []);
      await page.close();

      const name = `replay-test-${process.pid}.txt`;
      writeFileSync(join(webDir, name), recording);
      try {
        const replay = await openPage(`replay=${name}&speed=3`);
        await untilPictures(replay.page, 1);
        await replay.page.keyboard.down('Escape');  // ignored: the recording plays alone
        await untilPictures(replay.page, want.length);
        await replay.page.keyboard.up('Escape');
        const again = (await pictureHashes(replay.page)).slice(0, want.length);
        wrong = firstDifference(again, want.map((f) => f.hash));
        assert.equal(wrong, -1, `picture ${wrong} of the page's replay differs at ${want[wrong]?.ms} ms`);
        assert.deepEqual(replay.problems, []);
        await replay.page.close();
        // The same recording cut inside its last line: refused with that line, exit status 2.
        writeFileSync(join(webDir, name), recording.slice(0, -3));
        const cut = await openPage(`replay=${name}`);
        await waitFor(cut.page, () => window.pojedynek.ended !== null, null, { timeout: 60000 });
        assert.equal(await cut.page.evaluate(() => window.pojedynek.ended), 2);
        const lines = recording.split('\n').length - 1;
        assert.match(await consoleText(cut.page), new RegExp(`${name}: key script line ${lines}: cut short`));
        assert.deepEqual(await pictureHashes(cut.page), [], 'a game was played from a cut recording');
        await cut.page.close();
      } finally {
        rmSync(join(webDir, name), { force: true });
      }
    });

    // ?replay= names a recording of the page's own site; the page refuses to fetch one from
    // any other, even one that allows it (CORS), and any address that is not http(s), with a
    // line on the console and no game. One of its own site, named by its whole address, plays.
    test('?replay= plays recordings of the page\'s own site only', { timeout: 120000 }, async () => {
      const recording = `clock ${clock}\n1500 down Esc\n5000 up Esc\n`;
      let asked = 0;
      const other = createServer((request, response) => {
        ++asked;
        response.writeHead(200, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' });
        response.end(recording);
      });
      await new Promise((done) => other.listen(0, '127.0.0.1', done));
      const otherOrigin = `http://127.0.0.1:${other.address().port}`;
      const name = `replay-origin-test-${process.pid}.txt`;
      writeFileSync(join(webDir, name), recording);
      try {
        const refused = [
          `${otherOrigin}/${name}`,
          `//127.0.0.1:${other.address().port}/${name}`,
          `data:text/plain,${encodeURIComponent(recording)}`,
          `data:text/plain;base64,${Buffer.from(recording).toString('base64')}`,
          `blob:${origin}/00000000-0000-0000-0000-000000000000`,
          `file://${join(webDir, name)}`,
          'javascript:void 0',
        ];
        for (const address of refused) {
          const { page, problems } = await openPage(`replay=${encodeURIComponent(address)}&speed=3`);
          await waitFor(page, () => window.pojedynek.ended !== null || window.pojedynekHashes.length > 0,
            null, { timeout: 30000 });
          assert.equal(await page.evaluate(() => window.pojedynek.ended), 2, address);
          assert.ok((await consoleText(page)).includes(
            `pojedynek: ${address}: refused: the page plays recordings of its own site only`), address);
          assert.deepEqual(await pictureHashes(page), [], `${address}: a game was played`);
          assert.deepEqual(problems, [], address);
          await page.close();
        }
        assert.equal(asked, 0, 'the page asked the other site for a recording');

        const want = runReplay({ binary: headlessBinary, dataDir, recording, untilMs: 7000 });
        assert.ok(want.length > 1, 'the headless replay showed no pictures');
        const { page, problems } = await openPage(`replay=${encodeURIComponent(`${origin}/${name}`)}&speed=3`);
        await untilPictures(page, want.length);
        const got = (await pictureHashes(page)).slice(0, want.length);
        const wrong = firstDifference(got, want.map((f) => f.hash));
        assert.equal(wrong, -1, `picture ${wrong} of the page's replay differs at ${want[wrong]?.ms} ms`);
        assert.equal(await page.evaluate(() => window.pojedynek.ended), null);
        assert.deepEqual(problems, []);
        await page.close();
      } finally {
        rmSync(join(webDir, name), { force: true });
        other.close();
      }
    });

    // "Odtworz powtorke" opens the browser's file picker; the recording picked is kept for the
    // tab and played in a fresh page, the page's address naming it.
    test('a recording picked with "Odtworz powtorke" plays in a fresh page, picture for picture as in the headless host', { timeout: 60000 }, async () => {
      const recording = `clock ${clock}\n1500 down Esc\n5000 up Esc\n`;
      const want = runReplay({ binary: headlessBinary, dataDir, recording, untilMs: 7000 });
      assert.ok(want.length > 1, 'the headless replay showed no pictures');
      const dir = mkdtempSync(join(tmpdir(), 'pojedynek-picked-'));
      const file = join(dir, 'moja-powtorka.txt');
      writeFileSync(file, recording);
      try {
        const { page, problems } = await openPage(`clock=${clock}`);
        await untilPictures(page, 1);
        const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 10000 }), page.click('#open-replay')]);
        await Promise.all([page.waitForNavigation(), chooser.accept([file])]);
        assert.match(page.url(), /\?replay=moja-powtorka\.txt&picked$/);
        await untilPictures(page, want.length);
        const got = (await pictureHashes(page)).slice(0, want.length);
        const wrong = firstDifference(got, want.map((f) => f.hash));
        assert.equal(wrong, -1, `picture ${wrong} of the picked replay differs at ${want[wrong]?.ms} ms`);
        assert.deepEqual(problems, []);
        await page.close();
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    });

    test('losing the focus releases every held key', { timeout: 120000 }, async () => {
      const { page, problems } = await openPage(`clock=${clock}&speed=2`);
      await skipIntroInPage(page);
      await untilClock(page, 6000);
      await press(page, 'ArrowUp', 80);
      await press(page, 'ArrowUp', 80);  // player 1's approach slider, below 100 at this clock
      const count = async () => (await pictureHashes(page)).length;
      const before = await count();
      await page.keyboard.down('PageUp');
      await untilClock(page, (await clockMs(page)) + 150);
      assert.ok((await count()) > before, 'the held key does not move the slider');
      await page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
      await untilClock(page, (await clockMs(page)) + 50);
      const afterBlur = await count();
      await untilClock(page, (await clockMs(page)) + 500);
      assert.equal(await count(), afterBlur, 'the slider still moves after the focus went');
      await page.keyboard.up('PageUp');
      // The key works again afterwards.
      await page.keyboard.down('PageDown');
      await untilClock(page, (await clockMs(page)) + 150);
      await page.keyboard.up('PageDown');
      await untilClock(page, (await clockMs(page)) + 100);
      assert.ok((await count()) > afterBlur, 'keys are dead after the focus came back');
      assert.deepEqual(problems, []);
      await page.close();
    });

    // Alone, a page whose tab is hidden stands still, in every engine alike (docs/web.md, Hidden
    // pages): the game waits for the player to come back instead of going on without them.
    test('alone, the game of a hidden page stands still until the page is shown again', { timeout: 60000 }, async () => {
      const { page, problems } = await openPage(`clock=${clock}&speed=2`);
      await untilClock(page, 2000);
      const other = await context.newPage();  // a new tab, shown in front of the game's
      await other.bringToFront();
      assert.equal(await page.evaluate(() => document.visibilityState), 'hidden', 'the page is still shown');
      const before = await clockMs(page);
      await sleep(4000);  // the player looks at the other tab
      const moved = (await clockMs(page)) - before;
      assert.equal(await page.evaluate(() => document.visibilityState), 'hidden', 'the page was shown again');
      // What the clock may still move: the last sleep's way, begun before the page was hidden.
      assert.ok(moved < 150, `the hidden page's clock moved ${moved.toFixed(0)} ms in 4 s`);
      await other.close();
      await page.bringToFront();
      await untilClock(page, before + moved + 500, 10000);
      assert.deepEqual(problems, []);
      await page.close();
    });

    // By hand, with pads or fingers: the intro skipped, the options screen walked to
    // "Rozpocznij" and a duel of one player started; then the player (the right-hand fighter)
    // strikes. Each step is [key, how long it is held].
    // From "Rozpocznij" to "Wyjscie", up and down the right-hand column, and back.
    const byHand = [['ArrowRight', 100], ['ArrowUp', 100], ['ArrowUp', 100], ['ArrowDown', 100],
      ['ArrowDown', 100], ['ArrowLeft', 100], ['Enter', 100]];
    const strikeAfterMs = 1500;  // after the duel's first picture
    const strikeHoldMs = 300;
    const rightFighter = [200, 110, 85, 80];  // where the right-hand fighter stands and strikes
    function regionHash(rgba, [x0, y0, w, h]) {
      const part = new Uint8Array(w * h * 4);
      for (let y = 0; y < h; y++)
        part.set(rgba.subarray(((y0 + y) * 320 + x0) * 4, ((y0 + y) * 320 + x0 + w) * 4), y * w * 4);
      return pictureHash(part);
    }
    let byHandReference;
    // The headless host with the same keys, with and without the strike: the pictures up to the
    // strike, and the pictures of the right-hand fighter that only the strike shows.
    function handReference() {
      if (byHandReference) return byHandReference;
      let t = 6000;
      const presses = [skipIntro];
      for (const [key, hold] of byHand) {
        presses.push({ key, atMs: t, upMs: t + hold });
        t += hold + gapMs;
      }
      const enterMs = presses.at(-1).atMs;
      const idle = runHeadless({ binary: headlessBinary, dataDir, clock, script: keyScript(presses), untilMs: enterMs + 5000 });
      const duelStart = idle.frames.findIndex((f) => f.ms > enterMs);
      assert.ok(duelStart > 0, 'no duel in the headless run');
      const strikeMs = idle.frames[duelStart].ms + strikeAfterMs;
      const struck = runHeadless({ binary: headlessBinary, dataDir, clock, untilMs: enterMs + 5000,
        script: keyScript([...presses, { key: 'ControlRight', atMs: strikeMs, upMs: strikeMs + strikeHoldMs }]) });
      const idlePoses = new Set(idle.frames.map((f) => regionHash(f.rgba, rightFighter)));
      const strikePoses = new Set(struck.frames.map((f) => regionHash(f.rgba, rightFighter)).filter((h) => !idlePoses.has(h)));
      assert.ok(strikePoses.size >= 2, 'the strike shows no fighter of its own in the headless run');
      byHandReference = { want: idle.frames.map((f) => f.hash), duelStart, idlePoses, strikePoses };
      return byHandReference;
    }

    // Plays `byHand` and the strike with hold(key, down), checking the pictures against the
    // headless host's: the same up to the strike, and the strike's own poses of the fighter.
    // The reference must be ready before the page opens (it takes the test's time).
    async function playByHand(page, hold) {
      assert.ok(byHandReference, 'no reference');
      const { want, duelStart, idlePoses, strikePoses } = byHandReference;
      await page.evaluate(`window.pojedynekPoses = [];
        window.pojedynekAlsoWatch = (pixels) => {
          window.pojedynekPoses[window.pojedynekHashes.length - 1] = (${regionHash.toString()})(pixels, ${JSON.stringify(rightFighter)});
        };`.replace('pictureHash', 'window.pojedynekHash'));
      // Held for `ms` of the game's time from when the press is made (a touch takes a while).
      const holdFor = async (key, ms) => {
        await hold(key, true);
        await untilClock(page, (await clockMs(page)) + ms);
        await hold(key, false);
        await untilClock(page, (await clockMs(page)) + gapMs);
      };
      await untilPictures(page, 1);
      await hold('Escape', true);
      await untilClock(page, skipIntro.upMs);
      await hold('Escape', false);
      await untilClock(page, 6000);
      for (const [i, [key, ms]] of byHand.entries()) {
        const before = (await pictureHashes(page)).length;
        await holdFor(key, ms);
        if (key.startsWith('Arrow'))
          assert.ok((await pictureHashes(page)).length > before, `step ${i + 1} (${key}) moved nothing`);
      }
      await untilPictures(page, duelStart + 1);
      const duelMs = await page.evaluate((i) => window.pojedynekTimes[i], duelStart);
      await untilClock(page, duelMs + strikeAfterMs);
      const beforeStrike = (await pictureHashes(page)).length;
      await holdFor('ControlRight', strikeHoldMs);
      await untilClock(page, (await clockMs(page)) + 700);
      const got = await pictureHashes(page);
      const wrong = firstDifference(got.slice(0, beforeStrike), want.slice(0, beforeStrike));
      assert.equal(wrong, -1, `picture ${wrong} differs from the headless host's`);
      const poses = await page.evaluate(() => window.pojedynekPoses.slice());
      assert.ok(poses.slice(duelStart, beforeStrike).every((h) => idlePoses.has(h)), 'the fighter moved before the strike');
      const shown = new Set(poses.slice(beforeStrike));
      const missing = [...strikePoses].filter((h) => !shown.has(h));
      assert.deepEqual(missing, [], `${missing.length} of the ${strikePoses.size} poses of the strike not shown`);
    }

    // A stubbed Gamepad API: pads the test connects, presses and unplugs.
    async function stubPads(page) {
      await page.evaluateOnNewDocument(() => {
        window.testPads = [];
        Navigator.prototype.getGamepads = () => window.testPads.slice();
        window.testPad = {
          connect(index) {
            const pad = { index, id: `test pad ${index}`, connected: true, mapping: 'standard', timestamp: 0,
              buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
              axes: [0, 0, 0, 0] };
            window.testPads[index] = pad;
            window.dispatchEvent(Object.assign(new Event('gamepadconnected'), { gamepad: pad }));
          },
          unplug(index) {
            const pad = window.testPads[index];
            delete window.testPads[index];
            window.dispatchEvent(Object.assign(new Event('gamepaddisconnected'), { gamepad: pad }));
          },
          button(index, button, down) {
            Object.assign(window.testPads[index].buttons[button], { pressed: down, value: down ? 1 : 0 });
          },
          axis(index, axis, value) {
            window.testPads[index].axes[axis] = value;
          },
        };
      });
    }
    const padButtonOf = { Escape: 3, Enter: 2, ArrowUp: 12, ArrowDown: 13, ArrowLeft: 14, ArrowRight: 15, ControlRight: 0 };
    // The keys the page handed to the web host since the last look.
    const keyLog = (page) => page.evaluate(() => window.keyLog.splice(0));
    const settle = async (page) => untilClock(page, (await clockMs(page)) + 60);

    test('a gamepad moves the cursor, starts a duel and strikes, picture for picture as the keys do', { timeout: 180000 }, async () => {
      handReference();
      const { page, problems } = await openPage(`clock=${clock}&speed=3`, stubPads);
      await untilPictures(page, 1);
      await page.evaluate(() => window.testPad.connect(0));  // plugged in while the game runs
      await playByHand(page, (key, down) => page.evaluate(([b, d]) => window.testPad.button(0, b, d),
        [padButtonOf[key], down]));
      assert.deepEqual(problems, []);
      await page.close();
    });

    test('pads take the seats of the window program, sticks have its thresholds, an unplugged pad lets go', { timeout: 60000 }, async () => {
      const { page, problems } = await openPage(`clock=${clock}&speed=2`, stubPads);
      await untilPictures(page, 1);
      const pad = (what, ...args) => page.evaluate(([w, a]) => window.testPad[w](...a), [what, args]);
      await pad('connect', 0);
      await pad('connect', 1);
      await keyLog(page);
      // A of the first pad strikes for the right hand, of the second for the left; Back is
      // F11 and F12 together.
      const cases = [
        [0, 'button', 0, true, [['down', 'ControlRight']]], [0, 'button', 0, false, [['up', 'ControlRight']]],
        [1, 'button', 0, true, [['down', 'CapsLock']]], [1, 'button', 0, false, [['up', 'CapsLock']]],
        [1, 'button', 12, true, [['down', 'KeyW']]], [1, 'button', 12, false, [['up', 'KeyW']]],
        [1, 'button', 13, true, []], [1, 'button', 13, false, []],  // the left hand has no Down
        [0, 'button', 8, true, [['down', 'F11'], ['down', 'F12']]], [0, 'button', 8, false, [['up', 'F11'], ['up', 'F12']]],
        [0, 'button', 5, true, [['down', 'PageUp']]], [0, 'button', 5, false, [['up', 'PageUp']]],
        // The stick: pushed beyond 16000 of 32767, back below 12000.
        [0, 'axis', 0, 0.45, []], [0, 'axis', 0, 0.5, [['down', 'ArrowRight']]],
        [0, 'axis', 0, 0.4, []], [0, 'axis', 0, 0.35, [['up', 'ArrowRight']]],
        [1, 'axis', 0, -0.9, [['down', 'KeyA']]], [1, 'axis', 0, 0, [['up', 'KeyA']]],
        [1, 'axis', 1, -0.9, [['down', 'KeyW']]],
        // The D-pad and the stick hold one key together: it comes up with the last of them.
        [1, 'button', 12, true, []], [1, 'axis', 1, 0, []], [1, 'button', 12, false, [['up', 'KeyW']]],
        [0, 'button', 1, true, [['down', 'ArrowUp']]],
      ];
      for (const [index, what, which, value, want] of cases) {
        await pad(what, index, which, value);
        await settle(page);
        assert.deepEqual(await keyLog(page), want, `pad ${index}: ${what} ${which} to ${value}`);
      }
      // Unplugged with B held: its key comes up; a new pad takes the free seat, the right hand.
      await pad('unplug', 0);
      await settle(page);
      assert.deepEqual(await keyLog(page), [['up', 'ArrowUp']]);
      await pad('connect', 2);
      await pad('button', 2, 0, true);
      await settle(page);
      assert.deepEqual(await keyLog(page), [['down', 'ControlRight']]);
      // A third pad has no seat.
      await pad('connect', 3);
      await pad('button', 3, 0, true);
      await settle(page);
      assert.deepEqual(await keyLog(page), []);
      assert.deepEqual(problems, []);
      await page.close();
    });

    // A touch screen (a coarse pointer, touch events; engines.mjs) and fingers put down, moved
    // and lifted, each by its id.
    async function touchScreen(page) {
      await engine.touchScreen(page);
      const fingers = new Map();  // id -> the driver's touch
      page.touch = async (type, id, point) => {
        if (type === 'touchStart') fingers.set(id, await page.touchscreen.touchStart(point.x, point.y));
        else if (type === 'touchMove') await fingers.get(id).move(point.x, point.y);
        else {
          await fingers.get(id).end();
          fingers.delete(id);
        }
      };
    }

    async function centreOf(page, selector) {
      const box = await (await page.$(selector)).boundingBox();
      assert.ok(box, `${selector} is not shown`);
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    }

    test('the buttons of a touch screen move the cursor, start a duel and strike, picture for picture as the keys do', { timeout: 180000 }, async () => {
      handReference();
      const { page, problems } = await openPage(`clock=${clock}&speed=3`, touchScreen, await touchScreens());
      assert.ok(await isVisible(page, '#touch-right'), 'no buttons on a touch screen');
      assert.ok(await isHidden(page, '#touch-left'), 'the left hand\'s buttons without two players');
      await playByHand(page, async (key, down) => {
        const where = await centreOf(page, `.touch-keys [data-code="${key}"]`);
        await page.touch(down ? 'touchStart' : 'touchEnd', 1, where);
      });
      assertSharpScaling(await pagePicture(page), 'between the buttons');
      // The buttons stand around the picture, not on it.
      const screenBox = await (await page.$('#screen-box')).boundingBox();
      const buttons = await page.$$eval('.touch-keys button', (all) => all.filter((b) => b.getClientRects().length > 0)
        .map((b) => ({ name: b.textContent, ...JSON.parse(JSON.stringify(b.getBoundingClientRect())) })));
      assert.ok(buttons.length > 0, 'no buttons shown');
      for (const r of buttons) {
        const apart = r.x >= screenBox.x + screenBox.width || r.x + r.width <= screenBox.x ||
          r.y >= screenBox.y + screenBox.height || r.y + r.height <= screenBox.y;
        assert.ok(apart, `${r.name} covers the picture`);
      }
      assert.deepEqual(problems, []);
      await page.close();
    });

    test('a finger sliding off a button lets its key go; two players get the left hand\'s buttons', { timeout: 60000 }, async () => {
      const { page, problems } = await openPage(`clock=${clock}&speed=2`, touchScreen, await touchScreens());
      await untilPictures(page, 1);
      await keyLog(page);
      const up = await centreOf(page, '#touch-right [data-code="ArrowUp"]');
      await page.touch('touchStart', 1, up);
      await settle(page);
      assert.deepEqual(await keyLog(page), [['down', 'ArrowUp']]);
      await page.touch('touchMove', 1, { x: up.x, y: up.y - 3 });  // still on the button
      await settle(page);
      assert.deepEqual(await keyLog(page), []);
      const screen = await centreOf(page, '#screen');
      await page.touch('touchMove', 1, screen);  // slid off onto the picture
      await settle(page);
      assert.deepEqual(await keyLog(page), [['up', 'ArrowUp']]);
      await page.touch('touchEnd', 1);
      // Slid from one button onto another: the second goes down. Two fingers on two buttons.
      const left = await centreOf(page, '#touch-right [data-code="ArrowLeft"]');
      const right = await centreOf(page, '#touch-right [data-code="ArrowRight"]');
      await page.touch('touchStart', 1, left);
      await page.touch('touchMove', 1, right);
      await page.touch('touchStart', 2, await centreOf(page, '#touch-below [data-code="Space"]'));
      await page.touch('touchEnd', 1);
      await page.touch('touchEnd', 2);
      await settle(page);
      assert.deepEqual(await keyLog(page), [['down', 'ArrowLeft'], ['up', 'ArrowLeft'], ['down', 'ArrowRight'],
        ['down', 'Space'], ['up', 'ArrowRight'], ['up', 'Space']]);

      await page.click('#two-players');  // below the picture and the legend
      await page.evaluate(() => window.scrollTo(0, 0));
      assert.ok(await isVisible(page, '#touch-left'));
      const caps = await centreOf(page, '#touch-left [data-code="CapsLock"]');
      assert.ok(caps.x < screen.x && up.x > screen.x, 'the left hand\'s buttons are not on the left');
      await keyLog(page);
      await page.touch('touchStart', 3, caps);
      await page.touch('touchEnd', 3);
      await settle(page);
      assert.deepEqual(await keyLog(page), [['down', 'CapsLock'], ['up', 'CapsLock']]);
      assert.deepEqual(problems, []);
      await page.close();
    });

    // Phones upright and on their side, one player and two: the page fits the screen's width,
    // every button for fingers is on the screen at once, the page's own buttons come before
    // the legend (folded on a touch screen), and the picture takes at least `share` of the
    // largest 4:3 box the screen holds (what the layout gives, less a margin).
    const phones = [
      { width: 360, height: 640, share: 0.94 }, { width: 390, height: 844, share: 0.94 },
      { width: 412, height: 915, share: 0.94 }, { width: 640, height: 360, share: 0.82 },
      { width: 844, height: 390, share: 0.94 }, { width: 915, height: 412, share: 0.94 },
    ];
    // Where everything of the page lies, at the top of the page.
    const phoneLayout = (page) => page.evaluate(() => {
      scrollTo(0, 0);
      const rect = (e) => {
        const r = e.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
      };
      const shown = (selector) => [...document.querySelectorAll(selector)]
        .filter((e) => e.getClientRects().length > 0).map((e) => ({ name: e.textContent, ...rect(e) }));
      return {
        innerWidth, innerHeight,
        scrollWidth: document.documentElement.scrollWidth,
        picture: rect(document.getElementById('screen-box')),
        touch: shown('.touch-keys button'),
        controls: shown('#controls button'),
        room: shown('#room'),
        // The connection's screen over the picture, all of it there without scrolling it.
        meetingFits: (({ scrollHeight, clientHeight, scrollWidth, clientWidth }) =>
          scrollHeight <= clientHeight && scrollWidth <= clientWidth)(document.getElementById('meeting')),
        legend: rect(document.getElementById('legend')),
        legendOpen: document.getElementById('legend-fold').open,
      };
    });
    const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

    test('at phone sizes the picture fills the screen beside every button for fingers, nothing off screen', { timeout: 120000 }, async () => {
      await touchScreens();
      // A phone's browser: a touch screen's, at the phone's size (engines.mjs).
      const asPhone = (size) => (page) => page.setViewport(engine.phone(size));
      {
        for (const phone of phones) {
          // A room opened for a duel over the network shows its code and link too.
          for (const variant of ['one player', 'two players', 'a room opened']) {
            const players = variant === 'two players' ? 2 : 1;
            const label = `${phone.width}x${phone.height}, ${variant}`;
            const into = await newContext(touchBrowser);
            const room = variant === 'a room opened';
            const { page, problems } = await openPage(`${room ? 'open&' : ''}clock=${clock}`, asPhone(phone), into);
            if (room) await waitFor(page, () => window.pojedynek.room, null, { timeout: 20000 });
            else await untilPictures(page, 1);
            if (players === 2) await page.tap('#two-players');
            await untilCanvasFollows(page);
            const at = await phoneLayout(page);
            await page.screenshot({ path: join(outDir, `phone-${phone.width}x${phone.height}-${room ? 'room' : players}.png`) });

            // A phone's browser widens its layout to a page that overflows, and shows it smaller.
            assert.ok(at.scrollWidth <= phone.width && at.innerWidth === phone.width && at.innerHeight === phone.height,
              `${label}: the page is ${at.scrollWidth} px wide, laid out in ${at.innerWidth}x${at.innerHeight}`);
            const { picture } = at;
            assert.ok(Math.abs(picture.width / picture.height - 4 / 3) < 0.01,
              `${label}: the picture is ${picture.width}x${picture.height}, not 4:3`);
            const largest = Math.min(at.innerWidth, at.innerHeight * 4 / 3);
            assert.ok(picture.width >= phone.share * largest,
              `${label}: the picture is ${picture.width.toFixed(1)} px wide, less than ${phone.share} of ${largest.toFixed(1)}`);
            const inside = (r) => r.left >= 0 && r.top >= 0 && r.right <= at.innerWidth && r.bottom <= at.innerHeight;
            assert.ok(inside(picture), `${label}: the picture is not wholly on the screen`);
            assert.equal(at.touch.length, players === 1 ? 11 : 15, `${label}: buttons for fingers shown`);
            for (const b of at.touch) {
              assert.ok(inside(b), `${label}: "${b.name}" is not wholly on the screen (${JSON.stringify(b)})`);
              assert.ok(!overlaps(b, picture), `${label}: "${b.name}" covers the picture`);
            }
            assert.ok(!at.legendOpen, `${label}: the legend is open on a touch screen`);
            assert.ok(at.controls.length >= 4, `${label}: the page's buttons are not shown`);
            // In the picture's place, the room's code and link, all of them there.
            assert.equal(at.room.length, room ? 1 : 0, `${label}: the room's code and link`);
            for (const b of at.room)
              assert.ok(b.left >= picture.left && b.right <= picture.right && b.top >= picture.top && b.bottom <= picture.bottom,
                `${label}: the room is not in the picture's place (${JSON.stringify(b)})`);
            if (room) assert.ok(at.meetingFits, `${label}: the connection's screen is larger than the picture`);
            for (const b of [...at.touch, ...at.controls, ...at.room]) {
              assert.ok(b.bottom <= at.legend.top, `${label}: "${b.name}" lies below the legend`);
              assert.ok(b.left >= 0 && b.right <= at.innerWidth, `${label}: "${b.name}" is off the screen's side`);
            }
            // Opened, the legend still fits the screen's width.
            await page.tap('#legend summary');
            assert.ok(await page.evaluate(() => document.getElementById('legend-fold').open), `${label}: the legend does not open`);
            const opened = await phoneLayout(page);
            assert.ok(opened.scrollWidth <= phone.width && opened.innerWidth === phone.width,
              `${label}: with the legend open the page is ${opened.scrollWidth} px wide`);
            assert.deepEqual(problems, [], label);
            await closeContext(into);
          }
        }
        // In full screen the picture keeps its buttons, all on the screen.
        const into = await newContext(touchBrowser);
        const { page, problems } = await openPage(`clock=${clock}`, asPhone({ width: 844, height: 390 }), into);
        await untilPictures(page, 1);
        await page.tap('#two-players');
        await page.tap('#full-screen');
        await waitFor(page, () => document.fullscreenElement?.id === 'stage', null, { timeout: 5000 });
        await untilCanvasFollows(page);
        const at = await phoneLayout(page);
        assert.equal(at.touch.length, 15);
        for (const b of at.touch)
          assert.ok(b.left >= 0 && b.top >= 0 && b.right <= at.innerWidth && b.bottom <= at.innerHeight,
            `full screen: "${b.name}" is not wholly on the screen`);
        assertSharpScaling(await pagePicture(page), 'full screen with the buttons');
        assert.deepEqual(problems, []);
        await closeContext(into);
      }
    });

    // The way out of a duel for fingers: "Do menu" holds F11 and F12 together. Pressed during a
    // duel started by touch, it brings back the options screen as it was left, and the page's
    // recording holds the two keys going down and up as the PC got them: the headless host
    // plays that recording to the same pictures, and without the two keys stays in the duel.
    test('the button "Do menu" holds F11 and F12 together and takes a duel back to the options screen', { timeout: 180000 }, async () => {
      const { page, problems } = await openPage(`clock=${clock}&speed=3`, touchScreen, await touchScreens());
      const hold = async (code, ms) => {
        const where = await centreOf(page, `.touch-keys [data-code="${code}"]`);
        await page.touch('touchStart', 1, where);
        await untilClock(page, (await clockMs(page)) + ms);
        await page.touch('touchEnd', 1);
        await untilClock(page, (await clockMs(page)) + gapMs);
      };
      await untilPictures(page, 1);
      await hold('Escape', skipIntro.upMs - (await clockMs(page)));
      await untilClock(page, 6000);
      for (const [key, ms] of byHand.slice(0, -1)) await hold(key, ms);  // to "Rozpocznij"
      const options = (await pictureHashes(page)).at(-1);
      const beforeDuel = (await pictureHashes(page)).length;
      await hold('Enter', 100);
      await untilClock(page, (await clockMs(page)) + 1500);
      const duel = (await pictureHashes(page)).slice(beforeDuel);
      assert.ok(duel.length > 10 && !duel.includes(options), 'no duel was started');
      await keyLog(page);
      await hold('F11 F12', 300);
      assert.deepEqual(await keyLog(page), [['down', 'F11'], ['down', 'F12'], ['up', 'F11'], ['up', 'F12']]);
      await untilClock(page, (await clockMs(page)) + 1000);
      const got = await pictureHashes(page);
      assert.equal(got.at(-1), options, 'the options screen did not come back');

      const recording = await page.evaluate(() => window.pojedynek.recordingText());
      const endMs = Math.floor(await clockMs(page));
      const lines = recording.split('\n').slice(1, -1);
      const quit = lines.filter((l) => / (F11|F12)$/.test(l)).map((l) => l.split(' ').slice(1).join(' '));
      assert.deepEqual(quit, ['down F11', 'down F12', 'up F11', 'up F12'], recording);
      const want = runReplay({ binary: headlessBinary, dataDir, recording, untilMs: endMs });
      const wrong = firstDifference(got.slice(0, want.length), want.map((f) => f.hash));
      assert.equal(wrong, -1, `picture ${wrong} differs from the headless host's at ${want[wrong]?.ms} ms`);
      assert.equal(want.at(-1).hash, options, 'the headless host did not go back to the options screen');
      const stay = runReplay({ binary: headlessBinary, dataDir, untilMs: endMs,
        recording: recording.split('\n').filter((l) => !/ (F11|F12)$/.test(l)).join('\n') });
      assert.notEqual(stay.at(-1).hash, options, 'the duel ends by itself, without the two keys');
      assert.deepEqual(problems, []);
      await page.close();
    });

    test('without touch the page shows no buttons for fingers', { timeout: 30000 }, async () => {
      const { page, problems } = await openPage(`clock=${clock}`);
      await untilPictures(page, 1);
      for (const box of ['#touch-left', '#touch-right', '#touch-below', '#two-players'])
        assert.ok(await isHidden(page, box), `${box} shown`);
      assert.deepEqual(problems, []);
      await page.close();
    });

    test('the page has its title, icons, manifest and a line without JavaScript, all loading', { timeout: 30000 }, async () => {
      const { page, problems } = await openPage(`clock=${clock}`);
      assert.equal(await page.title(), 'Pojedynek');
      assert.match(await page.content(), /<noscript>[^<]*<p[^>]*>Pojedynek potrzebuje JavaScriptu/);
      const links = await page.evaluate(() => [...document.querySelectorAll('link[rel~="icon"], link[rel="apple-touch-icon"], link[rel="manifest"]')]
        .map((l) => ({ rel: l.rel, href: l.href, sizes: l.getAttribute('sizes') })));
      assert.ok(links.some((l) => l.rel === 'manifest') && links.some((l) => l.rel === 'icon'));
      const manifestHref = links.find((l) => l.rel === 'manifest').href;
      const manifest = await page.evaluate(async (u) => (await fetch(u)).json(), manifestHref);
      assert.equal(manifest.name, 'Pojedynek');
      assert.ok(manifest.icons.length > 0);
      // Every icon is a PNG of its stated size, the game's icon as the asset generator draws it.
      const icons = [...links.filter((l) => l.rel !== 'manifest').map((l) => ({ url: l.href, sizes: l.sizes })),
        ...manifest.icons.map((i) => ({ url: new URL(i.src, manifestHref).href, sizes: i.sizes }))];
      for (const { url, sizes } of icons) {
        const size = await page.evaluate(async (u) => {
          const r = await fetch(u);
          if (!r.ok || r.headers.get('content-type') !== 'image/png') return `${r.status} ${r.headers.get('content-type')}`;
          const b = await createImageBitmap(await r.blob());
          return `${b.width}x${b.height}`;
        }, url);
        if (sizes) assert.equal(size, sizes, url);
        else assert.match(size, /^\d+x\d+$/, url);
      }
      // The engine reads the manifest as an application's without complaint (engines.mjs).
      const read = await engine.readManifest(page);
      assert.deepEqual(read.errors, []);
      assert.equal(read.icons, manifest.icons.length);
      assert.deepEqual(problems, []);
      await page.close();
    });
  });

  // The duel over the network: pages in browsers of their own (as two machines), and the
  // headless runner, meet in rooms of the relay that the page's server carries (WebSocket at
  // /relay, TCP on the same port). Pictures are held together by their frame logs, which the page
  // keeps in a duel as pojedynek-headless --frame-log writes them.
  describe('the duel over the network in the page', { concurrency: false }, () => {
    let browser;  // of the pages that start no duel
    before(async () => {
      browser = await engine.launch();
    });
    after(async () => {
      await browser?.close();
    });
    // A page of its own machine: a browser of its own, in which it is the one tab shown.
    async function openMachine(query) {
      const machine = await engine.launch();
      const into = await newContext(machine);
      const opened = await openPage(query, null, into);
      return { ...opened, into, close: async () => {
        await closeContext(into);
        await machine.close();
      } };
    }
    const frameLog = (page) => page.evaluate(() => window.pojedynek.frameLog.slice());
    const duelEnd = async (page) => (await waitFor(page, () => window.pojedynek.ended !== null &&
      window.pojedynek.duelEnd, null, { timeout: 30000 })).jsonValue();
    const roomOf = async (page) => (await waitFor(page, () => window.pojedynek.room, null,
      { timeout: 20000 })).jsonValue();
    // Holds a key from the game's moment `atMs` for `holdMs` of it.
    async function hold(page, key, atMs, holdMs) {
      await untilClock(page, atMs);
      await press(page, key, holdMs);
    }
    // The pictures two machines showed alike: up to the shorter log, which must reach `leastMs`.
    function assertSameLogs(got, want, leastMs, label) {
      const n = Math.min(got.length, want.length);
      assert.ok(n > 0 && Number(want[n - 1].split(' ')[0]) >= leastMs,
        `${label}: the logs end before ${leastMs} ms (${got.at(-1)}; ${want.at(-1)})`);
      const wrong = firstDifference(got.slice(0, n), want.slice(0, n));
      assert.equal(wrong, -1, `${label}: picture ${wrong} differs: ${got[wrong]} against ${want[wrong]}`);
    }

    // A desktop's page (no touch) at the common sizes: while a room waits, the connection's
    // screen stands in the picture's place with the room's code in big letters, and "Graj przez
    // siec", the code field and "Dolacz" are in view beside it, nothing scrolled; the picture's
    // box stays a 4:3 box of whole multiples.
    test('at desktop sizes a waiting room shows its code large in the picture\'s place, the buttons to play over the network in view', { timeout: 60000 }, async () => {
      const sizes = [{ width: 1280, height: 720 }, { width: 1280, height: 900 }, { width: 1366, height: 768 },
        { width: 1920, height: 1080 }];
      for (const size of sizes) {
        const label = `${size.width}x${size.height}`;
        const into = await newContext(browser);
        const { page, problems } = await openPage(`open&clock=${clock}`, (p) => p.setViewport(size), into);
        const code = await roomOf(page);
        await page.waitForSelector('#meeting', { visible: true, timeout: 5000 });
        await untilCanvasFollows(page);
        await page.screenshot({ path: join(outDir, `desktop-${label}-room.png`) });
        const picture = await inView(page, '#screen-box');
        assert.ok(picture.inside, `${label}: the picture is not wholly in view (${JSON.stringify(picture)})`);
        assertSharpScaling(await pagePicture(page), label);
        for (const control of ['#play-online', '#join-code', '#join-room button']) {
          const at = await inView(page, control);
          assert.ok(at.inside && at.onTop, `${label}: ${control} is not in view (${JSON.stringify(at)})`);
          assert.ok(at.left >= picture.right || at.bottom <= picture.top || at.top >= picture.bottom,
            `${label}: ${control} lies over the picture`);
        }
        // The connection's screen covers the picture's box; the code on it, large and in view,
        // is the room's, and so is the link beside it.
        assert.deepEqual(await inView(page, '#meeting'), { ...picture, onTop: true }, `${label}: the connection's screen`);
        assert.equal(await textOf(page, '#room-code'), code, label);
        const shownCode = await inView(page, '#room-code');
        assert.ok(shownCode.inside && shownCode.onTop, `${label}: the code is not in view`);
        const big = await page.$eval('#room-code', (e) => parseFloat(getComputedStyle(e).fontSize));
        assert.ok(big >= 32 && shownCode.bottom - shownCode.top >= 32, `${label}: the code is ${big} px high`);
        assert.equal(await valueOf(page, '#room-link'), `${origin}/?join=${code}`, label);
        for (const part of ['#room-link', '#copy-link', '#room-waiting']) {
          const at = await inView(page, part);
          assert.ok(at.inside && at.onTop, `${label}: ${part} is not in view`);
        }
        assert.ok(await isHidden(page, '#duel'), `${label}: the duel's state beside the connection's screen`);
        assert.deepEqual(problems, [], label);
        await closeContext(into);
      }
    });

    test('two pages play a duel through the relay; a watcher who comes late catches up and follows; a page\'s recording replays it', { timeout: 180000 }, async () => {
      // The opener's page opens a room with its button, the other player types the code in.
      const left = await openMachine(`clock=${clock}&speed=3`);
      await untilPictures(left.page, 1);
      await left.page.click('#play-online');
      const code = await roomOf(left.page);
      assert.match(code, /^[ACEGHJKLMRSTUWZ]{7}$/);
      assert.equal(await textOf(left.page, '#room-code'), code);
      assert.equal(await valueOf(left.page, '#room-link'), `${origin}/?join=${code}`);
      await left.page.waitForSelector('#room-waiting', { visible: true, timeout: 5000 });
      assert.equal(await textOf(left.page, '#room-waiting'), 'czekam na drugiego gracza...');
      assert.ok(await left.page.evaluate(() => window.pojedynek.stalled), 'the page does not wait for the other player');
      const right = await openMachine('speed=3');
      await right.page.type('#join-code', ` ${code.slice(0, 3).toLowerCase()}-${code.slice(3)} `);
      await Promise.all([right.page.waitForNavigation(), right.page.click('#join-room button')]);
      assert.match(right.page.url(), /[?&]join=/);
      const started = (page) => waitFor(page, () => window.pojedynek.duelLines.some((l) => l.startsWith('Polaczono: ')),
        null, { timeout: 20000 });
      await Promise.all([started(left.page), started(right.page)]);
      assert.match(await textOf(left.page, '#duel-state'), /^Polaczono: grasz LEWYM wojownikiem, opoznienie \d+ ms/);
      assert.ok(await isHidden(left.page, '#duel-stalled'), 'the page still waits for the other player');
      assert.match(await textOf(right.page, '#duel-state'), /^Polaczono: grasz PRAWYM wojownikiem, opoznienie \d+ ms/);
      // The connection's screen gives way to the game's pictures, the duel's state beside them
      // and who is who: which fighter is the player's, who sets the options and what to choose.
      for (const machine of [left, right]) {
        assert.ok(await isHidden(machine.page, '#meeting'), 'the connection\'s screen stays over the picture');
        assert.ok(await isVisible(machine.page, '#duel-state'), 'the duel\'s state is not shown');
        assert.ok(await isVisible(machine.page, '#duel-who'), 'who is who is not shown');
      }
      assert.equal(await textOf(left.page, '#duel-who'), 'Gra przez siec: grasz LEWYM wojownikiem (Gracz 1). ' +
        'Opcje ustawiasz ty: dla obu graczy wybierz "Kontrola: Czlowiek".');
      assert.equal(await textOf(right.page, '#duel-who'), 'Gra przez siec: grasz PRAWYM wojownikiem (Gracz 2). ' +
        'Opcje ustawia drugi gracz: dla ciebie musi wybrac "Kontrola: Czlowiek".');

      // Either seat skips the intro; the left one drives the options screen and starts the
      // duel; both move their fighters.
      await untilPictures(right.page, 1);
      await hold(right.page, 'Escape', 1500, 3500);
      await hold(left.page, 'Enter', 6000, 100);
      await hold(left.page, 'ArrowRight', 7000, 400);
      await hold(right.page, 'ControlRight', 7600, 300);

      // A watcher comes in the middle of the duel: it runs its PC fast up to the present, then
      // follows half a second behind.
      const watcher = await openMachine(`watch=${code}&speed=3`);
      const lag = async () => (await clockMs(left.page)) - (await clockMs(watcher.page));
      const deadline = Date.now() + 20000;
      while ((await clockMs(watcher.page)) < 1000 || (await lag()) > 2000) {
        assert.ok(Date.now() < deadline, `the watcher did not catch up (${await lag()} ms behind)`);
        await sleep(100);
      }
      for (let i = 0; i < 3; i++) {
        const behind = await lag();
        assert.ok(behind >= 100 && behind <= 2000, `the watcher follows ${behind} ms behind`);
        await sleep(200);
      }
      const seen = await clockMs(left.page);
      await hold(right.page, 'ArrowLeft', seen + 200, 300);
      await hold(left.page, 'ControlRight', seen + 800, 300);
      await untilClock(left.page, seen + 1500);

      // The right player closes the page: the left one's game closes in order with the line,
      // and so does the watcher's. Its recording so far, like the left one's, starts at the
      // opener's clock and holds both players' keys.
      const rightRecording = await downloaded(right.page, '#save-replay');
      const rightLog = await frameLog(right.page);
      await right.page.close();
      const leftEnd = await duelEnd(left.page);
      assert.deepEqual(leftEnd, { line: 'Drugi gracz zamknal gre.', failed: true });
      assert.equal(await textOf(left.page, '#duel-state'), leftEnd.line);
      assert.equal(await left.page.evaluate(() => window.pojedynek.ended), 69);
      assert.deepEqual(await duelEnd(watcher.page), { line: 'Prawy gracz wyszedl.', failed: true });
      assert.equal(await watcher.page.evaluate(() => window.pojedynek.ended), 69);

      // Every machine showed the same pictures, and the opener's recording, which holds both
      // players' keys with the agreed start clock, replays them all.
      const leftLog = await frameLog(left.page);
      const lastMs = seen + 1100;
      assertSameLogs(rightLog, leftLog, lastMs, 'the two players');
      assertSameLogs(await frameLog(watcher.page), leftLog, lastMs, 'the watcher');
      const recording = await downloaded(left.page, '#save-replay');
      assert.match(recording, /^clock 12:00:00\.00\n/);
      for (const key of ['D', 'CapsLock', 'Left', 'RightCtrl'])
        assert.match(recording, new RegExp(`\\n[0-9.]+ down ${key}\\n`), `no ${key} in the recording`);
      assert.match(recording, /\n[0-9.]+ close\n$/);
      assert.ok(recording.startsWith(rightRecording), `the right player's recording is not the left one's:\n${rightRecording}`);
      assert.deepEqual(replayFrameLog({ binary: headlessBinary, dataDir, recording }), leftLog,
        'the headless replay of the recording differs from the page');
      for (const machine of [left, right, watcher]) {
        assert.deepEqual(machine.problems, []);
        await machine.close();
      }
    });

    test('a page and pojedynek-headless play a duel through the relay; a stalled machine holds the page, which says so', { timeout: 120000 }, async () => {
      const machine = await openMachine(`open&clock=${clock}&speed=3`);
      const { page, problems } = machine;
      const code = await roomOf(page);
      const dir = mkdtempSync(join(tmpdir(), 'pojedynek-network-'));
      try {
        const script = join(dir, 'keys.txt');
        const log = join(dir, 'frames.txt');
        writeFileSync(script, '1500 down Esc\n5000 up Esc\n7000 down Left\n7400 up Left\n8000 down RightCtrl\n8300 up RightCtrl\n');
        const untilMs = 11000;
        let runner;
        const ran = new Promise((done) => {
          runner = execFile(headlessBinary, ['--data', dataDir, '--join', code, '--relay', `127.0.0.1:${server.address().port}`,
            '--keys', script, '--frame-log', log, '--until', String(untilMs)],
          (error, stdout, stderr) => done({ status: error ? error.code : 0, stderr }));
        });
        await hold(page, 'Enter', 6000, 100);
        await hold(page, 'ArrowRight', 7200, 300);
        // The other machine stops for two seconds: the page's clock waits for it, and after a
        // second the page says so, over the bottom of the picture.
        await untilClock(page, 8500);
        runner.kill('SIGSTOP');
        await page.waitForSelector('#duel-stalled', { visible: true, timeout: 5000 });
        assert.equal(await textOf(page, '#duel-stalled'), 'czekam na drugiego gracza');
        const [said, shown] = await page.evaluate(() => ['#duel-stalled', '#screen'].map((s) => {
          const r = document.querySelector(s).getBoundingClientRect();
          return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
        }));
        assert.ok(said.top >= shown.top && said.bottom <= shown.bottom + 1 && said.left >= shown.left - 1 &&
          said.right <= shown.right + 1, `the stall is said at ${JSON.stringify(said)}, not over the picture ${JSON.stringify(shown)}`);
        const held = await clockMs(page);
        await sleep(500);
        assert.ok((await clockMs(page)) - held < 200, 'the clock ran on without the other machine');
        runner.kill('SIGCONT');
        await page.waitForSelector('#duel-stalled', { hidden: true, timeout: 5000 });
        const { status, stderr } = await ran;
        assert.equal(status, 124, stderr);
        assert.match(stderr, /connected: the right player, input delay \d+ ms/);
        // The runner stopped at its --until, short of the game's end, and said so: the page plays
        // on alone, and says where the other stopped.
        const end = await (await waitFor(page, () => window.pojedynek.duelEnd, null, { timeout: 10000 })).jsonValue();
        assert.equal(end.failed, false);
        assert.equal(end.line, 'Drugi gracz przerwal gre przed jej koncem.');
        const want = readFileSync(log, 'latin1').split('\n').filter((line) => line !== '');
        const got = await frameLog(page);
        assert.ok(got.length >= want.length, 'the page showed fewer pictures than the runner');
        assertSameLogs(got, want, 10000, 'the page and the runner');
        assert.equal(await page.evaluate(() => window.pojedynek.ended), null, 'the page\'s game ended');
        assert.deepEqual(problems, []);
      } finally {
        rmSync(dir, { recursive: true, force: true });
        await machine.close();
      }
    });

    // A player looks at another tab of the browser for ten seconds in the middle of a duel: the
    // hidden page keeps real time (docs/web.md, Hidden pages), so the other machine goes on
    // with its duel as if nothing happened. In real time (speed 1), as players play.
    test('a page whose tab is hidden for 10 s keeps real time: the other side never waits longer than the input delay and half a second', { timeout: 120000 }, async () => {
      const left = await openMachine(`open&clock=${clock}`);
      const code = await roomOf(left.page);
      const right = await openMachine(`join=${code}`);
      const connected = async (page) => (await waitFor(page, () => window.pojedynek.duelLines.find((l) => l.startsWith('Polaczono: ')),
        null, { timeout: 20000 })).jsonValue();
      const [line] = await Promise.all([connected(left.page), connected(right.page)]);
      const delayMs = Number(/opoznienie (\d+) ms/.exec(line)?.[1]);
      assert.ok(delayMs > 0, line);
      await untilPictures(left.page, 1);
      await hold(left.page, 'Escape', 1500, 3500);
      await hold(left.page, 'Enter', 6000, 100);
      await untilClock(left.page, 8000);

      // The left page notes its clock against real time every 10 ms meanwhile.
      await left.page.evaluate(() => {
        window.clockSamples = [];
        setInterval(() => window.clockSamples.push([performance.now(), window.pojedynek.clockMs()]), 10);
      });
      const other = await right.into.newPage();  // a new tab, shown in front of the duel's
      await other.bringToFront();
      const hiddenAt = await left.page.evaluate(() => performance.now());
      const hiddenClock = await clockMs(left.page);
      assert.equal(await right.page.evaluate(() => document.visibilityState), 'hidden', 'the right page is still shown');
      // The left player plays on meanwhile, in its real time (its page's clock may be held): its
      // fighter walks and strikes.
      const untilReal = (t) => waitFor(left.page, (at) => performance.now() >= at, t, { polling: 10, timeout: 20000 });
      let at = hiddenAt + 500;
      for (const [key, holdMs] of [['ArrowLeft', 800], ['ControlRight', 300], ['ArrowRight', 800], ['ControlRight', 300]]) {
        await untilReal(at);
        await left.page.keyboard.down(key);
        await untilReal(at + holdMs);
        await left.page.keyboard.up(key);
        at += holdMs + 1500;
      }
      await untilReal(hiddenAt + 10000);
      const rightHiddenClock = await clockMs(right.page);
      const leftClockThen = await clockMs(left.page);
      assert.equal(await right.page.evaluate(() => document.visibilityState), 'hidden', 'the right page was shown again');
      await other.close();
      await right.page.bringToFront();
      const shownAt = await left.page.evaluate(() => performance.now());
      const samples = (await left.page.evaluate(() => window.clockSamples)).filter(([t]) => t >= hiddenAt && t <= shownAt);
      // The longest the left page's clock stood still, and how far it fell behind real time.
      let longestMs = 0;
      let since = samples[0];
      for (const sample of samples) {
        if (sample[1] !== since[1]) since = sample;
        longestMs = Math.max(longestMs, sample[0] - since[0]);
      }
      const lostMs = (samples.at(-1)[0] - samples[0][0]) - (samples.at(-1)[1] - samples[0][1]);
      const figures = `${engine.name}: the left clock stood still ${longestMs.toFixed(0)} ms at most and lost ` +
        `${lostMs.toFixed(0)} ms in ${((shownAt - hiddenAt) / 1000).toFixed(1)} s; the hidden page's clock ` +
        `${(leftClockThen - rightHiddenClock).toFixed(0)} ms behind the left one's (input delay ${delayMs} ms)`;
      console.log(figures);
      assert.ok(longestMs <= delayMs + 500, figures);
      assert.ok(await isHidden(left.page, '#duel-stalled'), 'the left page says it waits for the other player');

      // Both showed the same pictures through the hidden time (the left fighter's moves in it)
      // and after it.
      const lastMs = (await clockMs(left.page)) + 1000;
      await untilClock(left.page, lastMs);
      await untilClock(right.page, lastMs);
      assertSameLogs(await frameLog(right.page), await frameLog(left.page), hiddenClock + 5000, 'the two players');
      for (const machine of [left, right]) {
        assert.deepEqual(machine.problems, []);
        await machine.close();
      }
    });

    // What cannot become a duel ends the page's program with one line and no game: a code that
    // is none (before anything is asked of the relay), a room that is not there, and a relay that
    // sends garbage or hangs up (a server of the test's own that speaks just enough WebSocket).
    test('a duel that cannot start ends the page with one line: a bad code, no such room, a relay that sends garbage or hangs up', { timeout: 120000 }, async () => {
      const fake = await serve(webDir, 0, '127.0.0.1', { relay: false });
      let answer;
      fake.on('upgrade', (request, socket) => {
        const accept = createHash('sha1').update(`${request.headers['sec-websocket-key']}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`)
          .digest('base64');
        socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
        socket.once('data', () => {  // the page's Open
          if (answer) socket.write(Buffer.concat([Buffer.from([0x82, answer.length]), answer]));
          else socket.destroy();
        });
        socket.on('error', () => {});
      });
      const fakeOrigin = `http://127.0.0.1:${fake.address().port}`;
      try {
        // The page's line in the game's language; the console's in English.
        const failed = 'Gra przez siec sie nie zaczela: ';
        const rows = [
          { query: 'join=ABC', status: 2, line: `${failed}kody pokoi nie maja takich liter; kod to 7 liter sposrod ACEGHJKLMRSTUWZ.`,
            console: /pojedynek: --join: 'ABC' is not a room code/ },
          { query: 'watch=AB0DEF', status: 2, line: new RegExp(`^${failed}`),
            console: /pojedynek: --watch: 'AB0DEF' is not a room code/ },
          { query: 'join=ZZZZZZZ', status: 69, line: `${failed}nie ma pokoju o tym kodzie.`,
            console: /pojedynek: the relay refused: / },
          { query: 'watch=ZZZZZZZ', status: 69, line: `${failed}nie ma pokoju o tym kodzie.`,
            console: /pojedynek: the relay refused: / },
          { query: 'open', at: fakeOrigin, answer: Buffer.from([0xEE, 0, 0]), status: 69,
            line: new RegExp(`^${failed}`), console: /pojedynek: the relay sent a bad frame: / },
          { query: 'open', at: fakeOrigin, answer: null, status: 69,
            line: `${failed}przekaznik zamknal polaczenie.`, console: /pojedynek: the relay closed the connection\n/ },
        ];
        for (const row of rows) {
          answer = row.answer;
          const into = await newContext(browser);
          const { page, problems } = await openPage(row.query, null, into, row.at);
          await waitFor(page, () => window.pojedynek.ended !== null, null, { timeout: 20000 });
          const lines = await page.evaluate(() => window.pojedynek.duelLines);
          const label = `${row.at ? 'the test\'s relay, ' : ''}?${row.query}`;
          if (row.line instanceof RegExp) assert.match(lines.at(-1), row.line, label);
          else assert.equal(lines.at(-1), row.line, label);
          assert.equal(await textOf(page, '#duel-state'), lines.at(-1), label);
          assert.match(await consoleText(page), row.console, label);
          assert.equal(await page.evaluate(() => window.pojedynek.ended), row.status, label);
          assert.equal(await page.evaluate(() => window.pojedynek.frames), 0, `${label}: a game was played`);
          if (row.status === 2) assert.equal(lines.length, 1, `${label}: the relay was asked`);
          // The reason stays in the picture's place, with the way to try again in view: the
          // code field holding the code that failed, focused, or "Graj przez siec" for a room.
          assert.ok(await isVisible(page, '#meeting'), `${label}: no connection's screen`);
          assert.equal(await textOf(page, '#meeting-line'), lines.at(-1), label);
          assert.ok(await isVisible(page, '#meeting-retry'), `${label}: no word of trying again`);
          assert.ok(await isHidden(page, '#room'), `${label}: a room is shown`);
          assert.equal(await textOf(page, '#status'), '', `${label}: the picture says more than the reason`);
          for (const control of ['#play-online', '#join-code', '#join-room button']) {
            const at = await inView(page, control);
            assert.ok(at.inside && at.onTop, `${label}: ${control} is not in view (${JSON.stringify(at)})`);
          }
          const code = row.query.split('=')[1];
          assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.getElementById('join-code').value]),
            code ? ['join-code', code] : ['play-online', ''], `${label}: the retry is not focused`);
          assert.deepEqual(problems, [], label);
          await closeContext(into);
        }
      } finally {
        fake.close();
      }
    });

    // Many relays behind one address (docs/relay.md): the page's site hands its WebSocket
    // upgrades on to HAProxy in front of three relays, as a site's web server would. The
    // opener's /relay goes to any relay; the joiner's /relay/LETTER must reach the relay of the
    // code's first letter, or its Enter finds no room.
    test('two pages play a duel through HAProxy in front of three relays, the joiner routed by the code\'s letter', { timeout: 60000 }, async () => {
      const cluster = await startCluster({ relays: 3 });
      const site = await serve(webDir, 0, '127.0.0.1', { relay: false });
      const paths = [];
      site.on('upgrade', (request, socket, head) => {
        paths.push(request.url);
        const back = createConnection(cluster.port, '127.0.0.1');
        const headers = [];
        for (let i = 0; i < request.rawHeaders.length; i += 2) headers.push(`${request.rawHeaders[i]}: ${request.rawHeaders[i + 1]}\r\n`);
        back.write(`${request.method} ${request.url} HTTP/${request.httpVersion}\r\n${headers.join('')}\r\n`);
        back.write(head);
        socket.pipe(back).pipe(socket);
        for (const [one, other] of [[socket, back], [back, socket]]) {
          one.on('error', () => other.destroy());
          one.on('close', () => other.destroy());
        }
      });
      const at = `http://127.0.0.1:${site.address().port}`;
      const machines = [];
      const openAt = async (query) => {
        const machine = await engine.launch();
        const into = await newContext(machine);
        const opened = { ...(await openPage(query, null, into, at)), close: async () => {
          await closeContext(into);
          await machine.close();
        } };
        machines.push(opened);
        return opened;
      };
      try {
        const left = await openAt(`open&clock=${clock}&speed=3`);
        const code = await roomOf(left.page);
        assert.match(code, /^[ACEGHJKLMRSTUWZ]{7}$/);
        const right = await openAt(`join=${code}&speed=3`);
        const started = (page) => waitFor(page, () => window.pojedynek.duelLines.some((l) => l.startsWith('Polaczono: ')),
          null, { timeout: 20000 });
        await Promise.all([started(left.page), started(right.page)]);
        assert.deepEqual(paths, ['/relay', `/relay/${code[0]}`]);
        assert.equal(cluster.relays.filter((r) => r.letters.includes(code[0])).length, 1, `no one relay holds ${code[0]}`);

        await untilPictures(right.page, 1);
        await hold(right.page, 'Escape', 1500, 3500);
        await hold(left.page, 'Enter', 6000, 100);
        await hold(left.page, 'ArrowRight', 7000, 400);
        await hold(right.page, 'ControlRight', 7600, 300);
        await untilClock(left.page, 9000);
        await untilClock(right.page, 9000);
        assertSameLogs(await frameLog(right.page), await frameLog(left.page), 8500, 'the two players');
        for (const machine of machines) assert.deepEqual(machine.problems, []);
      } finally {
        for (const machine of machines) await machine.close();
        site.close();
        await cluster.stop();
      }
    });
  });
}

// The browser tests in the engine of that id (engines.mjs), for its test file
// (browser.chromium.test.mjs, browser.firefox.test.mjs), which run.sh runs beside the other's.
export function browserTests(id) {
  const engine = engineById(id);
  describe(`in ${engine.name}`, { concurrency: false }, () => testsIn(engine));
}
