#!/usr/bin/env node
// A cluster of relays on this machine, for trying it and for the tests (make relay-cluster
// N=4): Redis, N relays and HAProxy in front of them, every one on 127.0.0.1 and a port the
// system picks, in a folder of its own (the relays' table, HAProxy's configuration and its
// stats socket). docs/relay.md, "Many relays behind one address", says what each part does.
//   relay_cluster.mjs [--relays N] [--no-store] [--lift-limits] [-- RELAY OPTIONS...]
// It says one line for each part and then
//   relay-cluster: listening on 127.0.0.1:PORT (N relays)
// once HAProxy sees every relay up; SIGINT or SIGTERM ends them all. As a module,
// startCluster() does the same and resolves to the cluster (the tests kill, drain and start
// again one relay of it).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createConnection, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { config } from '../dist/haproxy/make-config.mjs';
import { defaults } from '../relay/defaults.mjs';
import { codeLetters } from '../relay/frames.mjs';

const top = join(dirname(fileURLToPath(import.meta.url)), '..');
const relayMain = join(top, 'relay', 'main.mjs');

// A port free a moment ago (for programs that cannot say which port 0 gave them); whoever
// binds it tries again with another if it is taken meanwhile.
function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// The lines a child says on `stream`, each handed to every watcher until one takes it.
function lines(child, stream, name, log) {
  const watchers = new Set();
  let rest = '';
  child[stream].setEncoding('utf8');
  child[stream].on('data', (text) => {
    const all = (rest + text).split('\n');
    rest = all.pop();
    for (const line of all) {
      log(`${name}: ${line}`);
      for (const watcher of watchers) watcher(line);
    }
  });
  return watchers;
}

// Resolves with the first match of `pattern` in what `child` says, rejects when it ends first
// or after `ms`.
function said(child, pattern, what, ms = 20000) {
  return new Promise((done, fail) => {
    const timer = setTimeout(() => finish(new Error(`gave up after ${ms} ms waiting for ${what}`)), ms);
    const onLine = (line) => {
      const m = pattern.exec(line);
      if (m) finish(null, m);
    };
    const onExit = (code, signal) => finish(new Error(`${what}: the program ended first (${signal || `status ${code}`})`));
    function finish(error, m) {
      clearTimeout(timer);
      for (const set of child.lineWatchers) set.delete(onLine);
      child.removeListener('exit', onExit);
      if (error) fail(error);
      else done(m);
    }
    for (const set of child.lineWatchers) set.add(onLine);
    child.once('exit', onExit);
  });
}

function start(program, args, name, log) {
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  child.lineWatchers = [lines(child, 'stdout', name, log), lines(child, 'stderr', name, log)];
  child.exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
  child.on('error', (e) => log(`${name}: ${e.message}`));
  return child;
}

// The letters of N relays: the alphabet dealt out in turn, so that every letter has a relay.
export function dealLetters(count) {
  if (!(count >= 1 && count <= codeLetters.length)) throw new RangeError(`from 1 to ${codeLetters.length} relays, not ${count}`);
  const hands = Array.from({ length: count }, () => '');
  [...codeLetters].forEach((letter, i) => {
    hands[i % count] += letter;
  });
  return hands;
}

// What HAProxy's stats socket says of the Open rotation: { relayN: 'UP' | 'DOWN' | ... }.
export function openStates(socketPath) {
  return new Promise((done, fail) => {
    const socket = createConnection(socketPath);
    let text = '';
    socket.on('data', (d) => {
      text += d;
    });
    socket.on('error', fail);
    socket.on('end', () => {
      const states = {};
      for (const line of text.split('\n')) {
        const f = line.split(',');
        if (f[0] === 'open' && f[1].startsWith('relay')) states[f[1]] = f[17];
      }
      done(states);
    });
    socket.write('show stat\n');
  });
}

export class Cluster {
  // `maxconn`: HAProxy's connections at once, within this process's descriptors (two each).
  constructor({ relays = 3, store = true, liftLimits = false, relayArgs = [], log = () => {}, maxconn = 8000 } = {}) {
    this.maxconn = maxconn;
    this.count = relays;
    this.useStore = store;
    this.liftLimits = liftLimits;
    this.extraArgs = relayArgs;
    this.log = log;
    this.folder = mkdtempSync(join(tmpdir(), 'pojedynek-cluster.'));
    this.relays = [];  // { letters, port, child, name }
    this.children = new Set();
    this.redis = null;
    this.haproxy = null;
    this.port = 0;
    this.stats = join(this.folder, 'haproxy.sock');
  }

  own(child) {
    this.children.add(child);
    child.once('exit', () => this.children.delete(child));
    return child;
  }

  async start() {
    try {
      if (this.useStore) await this.startRedis();
      const lifted = this.liftLimits ? ['--max-rooms', '1000000', '--max-connections', '1000000'] : [];
      this.relayArgs = ['--trust-proxy', '127.0.0.1', ...(this.redis ? ['--store', this.redis.url] : []), ...lifted,
        ...this.extraArgs];
      const hands = dealLetters(this.count);
      this.relays = hands.map((letters, i) => ({ letters, port: 0, child: null, name: `relay${i}` }));
      await Promise.all(this.relays.map((relay) => this.startRelay(relay)));
      writeFileSync(join(this.folder, 'relays'), this.relays.map((r) => `${r.letters} 127.0.0.1:${r.port}\n`).join(''));
      await this.startHaproxy();
      await this.allUp();
    } catch (e) {
      await this.stop();
      throw e;
    }
    return this;
  }

