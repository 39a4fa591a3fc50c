// Three relays behind HAProxy, sharing their limits in Redis (scripts/relay_cluster.mjs starts
// them all on 127.0.0.1 and ports the system picks; docs/relay.md, "Many relays behind one
// address"): Open goes to any relay and Enter, over TCP or the page's WebSocket, to the relay of
// its code's letter; the room tokens and wrong codes of one address hold across the relays, and
// HAProxy's connections per address; a relay that dies ends its own duels only and leaves the
// Open rotation, then comes back; one that drains opens nothing and ends with its last duel; a
// relay that loses the store goes on with its own limits and says so. Each test comes from an
// address of its own (127.0.0.N), so that the limits of one do not touch another.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Cluster, within } from '../../scripts/relay_cluster.mjs';
import * as F from '../frame_builders.mjs';
import { refused, tcp, wait, ws } from './clients.mjs';

const log = [];
let cluster;
let port;
before(async () => {
  cluster = await new Cluster({ relays: 3, log: (line) => log.push(line) }).start();
  port = cluster.port;
});
after(async () => {
  if (cluster) await cluster.stop();
});

// The relay (its index in cluster.relays) that holds codes starting with `code`'s letter.
const relayOf = (code) => cluster.relays.findIndex((r) => r.letters.includes(code[0]));

async function open(from, kind = 'tcp') {
  const client = kind === 'tcp' ? await tcp(port, from) : await ws(port, '/relay');
  client.send(F.open());
  const frame = await client.next();
  if (frame.type !== F.Type.room) throw new Error(`Open: ${F.nameOf(frame.type)} ${frame.type === F.Type.refuse ? F.textOf(frame.payload) : ''}`);
  return { client, code: F.textOf(frame.payload) };
}

async function enter(code, seat, from, kind = 'tcp') {
  const client = kind === 'tcp' ? await tcp(port, from) : await ws(port, `/relay/${code[0]}`);
  client.send(F.enter(seat, code));
  const frame = await client.next();
  if (frame.type !== F.Type.room) throw new Error(`Enter ${code}: ${F.nameOf(frame.type)} ${frame.type === F.Type.refuse ? F.textOf(frame.payload) : ''}`);
  return client;
}

// A duel's frames both ways: true when each seat got what the other sent.
async function passes(left, right, us) {
  left.send(F.horizon(us));
  right.send(F.horizon(us + 1));
  assert.deepEqual((await right.next()).bytes, F.horizon(us));
  assert.deepEqual((await left.next()).bytes, F.horizon(us + 1));
}

// Opens rooms from `from` until one is on relay `index`: its { client, code }; the others closed.
// A loaded machine may have had a health check late, so the relays are all in the rotation first.
async function openOn(index, from) {
  await cluster.allUp(cluster.relays.length, 5000);
  for (let i = 0; i < 9; ++i) {
    const room = await open(from);
    if (relayOf(room.code) === index) return room;
    room.client.cut();
  }
  throw new Error(`no room opened on relay ${index} in 9 tries`);
}

