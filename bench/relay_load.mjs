// How many rooms one relay process (relay/relay.mjs) holds at a duel's traffic: a measurement,
// not a test.
//   node bench/relay_load.mjs [--steps 250,500,...] [--seconds S] [--generators G]
//                             [--late-ms MS] [--ws-share F] [--watchers N] [--idle]
//                             [--cluster N]
//
// The relay runs in a child process of its own (its per-address limits lifted, since every
// room comes from 127.0.0.1), the load in G other children (default: the processors but two,
// at most 12), so that the generator is not what is measured. Each room is two seats over TCP
// (a share F of the right seats over WebSocket, as the page joins; N watchers a room if asked),
// opened with Open and Enter, started with Hello and Start, and then each seat sends what a
// duel sends: a Horizon (3+8 bytes) every 20 ms, a Check (3+20 bytes) every 110 ms and an
// Input (3+11 bytes) about once a second (0.5 to 1.5 s apart).
//
// Each frame carries the moment it was written (the generator's clock, in the frame's moment
// field: the relay does not read it); the other seat, in the same generator, takes it when it
// comes. A frame is late when it comes more than --late-ms (50) after it was written, or not
// within a second after the window: the duel's input delay is about 60 ms, so a frame later than
// 50 ms on a relay that is near its players is one the lockstep would have to wait for.
//
// --idle opens the rooms and sends nothing more: the memory of rooms that wait.
//
// --cluster N measures N relays behind HAProxy with Redis (scripts/relay_cluster.mjs) instead
// of one relay alone: the relays' processor time together and the busiest one's, and HAProxy's
// own processor time and memory. Each room's seats come from an address of their own.
//
// For each number of rooms in --steps (rising): the rooms are opened, the load settles for 2 s,
// then --seconds (10) are measured: frames written and come, the share late, the latencies
// (median, 99th percentile, most), the relay's processor time and its memory (VmRSS, and the
// heap after a collection), and the generators' own event-loop delay (to show they keep up).
// The capacity is the most rooms with under 1% late; the ladder goes on to twice that, and
// reports what happens there.
import { fork } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { cpus } from 'node:os';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

const self = fileURLToPath(import.meta.url);
const relayModule = new URL('../relay/relay.mjs', import.meta.url).href;
const framesModule = new URL('../relay/frame_builders.mjs', import.meta.url).href;

// ---- The relay's child: listens on a free port, answers for its memory.

async function relayChild() {
  const { listen } = await import(relayModule);
  const lifted = 1e9;
  const { relay, server } = await listen({
    port: 0, maxRooms: lifted, maxConnections: lifted, maxConnectionsPerAddress: lifted, maxAddresses: lifted,
    maxPending: 100000, maxPendingPerAddress: 100000, networkShare: 1, roomBurst: lifted, firstFrameMs: 120000,
  });
  process.on('message', (m) => {
    if (m.what === 'exit') process.exit(0);
    if (m.what === 'memory') {
      if (global.gc) global.gc();
      const usage = process.memoryUsage();
      process.send({ what: 'memory', heapUsed: usage.heapUsed, external: usage.external, stats: relay.stats() });
    }
  });
  process.send({ what: 'port', port: server.address().port });
}

// ---- A generator's child: opens rooms and plays their traffic.

