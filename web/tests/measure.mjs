// Measures the web version during a duel of two computer opponents in real time: the
// processor time of the browser's processes (from /proc: the browser and every process below
// it) and the game's pictures a second, then the browser's frames a second
// (requestAnimationFrame) for a few seconds. Not a test: it prints figures.
//   node web/tests/measure.mjs [SECONDS] [chromium|firefox]
// (after web/build.sh; same environment as run.sh; Chromium unless named).
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { serve } from '../serve.mjs';
import { engineById } from './engines.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const webDir = resolve(process.env.POJEDYNEK_WEB_DIR || join(here, '..', '..', 'build-web', 'site'));
const seconds = Number(process.argv[2] || 20);
const engine = engineById(process.argv[3] || 'chromium');
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// The browser's process and every process below it, with its kind and CPU ticks.
function browserProcesses(rootPid) {
  const all = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // Chromium rewrites its children's command lines into one string with spaces.
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
      all.set(pid, { ppid: fields[1], ticks: Number(fields[11]) + Number(fields[12]), cmdline });
    } catch {
      // gone meanwhile
    }
  }
  const result = new Map();
  const visit = (pid) => {
    const p = all.get(pid);
    if (!p) return;
    // Chromium names a child's kind with --type=, Firefox with its last argument (tab, gpu, ...).
    const type = p.cmdline.find((a) => a.startsWith('--type='))?.slice(7) ||
      (pid === rootPid ? 'browser' : p.cmdline.filter(Boolean).at(-1));
    result.set(pid, { type, ticks: p.ticks });
    for (const [child, c] of all) if (c.ppid === pid) visit(child);
  };
  visit(rootPid);
  return result;
}

const server = await serve(webDir, 0);
const browser = await engine.launch();
const rootPid = String(browser.process().pid);
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const clockMs = () => page.evaluate(() => window.pojedynek.clockMs());
  const untilClock = (ms) => page.waitForFunction((t) => window.pojedynek.clockMs() >= t, { polling: 5, timeout: 60000 }, ms);
  const press = async (key, holdMs = 80) => {
    const t = await clockMs();
    await page.keyboard.down(key);
    await untilClock(t + holdMs);
    await page.keyboard.up(key);
    await untilClock(t + holdMs + 150);
  };
  // Skip the intro, make player 2 a computer opponent, start the duel.
  await page.waitForFunction(() => window.pojedynek.frames > 0);
  await page.keyboard.down('Escape');
  await untilClock(5000);
  await page.keyboard.up('Escape');
  for (const key of ['ArrowRight', 'ArrowUp', 'ArrowUp', 'ArrowUp', 'Enter', ...Array(7).fill('ArrowDown'),
    'ArrowLeft', 'Enter'])
    await press(key);
  await sleep(1000);

  // The processor time first, with nothing of the measurement's own running in the page (a
  // counter of animation frames would make the browser draw 60 frames a second by itself).
  const before = browserProcesses(rootPid);
  const pictures0 = await page.evaluate(() => window.pojedynek.frames);
  const start = performance.now();
  await sleep(seconds * 1000);
  const pictures = (await page.evaluate(() => window.pojedynek.frames)) - pictures0;
  const elapsed = (performance.now() - start) / 1000;
  const afterwards = browserProcesses(rootPid);

  // Then, for a few seconds, how many frames the browser can still make while the game runs.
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

  const byType = {};
  for (const [pid, p] of afterwards) {
    const used = (p.ticks - (before.get(pid)?.ticks ?? 0)) / ticksPerSecond;
    byType[p.type] = (byType[p.type] || 0) + used;
  }
  console.log(`${engine.name}: duel of two computer opponents, ${elapsed.toFixed(1)} s of real time`);
  console.log(`browser frames a second (requestAnimationFrame, ${rafSeconds} s after): ${raf.toFixed(1)}`);
  console.log(`game pictures a second (new pictures drawn to the canvas): ${(pictures / elapsed).toFixed(1)}`);
  let total = 0;
  for (const [type, used] of Object.entries(byType)) {
    total += used;
    console.log(`CPU ${type.padEnd(10)} ${(100 * used / elapsed).toFixed(1)} % of one core`);
  }
  console.log(`CPU all       ${(100 * total / elapsed).toFixed(1)} % of one core`);
} finally {
  await browser.close();
  server.close();
}
