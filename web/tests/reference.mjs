// The headless host as the reference of the page: the same key presses as a key script, its
// captured pictures decoded, and the hash by which the page's pictures are compared with them.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import pngjs from 'pngjs';

const { PNG } = pngjs;

// Browser key codes and the key script's names of the same keys.
export const scriptName = {
  Escape: 'Esc',
  Enter: 'Enter',
  ArrowUp: 'Up',
  ArrowDown: 'Down',
  ArrowLeft: 'Left',
  ArrowRight: 'Right',
  PageUp: 'PageUp',
  PageDown: 'PageDown',
  ControlRight: 'RightCtrl',
  CapsLock: 'CapsLock',
};

// Two 32-bit hashes of a picture's RGBA bytes (FNV-1a and a multiplicative one), as one text.
// The page runs this same function on every picture it shows.
export function pictureHash(bytes) {
  let a = 0x811c9dc5;
  let b = 0;
  for (let i = 0; i < bytes.length; i++) {
    a = Math.imul(a ^ bytes[i], 16777619);
    b = (Math.imul(b, 31) + bytes[i]) | 0;
  }
  return (a >>> 0).toString(16).padStart(8, '0') + (b >>> 0).toString(16).padStart(8, '0');
}

// A key script from presses: [{ key, atMs, upMs }] in the order of their presses.
export function keyScript(presses) {
  const lines = [];
  for (const p of presses) {
    lines.push({ ms: p.atMs, line: `${p.atMs} down ${scriptName[p.key]}` });
    lines.push({ ms: p.upMs, line: `${p.upMs} up ${scriptName[p.key]}` });
  }
  lines.sort((x, y) => x.ms - y.ms);
  return lines.map((l) => l.line).join('\n') + '\n';
}

// Runs pojedynek-headless with the key script until `untilMs`. Returns its console output and
// either every picture it showed, in order, or the pictures at `captureAtMs`: `frames` of
// graphics mode (320x200), `texts` of the text screen (720x400).
export function runHeadless({ binary, dataDir, clock, script, untilMs, captureAtMs }) {
  const dir = mkdtempSync(join(tmpdir(), 'pojedynek-reference-'));
  try {
    const scriptFile = join(dir, 'keys.txt');
    writeFileSync(scriptFile, script);
    const pictures = join(dir, 'pictures');
    mkdirSync(pictures);
    const args = ['--data', dataDir, '--clock', clock, '--keys', scriptFile, '--capture', pictures,
      '--until', String(untilMs)];
    if (captureAtMs) args.push('--capture-at', captureAtMs.join(','));
    let stdout;
    try {
      stdout = execFileSync(binary, args, { encoding: 'latin1', stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (e) {
      if (e.status !== 124) throw e;  // 124: stopped at --until, as asked
      stdout = e.stdout;
    }
    const read = (prefix) => readdirSync(pictures).filter((f) => new RegExp(`^${prefix}\\d+\\.png$`).test(f))
      .sort().map((f) => {
        const png = PNG.sync.read(readFileSync(join(pictures, f)));
        return { ms: Number(f.slice(prefix.length, -4)), rgba: png.data, hash: pictureHash(png.data) };
      });
    return { stdout, frames: read('t'), texts: read('text') };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The pixels of a rectangle of a 320-wide RGBA picture, as one text, to tell whether it changed.
export function region(rgba, x0, y0, width, height) {
  const parts = [];
  for (let y = y0; y < y0 + height; y++)
    parts.push(Buffer.from(rgba.subarray((y * 320 + x0) * 4, (y * 320 + x0 + width) * 4)).toString('hex'));
  return parts.join('');
}

// Runs pojedynek-headless on a recording alone (its clock line sets the start), in the data
// folder as a player would, until `untilMs`; every picture of graphics mode, in order (its
// time, its RGBA bytes and their hash).
export function runReplay({ binary, dataDir, recording, untilMs }) {
  const dir = mkdtempSync(join(tmpdir(), 'pojedynek-replay-'));
  try {
    const file = join(dir, 'replay.txt');
    writeFileSync(file, recording, 'latin1');
    const pictures = join(dir, 'pictures');
    mkdirSync(pictures);
    try {
      execFileSync(binary, ['--keys', file, '--capture', pictures, '--until', String(untilMs)],
        { cwd: dataDir, stdio: ['ignore', 'ignore', 'pipe'] });
    } catch (e) {
      if (e.status !== 124) throw e;
    }
    return readdirSync(pictures).filter((f) => /^t\d+\.png$/.test(f)).sort().map((f) => {
      const png = PNG.sync.read(readFileSync(join(pictures, f)));
      return { ms: Number(f.slice(1, -4)), rgba: png.data, hash: pictureHash(png.data) };
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Runs pojedynek-headless on a recording alone, as runReplay does, and returns its frame log:
// a line "MS SCREEN DAC" for each picture of graphics mode (the page keeps the same log of a
// duel over the network).
export function replayFrameLog({ binary, dataDir, recording, untilMs }) {
  const dir = mkdtempSync(join(tmpdir(), 'pojedynek-replay-'));
  try {
    const file = join(dir, 'replay.txt');
    writeFileSync(file, recording, 'latin1');
    const log = join(dir, 'frames.txt');
    const args = ['--keys', file, '--frame-log', log];
    if (untilMs !== undefined) args.push('--until', String(untilMs));
    try {
      execFileSync(binary, args, { cwd: dataDir, stdio: ['ignore', 'ignore', 'pipe'] });
    } catch (e) {
      if (e.status !== 124) throw e;
    }
    return readFileSync(log, 'latin1').split('\n').filter((line) => line !== '');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