async function generatorChild() {
  const F = await import(framesModule);
  const { WebSocket } = await import(new URL('../relay/ws.mjs', import.meta.url).href);
  let port = 0;
  let generator = 0;
  let lateMs = 50;
  let wsShare = 0;
  let watchersPerRoom = 0;
  let idle = false;
  const rooms = [];
  const lag = monitorEventLoopDelay({ resolution: 10 });
  lag.enable();
  let windowFrom = Infinity;
  let windowTo = Infinity;
  let counts = null;
  const resetCounts = () => {
    counts = { sent: 0, came: 0, late: 0, latencies: [], watcherFrames: 0 };
  };
  resetCounts();
  const now = () => performance.now();
  const us = () => Math.round(now() * 1000);

  // A seat's connection: { write(bytes), onFrames(fn) } over TCP or WebSocket (at `path`), from
  // the local address `from`.
  function seat(kind, from, path = '/relay') {
    return new Promise((done, fail) => {
      let rest = Buffer.alloc(0);
      const handlers = [];
      const take = (bytes) => {
        const { frames, rest: left } = F.readFrames(rest.length ? Buffer.concat([rest, bytes]) : bytes);
        rest = Buffer.from(left);
        for (const handler of handlers) handler(frames);
      };
      if (kind === 'ws') {
        const ws = new WebSocket(`ws://127.0.0.1:${port}${path}`, { perMessageDeflate: false, localAddress: from });
        ws.binaryType = 'nodebuffer';
        ws.on('message', take);
        ws.once('error', fail);
        ws.once('open', () => done({ write: (b) => ws.send(b), onFrames: (h) => handlers.push(h),
          onClose: (h) => ws.once('close', h) }));
      } else {
        const socket = connect({ port, host: '127.0.0.1', localAddress: from });
        socket.setNoDelay(true);
        socket.on('data', take);
        socket.once('error', fail);
        socket.once('connect', () => done({ write: (b) => socket.write(b), onFrames: (h) => handlers.push(h),
          onClose: (h) => socket.once('close', h) }));
      }
    });
  }

  // The first frame that comes; a connection closed before it (a relay too busy to take it
  // in time, behind HAProxy) fails the room.
  const nextFrame = (connection) => new Promise((done, fail) => {
    let taken = false;
    connection.onClose(() => fail(new Error('the connection closed before its answer')));
    connection.onFrames((frames) => {
      if (!taken && frames.length) {
        taken = true;
        done(frames[0]);
      }
    });
  });

  // The moment a game frame was written, from its first 8 payload bytes (a Check's picture
  // field carries it too).
  function measure(frames) {
    const at = now();
    for (const f of frames) {
      if (f.type !== F.Type.horizon && f.type !== F.Type.check && f.type !== F.Type.input) continue;
      const sentMs = Number(f.payload.readBigUInt64BE(0)) / 1000;
      if (sentMs < windowFrom || sentMs > windowTo) continue;
      const latency = at - sentMs;
      counts.came += 1;
      if (latency > lateMs) counts.late += 1;
      if (counts.latencies.length < 2e6) counts.latencies.push(latency);
    }
  }

  // Each room from an address of its own (and a network of its own: 127.A.B.G, G the
  // generator's), as players come from many: the relays' and HAProxy's limits are those of a
  // real site, and the relay keeps each address's counts.
  const addressOf = (index) => `127.${1 + (index % 250)}.${Math.floor(index / 250) % 256}.${1 + generator}`;
  async function openOne(index) {
    const from = addressOf(index);
    const left = await seat('tcp', from);
    const room = nextFrame(left);
    left.write(F.open());
    const code = F.textOf((await room).payload);
    const right = await seat(Math.random() < wsShare ? 'ws' : 'tcp', from, `/relay/${code[0]}`);
    const entered = nextFrame(right);
    right.write(F.enter(0, code));
    await entered;
    const watchers = [];
    for (let i = 0; i < watchersPerRoom; ++i) {
      const watcher = await seat('tcp', from);
      watcher.write(F.enter(1, code));
      watcher.onFrames((frames) => { counts.watcherFrames += frames.length; });
      watchers.push(watcher);
    }
    left.onFrames(measure);
    right.onFrames(measure);
    right.write(F.hello(1));
    left.write(Buffer.concat([F.hello(0), F.start()]));
    // The seats' schedules, spread over the first period so that rooms do not send in step.
    const t = now();
    const phase = (index * 7.3) % 20;
    rooms.push({
      seats: [left, right], watchers,
      horizon: [t + phase, t + phase + 10], check: [t + phase, t + phase + 55],
      input: [t + 500 + Math.random() * 1000, t + 500 + Math.random() * 1000],
    });
  }

  function tick() {
    if (idle) return;
    const t = now();
    for (const room of rooms) {
      for (const s of [0, 1]) {
        const connection = room.seats[s];
        if (t >= room.horizon[s]) {
          connection.write(F.horizon(us()));
          room.horizon[s] += 20;
          if (room.horizon[s] < t) room.horizon[s] = t + 20;  // fell behind: no burst
          if (now() >= windowFrom && now() <= windowTo) counts.sent += 1;
        }
        if (t >= room.check[s]) {
          connection.write(F.check(us(), us()));
          room.check[s] += 110;
          if (room.check[s] < t) room.check[s] = t + 110;
          if (now() >= windowFrom && now() <= windowTo) counts.sent += 1;
        }
        if (t >= room.input[s]) {
          connection.write(F.input(us(), Math.random() < 0.5 ? 0 : 1, 1 + Math.floor(Math.random() * 80)));
          room.input[s] = t + 500 + Math.random() * 1000;
          if (now() >= windowFrom && now() <= windowTo) counts.sent += 1;
        }
      }
    }
  }
  setInterval(tick, 2);

  process.on('message', async (m) => {
    if (m.what === 'setup') {
      ({ port, generator, lateMs, wsShare, watchersPerRoom, idle } = m);
      process.send({ what: 'ready' });
    } else if (m.what === 'rooms') {
      const want = m.rooms;
      const failed = [];
      while (rooms.length < want) {
        const batch = Math.min(50, want - rooms.length);
        const from = rooms.length;
        const results = await Promise.allSettled(Array.from({ length: batch }, (_, i) => openOne(from + i)));
        for (const r of results) if (r.status === 'rejected') failed.push(String(r.reason));
        if (failed.length > 20) break;
      }
      process.send({ what: 'rooms', rooms: rooms.length, failed: failed.slice(0, 3) });
    } else if (m.what === 'window') {
      resetCounts();
      lag.reset();
      windowFrom = now();
      windowTo = windowFrom + m.ms;
      process.send({ what: 'window' });
    } else if (m.what === 'report') {
      windowFrom = Infinity;
      const sorted = Float64Array.from(counts.latencies).sort();
      process.send({ what: 'report', sent: counts.sent, came: counts.came, late: counts.late,
        latencies: Array.from(sorted.filter((_, i) => i % Math.max(1, Math.floor(sorted.length / 20000)) === 0)),
        most: sorted.length ? sorted[sorted.length - 1] : 0, lagP99: lag.percentile(99) / 1e6, lagMax: lag.max / 1e6,
        watcherFrames: counts.watcherFrames });
    }
  });
}