describe('a cluster of three relays behind HAProxy', () => {
  test('rooms open on every relay; the second seat and a watcher, over TCP and WebSocket, reach the room by its code', async () => {
    const rooms = [];
    for (let i = 0; i < 3; ++i) rooms.push(await open('127.0.0.2', i === 1 ? 'ws' : 'tcp'));
    // Least connections: each of the three holds one of them.
    assert.deepEqual(rooms.map(({ code }) => relayOf(code)).sort(), [0, 1, 2], rooms.map((r) => r.code).join(' '));
    for (const [i, { client: left, code }] of rooms.entries()) {
      const right = await enter(code, 0, '127.0.0.2', i === 2 ? 'ws' : 'tcp');
      left.send(F.hello(0));
      assert.deepEqual((await right.next()).bytes, F.hello(0));
      left.send(F.start());
      await right.next();
      const watcher = await enter(code, 1, '127.0.0.2', i === 0 ? 'ws' : 'tcp');
      assert.deepEqual((await watcher.next()).bytes, F.seated(0, F.hello(0)));
      assert.deepEqual((await watcher.next()).bytes, F.seated(0, F.start()));
      await passes(left, right, 1000);
      for (const c of [left, right, watcher]) c.cut();
    }
  });

  test('the rooms one address opens are counted over all the relays', async () => {
    const opened = [];
    for (;;) {
      const client = await tcp(port, '127.0.0.3');
      client.send(F.open());
      const frame = await client.next();
      if (frame.type !== F.Type.room) {
        assert.equal(frame.type, F.Type.refuse);
        assert.match(F.textOf(frame.payload), /^too many rooms opened from this address; the next one in \d+ s$/);
        break;
      }
      opened.push({ client, code: F.textOf(frame.payload) });
      assert.ok(opened.length <= 10, 'more rooms than one address\'s 10 at once');
    }
    assert.equal(opened.length, 10);
    assert.equal(new Set(opened.map(({ code }) => relayOf(code))).size, 3, 'the rooms were not on all three relays');
    const other = await open('127.0.1.3');  // another address, another network: its own tokens
    for (const { client } of [...opened, other]) client.cut();
  });

  test('wrong codes of one address are counted over all the relays: the second waits, whichever relay answers', async () => {
    const wrong = (index) => `${cluster.relays[index].letters[0]}${F.codeLetters[0].repeat(F.codeLength - 1)}`;
    const answered = [];
    for (const index of [0, 1]) {
      const client = await tcp(port, '127.0.0.4');
      const took = performance.now();
      client.send(F.enter(0, wrong(index)));
      await refused(client, new RegExp(`^no room ${wrong(index)}$`));
      answered.push(performance.now() - took);
    }
    assert.ok(answered[0] < 200, `the first wrong code waited ${answered[0]} ms`);
    assert.ok(answered[1] >= 240, `the second, on another relay, waited ${answered[1]} ms, not 250`);
  });

  // `count` connections from `from` at once. HAProxy takes them in its own order, not in the
  // order they were made, so the test counts how many it closed rather than asking which: those
  // it refuses are reset before their connect completes, or closed just after.
  async function burst(from, count) {
    const began = performance.now();
    const made = await Promise.all(Array.from({ length: count }, () => tcp(port, from).catch((e) => {
      if (e.code !== 'ECONNRESET') throw e;
      return null;
    })));
    const took = performance.now() - began;
    const open = made.filter((c) => c !== null);
    // Given time, HAProxy closes what it refused; nothing of a held connection closes.
    await Promise.race([Promise.all(open.map((c) => c.whenClosed)), wait(1000)]);
    return { held: open.filter((c) => !c.isClosed), refused: made.filter((c) => c === null || c.isClosed).length, took };
  }

  test('HAProxy holds an address to its new connections a second and its connections at once', async () => {
    const held = [];
    try {
      // 21 at once: one refused, if the 21 came within HAProxy's second. A machine too
      // loaded to make them in 0.8 s tries again, 2 s later, from a clean slate.
      for (let tries = 0; ; ++tries) {
        const got = await burst('127.0.0.5', 21);
        held.push(...got.held);
        if (got.refused === 1) break;
        assert.ok(got.refused === 0 && (got.took >= 800 && tries < 2),
          `${got.refused} of 21 connections made in ${Math.round(got.took)} ms were refused, not 1`);
        for (const c of held.splice(0)) c.cut();
        await wait(2100);
      }
      // Two seconds later (HAProxy weighs the last period of its rate in) the rest of its 32
      // at once, but no 33rd.
      await wait(2100);
      const rest = await burst('127.0.0.5', 13);
      held.push(...rest.held);
      assert.equal(rest.refused, 1, `${rest.refused} of the 33 at once were refused`);
      const other = await open('127.0.1.5');
      held.push(other.client);
      for (const c of held) assert.equal(c.isClosed, false);
    } finally {
      // Left open, they would weigh on least connections in the tests that follow.
      for (const c of held) c.cut();
    }
  });

  test('a relay that dies ends its own duels at once; the others go on, new rooms open elsewhere, and it comes back', async () => {
    const a = await openOn(0, '127.0.0.6');
    const b = await openOn(1, '127.0.0.6');
    const duels = [];
    for (const room of [a, b]) duels.push({ left: room.client, right: await enter(room.code, 0, '127.0.0.6') });
    for (const [i, { left, right }] of duels.entries()) await passes(left, right, 2000 + i);
    const dead = cluster.relays[0];
    const took = performance.now();
    dead.child.kill('SIGKILL');
    await duels[0].left.closed(1000);
    await duels[0].right.closed(1000);
    const ended = performance.now() - took;
    assert.ok(ended < 1000, `its duel ended ${ended} ms after`);
    await passes(duels[1].left, duels[1].right, 3000);
    // New rooms open at once (an Open sent to the dead relay goes to another), none on it.
    for (let i = 0; i < 3; ++i) {
      const room = await open('127.0.0.7');
      assert.notEqual(relayOf(room.code), 0);
      room.client.cut();
    }
    const out = performance.now();
    await cluster.allUp(2, 5000);
    log.push(`(test) out of the rotation after ${Math.round(performance.now() - out)} ms`);
    await cluster.startRelay(dead);
    await cluster.allUp(3, 5000);
    await openOn(0, '127.0.0.8').then(({ client }) => client.cut());
    await passes(duels[1].left, duels[1].right, 4000);
    duels[1].left.cut();
    duels[1].right.cut();
  });

  test('a relay that drains opens no rooms; its duel goes on and may be watched; it ends when the duel does', async () => {
    const room = await openOn(2, '127.0.0.9');
    const right = await enter(room.code, 0, '127.0.0.9');
    const draining = cluster.relays[2];
    draining.child.kill('SIGUSR2');
    await cluster.allUp(2, 5000);
    for (let i = 0; i < 3; ++i) {
      const other = await open('127.0.0.10');
      assert.notEqual(relayOf(other.code), 2);
      other.client.cut();
    }
    room.client.send(F.hello(0));
    await right.next();
    room.client.send(F.start());
    await right.next();
    const watcher = await enter(room.code, 1, '127.0.0.9');
    await passes(room.client, right, 5000);
    assert.equal(draining.child.exitCode, null, 'it ended with a duel under way');
    room.client.send(F.bye(F.ByeCode.gameEnded, 'the end'));
    right.send(F.bye(F.ByeCode.gameEnded, 'the end'));
    room.client.close();
    right.close();
    const { code, signal } = await draining.child.exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
    watcher.cut();
    await cluster.startRelay(draining);
    await cluster.allUp(3, 5000);
  });

  test('a relay that cannot reach the store says so and keeps serving with its own limits', async () => {
    cluster.redis.child.kill('SIGKILL');
    await within(5000, () => cluster.relays.every((r) => log.some((l) => l.startsWith(`${r.name}: `) && /cannot be reached/.test(l))));
    const room = await open('127.0.0.11');
    const right = await enter(room.code, 0, '127.0.0.11');
    await passes(room.client, right, 6000);
    room.client.cut();
    right.cut();
  });
});