  async startRedis() {
    for (let tries = 0; ; ++tries) {
      const port = await freePort();
      const child = this.own(start('redis-server', ['--port', String(port), '--bind', '127.0.0.1', '--save', '',
        '--appendonly', 'no', '--dir', this.folder], 'redis', this.log));
      try {
        await said(child, /Ready to accept connections/, 'redis-server ready');
        this.redis = { child, port, url: `redis://127.0.0.1:${port}` };
        return;
      } catch (e) {
        child.kill('SIGKILL');
        if (tries >= 4) throw e;  // the port was taken meanwhile: another
      }
    }
  }

  // Starts `relay` (again, after it ended: on its own port, for HAProxy's table); resolves
  // once it listens.
  async startRelay(relay, extra = []) {
    const listen = `127.0.0.1:${relay.port}`;
    const child = this.own(start(process.execPath, [relayMain, '--listen', listen, '--letters', relay.letters,
      ...this.relayArgs, ...extra], relay.name, this.log));
    relay.child = child;
    const m = await said(child, /listening on 127\.0\.0\.1:(\d+)/, `${relay.name} listening`);
    relay.port = Number(m[1]);
    return relay;
  }

  async startHaproxy() {
    const table = this.relays.map((r) => ({ letters: r.letters, host: '127.0.0.1', port: r.port }));
    for (let tries = 0; ; ++tries) {
      const port = await freePort();
      const lifted = this.liftLimits ? { ...defaults, maxConnectionsPerAddress: 1000000, newConnectionsPerSecond: 1000000 } : defaults;
      const file = join(this.folder, 'haproxy.cfg');
      writeFileSync(file, config(table, { host: '127.0.0.1', port }, { stats: this.stats, limits: lifted, maxconn: this.maxconn }));
      // One process in the foreground (its threads are one per processor), whose pid is HAProxy's.
      const child = this.own(start('haproxy', ['-db', '-f', file], 'haproxy', this.log));
      // HAProxy says nothing when it has started: its stats socket answering says so; a port
      // taken meanwhile ends it with a line of its own.
      const ended = said(child, /cannot bind|Starting proxy .*: cannot/, 'haproxy failing', 10000).then(() => 'taken', () => 'gone');
      const ready = within(10000, async () => {
        try {
          await openStates(this.stats);
          return true;
        } catch {
          return false;
        }
      }).then(() => 'ready', () => 'late');
      const outcome = await Promise.race([ready, ended, child.exited.then(() => 'exited')]);
      if (outcome === 'ready') {
        this.haproxy = child;
        this.port = port;
        return;
      }
      child.kill('SIGKILL');
      await child.exited;
      if (tries >= 4) throw new Error(`haproxy did not start (${outcome})`);
    }
  }

  // Until HAProxy's Open rotation holds `want` relays (all by default): those UP, also one
  // going down ("UP 1/2": a check has failed, it still takes Opens); not those DOWN, also one
  // coming back ("DOWN 1/2").
  async allUp(want = this.relays.length, ms = 20000) {
    await within(ms, async () => Object.values(await openStates(this.stats)).filter((s) => s.startsWith('UP')).length === want);
  }

  async stop() {
    const all = [...this.children];
    for (const child of all) child.kill('SIGTERM');
    const killer = setTimeout(() => all.forEach((c) => c.kill('SIGKILL')), 5000);
    await Promise.all(all.map((c) => c.exited));
    clearTimeout(killer);
    rmSync(this.folder, { recursive: true, force: true });
  }
}

// Until `ready()` resolves true, tried every 20 ms; rejects after `ms`.
export async function within(ms, ready) {
  const until = Date.now() + ms;
  for (;;) {
    if (await ready()) return;
    if (Date.now() > until) throw new Error(`gave up after ${ms} ms`);
    await new Promise((done) => setTimeout(done, 20));
  }
}

export const startCluster = (options) => new Cluster(options).start();

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const args = process.argv.slice(2);
  const options = { log: (line) => process.stderr.write(`${line}\n`) };
  const dash = args.indexOf('--');
  if (dash >= 0) options.relayArgs = args.splice(dash).slice(1);
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--relays' && /^[0-9]+$/.test(args[i + 1] || '')) options.relays = Number(args[++i]);
    else if (args[i] === '--no-store') options.store = false;
    else if (args[i] === '--lift-limits') options.liftLimits = true;
    else {
      process.stderr.write(`relay_cluster.mjs: unknown argument ${JSON.stringify(args[i])}\n` +
        'usage: relay_cluster.mjs [--relays N] [--no-store] [--lift-limits] [-- RELAY OPTIONS...]\n');
      process.exit(2);
    }
  }
  let cluster;
  try {
    cluster = await startCluster(options);
  } catch (e) {
    process.stderr.write(`relay_cluster.mjs: ${e.message}\n`);
    process.exit(1);
  }
  for (const r of cluster.relays) {
    process.stdout.write(`relay-cluster: relay ${r.letters} on 127.0.0.1:${r.port} (pid ${r.child.pid})\n`);
  }
  if (cluster.redis) process.stdout.write(`relay-cluster: redis on 127.0.0.1:${cluster.redis.port} (pid ${cluster.redis.child.pid})\n`);
  process.stdout.write(`relay-cluster: haproxy pid ${cluster.haproxy.pid}, stats socket ${cluster.stats}\n`);
  process.stdout.write(`relay-cluster: listening on 127.0.0.1:${cluster.port} (${cluster.relays.length} relays)\n`);
  let stopping = false;
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.on(signal, () => {
      if (stopping) return;
      stopping = true;
      cluster.stop().then(() => process.exit(0));
    });
  }
}