// ---- The parent: the ladder of steps.

function ask(child, message, answer) {
  return new Promise((done) => {
    const on = (m) => {
      if (m.what === answer) {
        child.off('message', on);
        done(m);
      }
    };
    child.on('message', on);
    child.send(message);
  });
}

function cpuMs(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) * 10;  // utime + stime, at 100 ticks a second
}
const rssBytes = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/)[1]) * 1024;
const quantile = (sorted, q) => (sorted.length
  ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : 0);
const mb = (bytes) => (bytes / 1048576).toFixed(1);
const wait = (ms) => new Promise((done) => setTimeout(done, ms));

async function parent() {
  const args = process.argv.slice(2);
  const option = (name, fallback) => {
    const at = args.indexOf(name);
    return at >= 0 ? args[at + 1] : fallback;
  };
  let steps = option('--steps', '250,500,1000,1500,2000,2500,3000,4000,5000,6000,8000').split(',').map(Number);
  const seconds = Number(option('--seconds', '10'));
  const generators = Number(option('--generators', String(Math.max(2, Math.min(12, cpus().length - 2)))));
  const lateMs = Number(option('--late-ms', '50'));
  const wsShare = Number(option('--ws-share', '0'));
  const watchersPerRoom = Number(option('--watchers', '0'));
  const idle = args.includes('--idle');

  // --cluster N: N relays behind HAProxy, with Redis (scripts/relay_cluster.mjs), instead of
  // the one relay in a child of this process.
  const clusterSize = Number(option('--cluster', '0'));
  // RELAY_NODE_OPTIONS: node's options for the relay's process (--cpu-prof, say).
  const relayOptions = (process.env.RELAY_NODE_OPTIONS || '').split(' ').filter(Boolean);
  const stdio = ['ignore', 'inherit', 'inherit', 'ipc'];
  let relay = null;
  let cluster = null;
  let port;
  if (clusterSize > 0) {
    const { Cluster } = await import(new URL('../scripts/relay_cluster.mjs', import.meta.url).href);
    cluster = await new Cluster({ relays: clusterSize, liftLimits: true, maxconn: 9500 }).start();
    port = cluster.port;
  } else {
    relay = fork(self, ['--relay'], { execArgv: ['--expose-gc', ...relayOptions], stdio });
    ({ port } = await new Promise((done) => relay.once('message', done)));
  }
  const relayPids = cluster ? cluster.relays.map((r) => r.child.pid) : [relay.pid];
  const haproxyPid = cluster ? cluster.haproxy.pid : 0;
  const heapOf = async () => (relay ? (await ask(relay, { what: 'memory' }, 'memory')).heapUsed : 0);
  const relaysRss = () => relayPids.reduce((a, pid) => a + rssBytes(pid), 0);
  await wait(500);
  const baseRss = relaysRss();
  const baseHaproxyRss = haproxyPid ? rssBytes(haproxyPid) : 0;
  const baseHeap = await heapOf();
  const children = Array.from({ length: generators }, () => fork(self, ['--generate'], { stdio }));
  await Promise.all(children.map((c, generator) => ask(c, { what: 'setup', port, generator, lateMs, wsShare,
    watchersPerRoom, idle }, 'ready')));
  console.log(cluster ? `${clusterSize} relays behind HAProxy (pid ${haproxyPid}) on port ${port}; `
    : `relay pid ${relay.pid} on port ${port}; `);
  console.log(`${generators} generator processes; ${cpus().length} processors (${cpus()[0].model})`);
  console.log(`node ${process.version}; right seats over WebSocket: ${Math.round(wsShare * 100)}%; `
    + `watchers a room: ${watchersPerRoom}; late: over ${lateMs} ms${idle ? '; idle rooms' : ''}`);
  console.log(`relays at rest: VmRSS ${mb(baseRss)} MB, heap ${mb(baseHeap)} MB`
    + `${haproxyPid ? `; HAProxy ${mb(baseHaproxyRss)} MB` : ''}`);
  console.log('rooms  frames/s  late%  lost   p50ms  p99ms  max ms  relay CPU%  RSS MB  RSS/room KB  heap/room KB  gen lag p99/max ms'
    + `${haproxyPid ? '  busiest relay CPU%  HAProxy CPU%  HAProxy RSS MB' : ''}`);

  let capacity = 0;
  let overloaded = false;
  const results = [];
  for (let i = 0; i < steps.length; ++i) {
    const rooms = steps[i];
    const per = children.map((_, k) => Math.floor(rooms / generators) + (k < rooms % generators ? 1 : 0));
    const opened = await Promise.all(children.map((c, k) => ask(c, { what: 'rooms', rooms: per[k] }, 'rooms')));
    const have = opened.reduce((a, o) => a + o.rooms, 0);
    const failures = opened.flatMap((o) => o.failed);
    if (have < rooms) {
      console.log(`${rooms}: only ${have} rooms could be opened (${failures.join('; ')}); the ladder stops`);
      break;
    }
    await wait(2000);
    const cpuFrom = relayPids.map(cpuMs);
    const haproxyFrom = haproxyPid ? cpuMs(haproxyPid) : 0;
    const from = performance.now();
    await Promise.all(children.map((c) => ask(c, { what: 'window', ms: seconds * 1000 }, 'window')));
    await wait(seconds * 1000);
    const took = performance.now() - from;
    const perRelay = relayPids.map((pid, k) => (cpuMs(pid) - cpuFrom[k]) / took * 100);
    const cpu = perRelay.reduce((a, c) => a + c, 0);
    const haproxyCpu = haproxyPid ? (cpuMs(haproxyPid) - haproxyFrom) / took * 100 : 0;
    await wait(1000);  // what was written in the window and is still on its way
    const reports = await Promise.all(children.map((c) => ask(c, { what: 'report' }, 'report')));
    const memory = { heapUsed: await heapOf() };
    const rss = relaysRss();
    const sent = reports.reduce((a, r) => a + r.sent, 0);
    const came = reports.reduce((a, r) => a + r.came, 0);
    const late = reports.reduce((a, r) => a + r.late, 0) + Math.max(0, sent - came);
    const latencies = reports.flatMap((r) => r.latencies).sort((a, b) => a - b);
    const lagP99 = Math.max(...reports.map((r) => r.lagP99));
    const lagMax = Math.max(...reports.map((r) => r.lagMax));
    const share = sent ? late / sent * 100 : (idle ? 0 : 100);
    const row = { rooms, rate: sent / seconds, share, p50: quantile(latencies, 0.5), p99: quantile(latencies, 0.99),
      most: Math.max(...reports.map((r) => r.most)), cpu, rss, heap: memory.heapUsed };
    results.push(row);
    const columns = [[rooms, 5], [Math.round(row.rate), 8], [share.toFixed(2), 5], [Math.max(0, sent - came), 4],
      [row.p50.toFixed(2), 6], [row.p99.toFixed(1), 5], [row.most.toFixed(0), 6], [cpu.toFixed(0), 10], [mb(rss), 6],
      [((rss - baseRss) / rooms / 1024).toFixed(1), 11], [((memory.heapUsed - baseHeap) / rooms / 1024).toFixed(1), 12],
      [`${lagP99.toFixed(1)}/${lagMax.toFixed(0)}`, 0]];
    if (haproxyPid) {
      columns[columns.length - 1][1] = 18;
      columns.push([Math.max(...perRelay).toFixed(0), 18], [haproxyCpu.toFixed(0), 12], [mb(rssBytes(haproxyPid)), 14]);
    }
    console.log(columns.map(([value, width]) => String(value).padStart(width)).join('  '));
    if (watchersPerRoom) {
      console.log(`       watchers took ${reports.reduce((a, r) => a + r.watcherFrames, 0)} frames in the window`);
    }
    // After the first step with 1% late or more, only twice the capacity is left to measure.
    if (share < 1 && !overloaded) {
      capacity = rooms;
    } else if (!overloaded) {
      overloaded = true;
      steps = [...steps.slice(0, i + 1), ...(capacity && 2 * capacity > rooms ? [2 * capacity] : [])];
    }
  }
  if (idle) console.log(`idle rooms held: ${results.length ? results[results.length - 1].rooms : 0}`);
  else if (capacity) console.log(`capacity: ${capacity} rooms with under 1% of frames late`);
  else console.log('no step had under 1% of frames late');
  for (const c of children) c.kill();
  if (cluster) {
    await cluster.stop();
  } else {
    relay.send({ what: 'exit' });
    await new Promise((done) => relay.once('exit', done));
  }
  process.exit(0);
}

if (process.argv.includes('--relay')) relayChild();
else if (process.argv.includes('--generate')) generatorChild();
else parent();
