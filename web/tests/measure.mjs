// Measures what the web version costs the machine in real time, in the intro or in a duel of
// two computer opponents: the processor time of the browser's processes (from /proc: the
// browser and every process below it, summed, by kind and by thread), the game's pictures and the
// program's sleeps (each a wake of the page) a second, and then for a few seconds the
// browser's frames a second (requestAnimationFrame). Not a test: it prints figures, and
// leaves the last picture of each run in web/tests/out/ENGINE/ for a look at what was
// measured, with the run's recording (pojedynek-headless --keys plays it again).
//   node web/tests/measure.mjs [SECONDS] [chromium|firefox] [intro|duel|blank|canvas:RATE] [RUNS]
// ("blank": an empty page in the same browser and driver, the floor under the game's figures;
// "canvas:RATE": an empty page whose one canvas, of the size and kind of the game's, changes
// RATE times a second: what the browser spends to show that many pictures, without the game)
// (after web/build.sh; same environment as run.sh; defaults: 20 s, Chromium, the duel, one
// run). Each run starts a fresh browser; with several runs the summary gives the least, the
// median and the most of each figure. The machine's load average is printed with each run:
// figures taken on a busy machine are worth little. A fresh browser first stands 25 s on an
// empty page, so that its own start-up work is not counted.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import pngjs from 'pngjs';
import { serve } from '../serve.mjs';
import { engineById } from './engines.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const webDir = resolve(process.env.POJEDYNEK_WEB_DIR || join(here, '..', '..', 'build-web', 'site'));
const usage = 'usage: node web/tests/measure.mjs [SECONDS] [chromium|firefox] [intro|duel|blank|canvas:RATE] [RUNS]';
const [secondsArg = '20', engineArg = 'chromium', sceneArg = 'duel', runsArg = '1'] = process.argv.slice(2);
const seconds = Number(secondsArg);
const runs = Number(runsArg);
const [scene, rateArg] = sceneArg.split(':');
const canvasRate = Number(rateArg);
if (!(seconds > 0) || !Number.isInteger(runs) || runs < 1 || !['intro', 'duel', 'blank', 'canvas'].includes(scene) ||
    (scene === 'canvas') !== (rateArg !== undefined) || (scene === 'canvas' && !(canvasRate > 0 && canvasRate <= 100))) {
  console.error(usage);
  process.exit(2);
}
let engine;
try {
  engine = engineById(engineArg);
} catch (e) {
  console.error(`measure.mjs: ${e.message}\n${usage}`);
  process.exit(2);
}
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
// A fixed clock: the same random numbers, so the same duel, in every run.
const clock = '12:00:00.00';
// The intro's pictures come for about 25 s of the game's time: it is measured from its first
// second on (20 s fit), the duel from a second after it started.
const introLeadMs = 1000;
// How long a fresh browser stands on an empty page before the page is opened.
const settleMs = 25000;

// CPU ticks (user and system) of a /proc stat line, and its parent's pid.
function statFields(stat) {
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return { ppid: fields[1], ticks: Number(fields[11]) + Number(fields[12]) };
}

// The browser's process and every process below it, with its kind, CPU ticks and those of
// each of its threads by name (numbers taken out: "ThreadPoolForeg", "DOM Worker").
function browserProcesses(rootPid) {
  const all = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      // Chromium rewrites its children's command lines into one string with spaces.
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
      all.set(pid, { ...statFields(readFileSync(`/proc/${pid}/stat`, 'utf8')), cmdline });
    } catch {
      // gone meanwhile
    }
  }
  const threadsOf = (pid) => {
    const threads = new Map();
    try {
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        try {
          const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
          const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/[\d#]+/g, '').trim();
          threads.set(`${tid} ${name}`, statFields(stat).ticks);
        } catch {
          // gone meanwhile
        }
      }
    } catch {
      // gone meanwhile
    }
    return threads;
  };
  const result = new Map();
  const visit = (pid) => {
    const p = all.get(pid);
    if (!p) return;
    // Chromium names a child's kind with --type=, Firefox with its last argument (tab, gpu,
    // socket, rdd, utility ...).
    const type = p.cmdline.find((a) => a.startsWith('--type='))?.slice(7) ||
      (pid === rootPid ? 'browser' : p.cmdline.filter(Boolean).at(-1));
    result.set(pid, { type, ticks: p.ticks, threads: threadsOf(pid) });
    for (const [child, c] of all) if (c.ppid === pid) visit(child);
  };
  visit(rootPid);
  return result;
}

// The options screen's keys that make both players computer opponents with 19 lives each (a
// duel that lasts beyond the measurement) and start the duel: [key, how long it is held in the
// game's time]. The cursor starts on "Rozpocznij"; player 1 is a computer opponent already.
const setUp = [
  ['ArrowUp', 80], ['ArrowUp', 80], ['ArrowUp', 80], ['ArrowUp', 80], ['ArrowUp', 80],  // player 1, lives
  ['PageUp', 3500],
  ['ArrowRight', 80], ['PageUp', 3500],            // player 2, lives
  ['ArrowUp', 80], ['ArrowUp', 80], ['Enter', 80],  // control: computer
  ...Array(7).fill(['ArrowDown', 80]), ['ArrowLeft', 80],  // to "Rozpocznij"
  ['Enter', 80],                                    // start the duel
];

async function oneRun(server) {
  const browser = await engine.launch();
  const rootPid = String(browser.process().pid);
  try {
    const page = await browser.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    // The browser's own work after its start (Firefox's idle tasks run for about its first
    // half minute, 1 % of a core and more) is over before anything is measured: the page is
    // opened only after the browser has stood on an empty page for a while.
    await page.goto('about:blank');
    await sleep(settleMs);
    if (scene === 'blank' || scene === 'canvas') {
      await page.evaluate((rate) => {
        window.Module = { pojedynekSleep() {} };
        window.pojedynek = { frames: 1, clockMs: () => 0, pictureData: () => new ImageData(320, 200),
          recordingText: () => '' };
        if (!rate) return;
        // As the page draws: a quarter of a 320x200 picture changes and is enlarged onto a
        // canvas of three times its size, shown at 800x600.
        const picture = document.createElement('canvas');
        picture.width = 320;
        picture.height = 200;
        const pictureContext = picture.getContext('2d', { alpha: false });
        const screen = document.createElement('canvas');
        screen.width = 960;
        screen.height = 600;
        screen.style.width = '800px';
        screen.style.height = '600px';
        document.body.append(screen);
        const screenContext = screen.getContext('2d', { alpha: false, desynchronized: true });
        screenContext.imageSmoothingEnabled = false;
        const change = () => {
          pictureContext.fillStyle = window.pojedynek.frames % 2 ? '#a33' : '#33a';
          pictureContext.fillRect(0, 0, 160, 100);
          screenContext.drawImage(picture, 0, 0, 160, 100, 0, 0, 480, 300);
          ++window.pojedynek.frames;
          setTimeout(change, 1000 / rate);
        };
        change();
      }, scene === 'canvas' ? canvasRate : 0);
    } else {
      await page.goto(`http://127.0.0.1:${server.address().port}/?clock=${clock}`);
    }
    const clockMs = () => page.evaluate(() => window.pojedynek.clockMs());
    const untilClock = (ms) => page.waitForFunction((t) => window.pojedynek.clockMs() >= t,
      { polling: 5, timeout: 60000 }, ms);
    const press = async (key, holdMs) => {
      const t = await clockMs();
      await page.keyboard.down(key);
      await untilClock(t + holdMs);
      await page.keyboard.up(key);
      await untilClock(t + holdMs + 150);
    };
    await page.waitForFunction(() => window.pojedynek.frames > 0, { polling: 20, timeout: 60000 });
    if (scene === 'duel') {
      // Skip the intro (a key held from the start until the options screen is up, as the
      // browser tests do), then set up the duel.
      await page.keyboard.down('Escape');
      await untilClock(5000);
      await page.keyboard.up('Escape');
      await untilClock(6000);
      for (const [key, hold] of setUp) await press(key, hold);
      await sleep(1000);
    } else if (scene === 'intro') {
      await untilClock(introLeadMs);
    }

    // The processor time first, with nothing of the measurement's own running in the page (a
    // counter of animation frames would make the browser draw 60 frames a second by itself).
    // The program's sleeps are counted: each is a wake of the page (a timer of its worker, a
    // message, the program's stack unwound and wound up again).
    await page.evaluate(() => {
      const sleep = window.Module.pojedynekSleep;
      window.measuredSleeps = 0;
      window.Module.pojedynekSleep = (...args) => {
        ++window.measuredSleeps;
        return sleep(...args);
      };
    });
    const load = loadavg()[0];
    const before = browserProcesses(rootPid);
    const pictures0 = await page.evaluate(() => window.pojedynek.frames);
    const clock0 = await clockMs();
    const start = performance.now();
    await sleep(seconds * 1000);
    const afterwards = browserProcesses(rootPid);
    const elapsed = (performance.now() - start) / 1000;
    const pictures = (await page.evaluate(() => window.pojedynek.frames)) - pictures0;
    const sleeps = await page.evaluate(() => window.measuredSleeps);
    const gameSeconds = ((await clockMs()) - clock0) / 1000;

    // Then, for a few seconds, how many frames the browser makes while the game runs.
    const rafSeconds = Math.min(5, seconds);
    const raf = await page.evaluate((ms) => new Promise((done) => {
      let count = 0;
      const t0 = performance.now();
      const tick = (t) => {
        if (t - t0 >= ms) return done(count / ((t - t0) / 1000));
        ++count;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    }), rafSeconds * 1000);

    // The last picture, for a look at what was measured.
    const rgba = await page.evaluate(() => Array.from(window.pojedynek.pictureData().data));
    const png = new pngjs.PNG({ width: 320, height: 200 });
    png.data = Buffer.from(rgba);
    const outDir = join(here, 'out', engine.id);
    mkdirSync(outDir, { recursive: true });
    writeFileSync(join(outDir, `measure-${scene}.png`), pngjs.PNG.sync.write(png));
    writeFileSync(join(outDir, `measure-${scene}.txt`), await page.evaluate(() => window.pojedynek.recordingText()));

    const byKind = {};
    const byThread = {};  // "kind: thread name"
    const share = (ticks) => (100 * ticks) / ticksPerSecond / elapsed;
    for (const [pid, p] of afterwards) {
      byKind[p.type] = (byKind[p.type] || 0) + share(p.ticks - (before.get(pid)?.ticks ?? 0));
      for (const [thread, ticks] of p.threads) {
        const name = `${p.type}: ${thread.slice(thread.indexOf(' ') + 1)}`;
        byThread[name] = (byThread[name] || 0) + share(ticks - (before.get(pid)?.threads.get(thread) ?? 0));
      }
    }
    const total = Object.values(byKind).reduce((a, b) => a + b, 0);
    return { elapsed, gameSeconds, pictures: pictures / elapsed, sleeps: sleeps / elapsed, raf, byKind, byThread, total, load, loadAfter: loadavg()[0],
      picture: createHash('sha256').update(Buffer.from(rgba)).digest('hex').slice(0, 12), problems };
  } finally {
    await browser.close();
  }
}

const fixed = (x) => x.toFixed(1);
function spread(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return `${fixed(sorted[0])} / ${fixed(sorted[Math.floor((sorted.length - 1) / 2)])} / ${fixed(sorted.at(-1))}`;
}

const server = await serve(webDir, 0);
const results = [];
try {
  const what = { duel: 'a duel of two computer opponents', intro: 'the intro', blank: 'an empty page',
    canvas: `an empty page with a canvas changed ${canvasRate} times a second` }[scene];
  console.log(`${engine.name}, ${what}, ` +
    `${seconds} s of real time, ${runs} run(s)`);
  for (let i = 0; i < runs; i++) {
    const r = await oneRun(server);
    results.push(r);
    const kinds = Object.entries(r.byKind).sort((a, b) => b[1] - a[1])
      .map(([kind, used]) => `${kind} ${fixed(used)}`).join(', ');
    console.log(`run ${i + 1}: CPU ${fixed(r.total)} % of one core (${kinds}); ` +
      `pictures/s ${fixed(r.pictures)}, sleeps/s ${fixed(r.sleeps)}, frames/s ${fixed(r.raf)}; game clock ${fixed(r.gameSeconds)} s ` +
      `in ${fixed(r.elapsed)} s; load average ${r.load.toFixed(2)} -> ${r.loadAfter.toFixed(2)}; ` +
      `last picture ${r.picture}${r.problems.length ? `; page errors: ${r.problems.join(' | ')}` : ''}`);
    const threads = Object.entries(r.byThread).filter(([, used]) => used >= 0.05).sort((a, b) => b[1] - a[1])
      .map(([thread, used]) => `${thread} ${fixed(used)}`).join(', ');
    console.log(`  threads: ${threads}`);
  }
  if (runs > 1) {
    console.log('least / median / most:');
    console.log(`  CPU all ${spread(results.map((r) => r.total))} % of one core`);
    const kinds = new Set(results.flatMap((r) => Object.keys(r.byKind)));
    for (const kind of kinds) console.log(`  CPU ${kind} ${spread(results.map((r) => r.byKind[kind] ?? 0))}`);
    console.log(`  pictures/s ${spread(results.map((r) => r.pictures))}`);
    console.log(`  sleeps/s ${spread(results.map((r) => r.sleeps))}`);
    console.log(`  frames/s ${spread(results.map((r) => r.raf))}`);
    console.log(`  load average ${spread(results.map((r) => r.load))}`);
  }
} finally {
  server.close();
}
