// The relay (relay/relay.mjs) held to docs/network.md: rooms opened and entered, frames copied
// unchanged both ways between a TCP seat and a WebSocket seat, the watchers' log and live
// frames, a seat freed by a Refuse before Start or by its going; then the table of bad input,
// each row ending as the contract says (a Refuse with its word, then the end of the
// connection); then the limits, set small: wrong codes answered later and later, rooms and
// connections per address, idle rooms, a watcher that falls behind, a seat that does not read.
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import * as F from '../frame_builders.mjs';
import { listen } from '../relay.mjs';
import { connectTo, endedWith, enterRoom, everyClient, openRoom, refused, tcp, wait, ws } from './clients.mjs';

const relays = [];
async function start(options = {}) {
  // Tests from one address open many rooms: the per-address and per-network limits are lifted
  // unless a test sets them.
  const started = await listen({ port: 0, roomBurst: 1000, maxConnectionsPerAddress: 1000, networkShare: 1,
    maxPendingPerAddress: 1000, ...options });
  relays.push(started);
  return { ...started, port: started.server.address().port };
}
after(async () => {
  const took = performance.now();
  for (const { relay, server } of relays) {
    server.close();
    await relay.close();
  }
  setTimeout(() => console.log('after', everyClient.filter(([c]) => !c.isClosed).map(([, w]) => w)), 100).unref();
});

const codePattern = new RegExp(`^[${F.codeLetters}]{${F.codeLength}}$`);
const seated = (seat, frame) => F.seated(seat, frame);

describe('rooms and frames', () => {
  let port;
  before(async () => ({ port } = await start()));

  test('Open is answered with Room and a new code of six letters; codes differ', async () => {
    const codes = new Set();
    for (let i = 0; i < 5; ++i) {
      const { client, code } = await openRoom(port);
      assert.match(code, codePattern);
      codes.add(code);
      client.cut();
    }
    assert.equal(codes.size, 5);
  });

  for (const [leftKind, rightKind] of [['tcp', 'ws'], ['ws', 'tcp']]) {
    test(`frames pass unchanged both ways, the left over ${leftKind}, the right over ${rightKind}`, async () => {
      const { client: left, code } = await openRoom(port, leftKind);
      const right = await enterRoom(port, code, 0, rightKind);
      // Every game frame, the largest payload among them, sent in pieces over TCP (a byte at
      // a time for some) and several to a message over WebSocket.
      const fromRight = [F.hello(1), F.frame(F.Type.pong, randomBytes(8)), F.input(70000), F.delay(80000, 130000), F.horizon(90000),
        F.check(1, 50000, 0xdeadbeef), F.frame(F.Type.check, randomBytes(256)), F.bye(0, 'done')];
      const fromLeft = [F.hello(0), F.frame(F.Type.ping, randomBytes(8)), F.start(), F.input(60000, 1, 0x1c),
        F.horizon(80000), F.frame(F.Type.refuse, Buffer.alloc(0)), F.frame(F.Type.horizon, randomBytes(256)), F.bye(1, 'the end')];
      const send = (client, frames) => {
        if (client.kind === 'ws') {
          client.send(Buffer.concat(frames.slice(0, 3)));
          for (const f of frames.slice(3)) client.send(f);
        } else {
          const all = Buffer.concat(frames);
          for (let i = 0; i < 20; ++i) client.send(all.subarray(i, i + 1));
          client.send(all.subarray(20));
        }
      };
      send(right, fromRight);
      const toLeft = Buffer.concat(fromRight);
      assert.deepEqual(await left.bytes(toLeft.length), toLeft);
      send(left, fromLeft);
      const toRight = Buffer.concat(fromLeft);
      assert.deepEqual(await right.bytes(toRight.length), toRight);
      left.close();
      await right.closed();
    });
  }

  test('a late watcher gets the Hello, the Start, every Input, the latest Horizons, then the frames as they pass', async () => {
    const { client: left, code } = await openRoom(port);
    const early = await enterRoom(port, code, 1, 'ws');
    const right = await enterRoom(port, code, 0, 'ws');
    const rightHello = F.hello(1);
    right.send(rightHello);
    await left.bytes(rightHello.length);
    const oldHello = F.hello(0, 'first');
    const leftHello = F.hello(0, 'second');
    const frames = [
      [0, oldHello], [0, leftHello], [0, F.start()], [0, F.input(60000)], [0, F.horizon(60000)],
      [1, F.input(70000)], [0, F.horizon(80000)], [1, F.horizon(90000)], [0, F.check(1, 10000)], [1, F.delay(90000, 150000)],
      [1, F.input(100000, 1)], [1, F.horizon(120000)], [0, F.horizon(130000)],
    ];
    let toLeft = rightHello.length;
    let toRight = 0;
    for (const [seat, f] of frames) {
      (seat === 0 ? left : right).send(f);
      // One at a time, so that the order in which the relay got them is the order here.
      if (seat === 0) await right.bytes((toRight += f.length));
      else await left.bytes((toLeft += f.length));
    }
    const log = [seated(0, leftHello), seated(0, F.start()), seated(0, F.input(60000)), seated(1, F.input(70000)),
      seated(1, F.input(100000, 1)), seated(0, F.horizon(130000)), seated(1, F.horizon(120000))];
    const late = await enterRoom(port, code, 1, 'tcp');
    const want = Buffer.concat(log);
    assert.deepEqual(await late.bytes(want.length), want);
    // The watcher from before Start saw the Hello and Start when the Start passed, then each
    // Input and Horizon as it passed (no Check, no Ping, no Delay).
    const earlyWant = Buffer.concat([seated(0, leftHello), seated(0, F.start()), seated(0, F.input(60000)),
      seated(0, F.horizon(60000)), seated(1, F.input(70000)), seated(0, F.horizon(80000)), seated(1, F.horizon(90000)),
      seated(1, F.input(100000, 1)), seated(1, F.horizon(120000)), seated(0, F.horizon(130000))]);
    assert.deepEqual(await early.bytes(earlyWant.length), earlyWant);
    // Live: both watchers get the next frames of each seat.
    for (const [seat, f] of [[0, F.input(140000)], [1, F.bye(1, 'closed')]]) {
      for (const watcher of [early, late]) watcher.skip();
      (seat === 0 ? left : right).send(f);
      for (const watcher of [early, late]) assert.deepEqual(await watcher.bytes(seated(seat, f).length), seated(seat, f));
    }
    // The left goes: the room closes, the right seat and the watchers are closed.
    left.close();
    await Promise.all([right.closed(), early.closed(), late.closed()]);
  });

  test('a Refuse from the left before Start frees the seat: the right gets it and is closed, the left gets Vacant', async () => {
    const { client: left, code } = await openRoom(port);
    const right = await enterRoom(port, code, 0, 'ws');
    right.send(F.hello(1));
    await left.next();
    const no = F.refuse('other data files');
    left.send(no);
    assert.deepEqual(await right.bytes(no.length), no);
    await right.closed();
    assert.equal((await left.next()).type, F.Type.vacant);
    // The seat is free: another player is seated and the handshake goes on.
    const again = await enterRoom(port, code, 0, 'tcp');
    again.send(F.hello(1, 'again'));
    assert.deepEqual((await left.next()).bytes, F.hello(1, 'again'));
    left.cut();
    await again.closed();
  });

  test('the right seat that goes before Start frees the seat: the left gets Vacant and waits on, and a Refuse after it gets one too', async () => {
    const { client: left, code } = await openRoom(port);
    const right = await enterRoom(port, code, 0, 'tcp');
    right.send(F.hello(1));
    await left.next();
    right.cut();
    assert.equal((await left.next()).type, F.Type.vacant);
    // The left refuses the player that has gone already: that Refuse too is answered with a
    // Vacant, the one the left waits for before it takes anything as a new player's.
    left.send(F.refuse('no Pong within 5 s'));
    assert.equal((await left.next()).type, F.Type.vacant);
    const again = await enterRoom(port, code, 0, 'ws');
    left.send(F.hello(0));
    assert.deepEqual((await again.next()).bytes, F.hello(0));
    left.cut();
    await again.closed();
  });

  test('a seat dropped mid-duel: the left gets Vacant and no one takes the seat; the left going closes the right and the watchers', async () => {
    const { client: left, code } = await openRoom(port, 'ws');
    const right = await enterRoom(port, code, 0, 'tcp');
    left.send(Buffer.concat([F.hello(0), F.start()]));
    await right.bytes(F.hello(0).length + F.start().length);
    right.send(F.input(1000));
    await left.next();
    right.cut();
    assert.equal((await left.next()).type, F.Type.vacant);
    await refused(await connectTo('tcp', port).then((c) => (c.send(F.enter(0, code)), c)), new RegExp(`^room ${code}: its duel has started$`));
    left.cut();

    // The left sends its Bye and goes: the right and a watcher get it, then are closed.
    const second = await openRoom(port, 'tcp');
    const secondRight = await enterRoom(port, second.code, 0, 'ws');
    const watcher = await enterRoom(port, second.code, 1, 'ws');
    second.client.send(Buffer.concat([F.hello(0), F.start()]));
    const bye = F.bye(1, 'game over');
    second.client.send(bye);
    second.client.cut();
    const all = await secondRight.bytes(F.hello(0).length + F.start().length + bye.length);
    assert.deepEqual(all.subarray(all.length - bye.length), bye);
    await secondRight.closed();
    await watcher.closed();
    const seen = Buffer.concat(watcher.received);
    assert.deepEqual(seen.subarray(seen.length - seated(0, bye).length), seated(0, bye));
  });
});

describe('bad input: each refused with its word, then closed', () => {
  let port;
  before(async () => ({ port } = await start({ firstFrameMs: 400, wrongCodeDelayMs: 0 })));

  const header = (type, length) => Buffer.from([type, length >> 8, length & 0xff]);
  const badOpen = (bytes) => F.frame(F.Type.open, Buffer.from(bytes));
  // [what, first bytes, the Refuse's reason (over WebSocket, if another)]
  const table = [
    ['an unknown code', F.enter(0, 'ZZZZZZZ'), /^no room ZZZZZZZ$/],
    ['an unknown code, to watch', F.enter(1, 'ZZZZZZZ'), /^no room ZZZZZZZ$/],
    ['a code of other letters', F.enter(0, 'abc1O\x01'), /^no room abc1O\\x01: a room's code is 7 letters of ACEGHJKLMRSTUWZ$/],
    ['a code too long', F.enter(0, 'ACEGHJKLM'), /^no room ACEGHJKLM: a room's code is 7 letters/],
    ['the wrong magic', badOpen([0x50, 0x4a, 0x44, 0x58, 0, 1]), /^Open: the magic is PJDX, not PJDK$/],
    ['another protocol version', F.open(2), /^Open: protocol version 2; this relay speaks version 1$/],
    ['another version in Enter', F.enter(0, 'KATREWZ', 7), /^Enter: protocol version 7; this relay speaks version 1$/],
    ['Open of 5 bytes', badOpen([0x50, 0x4a, 0x44, 0x4b, 0]), /^Open: payload of 5 bytes, not 6/],
    ['Open of 7 bytes', badOpen([0x50, 0x4a, 0x44, 0x4b, 0, 1, 0]), /^Open: payload of 7 bytes, not 6 \(magic and version\)$/],
    ['Enter too short', F.frame(F.Type.enter, Buffer.from('PJDK\x00\x01\x00', 'latin1')), /^Enter: payload of 7 bytes is too short/],
    ['Enter whose code does not fill it', F.frame(F.Type.enter, Buffer.from('PJDK\x00\x01\x00\x06ABC', 'latin1')),
      /^Enter: a code of 6 bytes does not fill a payload of 11 bytes$/],
    ['Enter with a byte after its code', F.frame(F.Type.enter, Buffer.from('PJDK\x00\x01\x00\x06ABCDEFG', 'latin1')),
      /^Enter: a code of 6 bytes does not fill a payload of 15 bytes$/],
    ['Enter for a seat 2', F.frame(F.Type.enter, Buffer.from('PJDK\x00\x01\x02\x06ABCDEF', 'latin1')), /^Enter: seat 2 is neither 0/],
    ['a first frame over the size limit', Buffer.concat([header(F.Type.open, 257), Buffer.alloc(257)]),
      /^Open: payload of 257 bytes is over the limit of 256$/],
    ['a game frame first', F.hello(1), /^the relay takes Open or Enter first, not Hello$/],
    ['a relay frame of its own first', F.room('ABCDEF'), /^the relay takes Open or Enter first, not Room$/],
    ['garbage of type 0', Buffer.from([0, 0xff, 0xff, 1, 2, 3]), /^unknown frame type 0$/],
    ['garbage of type 31', Buffer.from([31, 0, 0]), /^unknown frame type 31$/],
    ['half a header, then silence', Buffer.from([F.Type.open, 0]), /^nothing came for 400 ms: the relay takes Open or Enter first$/,
      /^a frame does not end in its WebSocket message \(each message holds whole frames\)$/],
    ['half a frame, then silence', F.open().subarray(0, 7), /^nothing came for 400 ms/, /^a frame does not end in its WebSocket message/],
    ['nothing at all', Buffer.alloc(0), null],
  ];
  for (const [what, bytes, tcpReason, wsReason] of table) {
    for (const kind of ['tcp', 'ws']) {
      test(`${what}, over ${kind}`, async () => {
        const client = await connectTo(kind, port);
        if (bytes.length) client.send(bytes);
        const reason = kind === 'ws' && wsReason ? wsReason : tcpReason;
        if (reason) await refused(client, reason);
        else if (kind === 'ws') await refused(client, /^nothing came for 400 ms/);
        else await client.closed();  // TCP: the first byte never came; the socket is closed
      });
    }
  }

  // [what, frames after Open, the Refuse's reason]: the left seat breaking the stream
  const afterOpen = [
    ['a frame over the size limit', Buffer.concat([header(F.Type.check, 768), Buffer.alloc(40)]),
      /^Check: payload of 768 bytes is over the limit of 256$/],
    ['an unknown type', Buffer.from([16, 0, 0]), /^unknown frame type 16$/],
    ['garbage', Buffer.from([0xff, 0x13, 0x37, 0x00]), /^unknown frame type 255$/],
    ['a second Open', F.open(), /^Open is the relay's frame: after the first frame a seat sends only the game's$/],
    ['a Seated frame', F.seated(0, F.horizon(1)), /^Seated is the relay's frame/],
  ];
  for (const [what, bytes, reason] of afterOpen) {
    test(`after Open, ${what}: the left is refused, the room closed and its right seat with it`, async () => {
      const { client: left, code } = await openRoom(port);
      const right = await enterRoom(port, code, 0, 'ws');
      left.send(Buffer.concat([F.horizon(5), bytes]));
      await refused(left, reason);
      assert.deepEqual((await right.next()).bytes, F.horizon(5), 'the frame before the bad one passed');
      await right.closed();
      await refused(await connectTo('tcp', port).then((c) => (c.send(F.enter(0, code)), c)), new RegExp(`^no room ${code}$`));
    });
  }

  test('the right seat breaking the stream is refused; the left gets Vacant', async () => {
    const { client: left, code } = await openRoom(port);
    const right = await enterRoom(port, code, 0, 'tcp');
    right.send(Buffer.from([F.Type.input, 9, 9]));
    await refused(right, /^Input: payload of 2313 bytes is over the limit of 256$/);
    assert.equal((await left.next()).type, F.Type.vacant);
    left.cut();
  });

  test('over WebSocket: a text message, a frame cut across two messages', async () => {
    const text = await ws(port);
    text.send('hello', false);
    await refused(text, /^the relay takes binary messages, not text$/);
    const { client: left, code } = await openRoom(port, 'ws');
    const right = await enterRoom(port, code, 0, 'ws');
    const hello = F.hello(1);
    right.send(hello.subarray(0, 10));
    await refused(right, /^a frame does not end in its WebSocket message/);
    assert.equal((await left.next()).type, F.Type.vacant);
    const stray = await ws(port, '/elsewhere').catch((e) => e);
    assert.match(String(stray), /404/);
    left.cut();
  });

  test('a third player is refused; so is a second player after Start', async () => {
    const { client: left, code } = await openRoom(port);
    const right = await enterRoom(port, code, 0, 'ws');
    for (const kind of ['tcp', 'ws']) {
      const third = await connectTo(kind, port);
      third.send(F.enter(0, code));
      await refused(third, new RegExp(`^room ${code} already has its second player$`));
    }
    left.send(Buffer.concat([F.hello(0), F.start()]));
    await right.bytes(F.hello(0).length + F.start().length);
    right.cut();
    assert.equal((await left.next()).type, F.Type.vacant);
    const late = await tcp(port);
    late.send(F.enter(0, code));
    await refused(late, new RegExp(`^room ${code}: its duel has started$`));
    left.cut();
  });

  test('a watcher that sends anything after Enter is refused and closed; the duel goes on', async () => {
    for (const kind of ['tcp', 'ws']) {
      const { client: left, code } = await openRoom(port);
      const right = await enterRoom(port, code, 0, 'tcp');
      const watcher = await enterRoom(port, code, 1, kind);
      watcher.send(F.input(1000));
      await refused(watcher, /^a watcher sends nothing after Enter$/);
      left.send(F.hello(0));
      assert.deepEqual((await right.next()).bytes, F.hello(0));
      // Sent with the Enter itself, too.
      const eager = await connectTo(kind, port);
      eager.send(Buffer.concat([F.enter(1, code), F.input(5)]));
      assert.equal((await eager.next()).type, F.Type.room);
      await refused(eager, /^a watcher sends nothing after Enter$/);
      left.cut();
      await right.closed();
    }
  });

  test('HTTP that is not the relay: 404 for a page, 400 for nonsense', async () => {
    const client = await tcp(port);
    client.send('GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n');
    await client.closed();
    assert.match(Buffer.concat(client.received).toString('latin1'), /^HTTP\/1\.1 404 /);
    const nonsense = await tcp(port);
    nonsense.send('HELLO THERE\r\n\r\n');
    await nonsense.closed();
    assert.match(Buffer.concat(nonsense.received).toString('latin1'), /^HTTP\/1\.1 400 /);
  });

  test('random bytes on many connections leave it whole, and a room still opens', async () => {
    const clients = [];
    for (let i = 0; i < 60; ++i) {
      const client = await connectTo(i % 3 === 0 ? 'ws' : 'tcp', port);
      const bytes = randomBytes(1 + (i * 37) % 900);
      if (i % 2) bytes[0] = F.Type.open;  // past the first check, into the header's
      client.send(i % 5 === 0 ? Buffer.concat([F.open(), bytes]) : bytes);
      clients.push(client);
    }
    // Some are left waiting in a room, or for the rest of a frame: those are cut.
    await Promise.all(clients.map((c) => c.closed(1000).catch(() => c.cut())));
    const { client, code } = await openRoom(port, 'ws');
    assert.match(code, codePattern);
    client.cut();
  });
});

describe('a storm of random sessions', () => {
  test('seats, watchers and strangers doing anything in any order leave the relay empty and working', async () => {
    const { port, relay } = await start({ firstFrameMs: 300, waitingMs: 400, quietMs: 400, sweepMs: 50, wrongCodeDelayMs: 0 });
    let seed = Number(process.env.RELAY_STORM_SEED || 12345);  // another seed explores other orders
    const random = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const gameFrame = () => [F.hello(random(2)), F.start(), F.input(random(1e6)), F.horizon(random(1e6)),
      F.check(1 + random(9), random(1e6)), F.bye(random(5), 'x'), F.refuse('no'), F.frame(F.Type.ping, randomBytes(8)),
      raw(1 + random(14), random(300)), randomBytes(1 + random(20))][random(10)];
    const raw = (type, length) => Buffer.concat([Buffer.from([type, length >> 8, length & 0xff]), randomBytes(length)]);
    const codes = [];
    const clients = [];
    for (let i = 0; i < 150; ++i) {
      const client = await connectTo(random(2) ? 'tcp' : 'ws', port);
      clients.push(client);
      const first = random(10);
      if (first < 4) client.send(F.open());
      else if (first < 8 && codes.length) client.send(F.enter(random(2), codes[random(codes.length)]));
      else if (first < 9) client.send(F.enter(random(2), 'ABCDEF'));
      client.until(() => (client.frames.find((f) => f.type === F.Type.room) ? true : undefined), 'room', 2000)
        .then(() => {
          const room = client.frames.find((f) => f.type === F.Type.room);
          codes.push(F.textOf(room.payload));
        }, () => {});
      for (let k = random(6); k > 0; --k) {
        if (!client.isClosed) client.send(gameFrame());
      }
      if (random(4) === 0) client.cut();
      if (random(8) === 0) await wait(5);
    }
    await wait(300);
    for (const client of clients) client.cut();
    await relay.sweep();
    await clients.reduce((p, c) => p.then(() => c.closed(2000)), Promise.resolve());
    await wait(100);
    const stats = relay.stats();
    assert.deepEqual([stats.rooms, stats.connections, stats.pending, stats.watchers, stats.logBytes], [0, 0, 0, 0, 0],
      JSON.stringify(stats));
    const { client, code } = await openRoom(port, 'ws');
    const right = await enterRoom(port, code, 0, 'tcp');
    right.send(F.hello(1));
    assert.deepEqual((await client.next()).bytes, F.hello(1));
    client.cut();
  });
});

describe('limits', () => {
  test('wrong codes from one address are answered later and later', async () => {
    const { port } = await start({ wrongCodeDelayMs: 100, wrongCodeMaxDelayMs: 10000 });
    const took = [];
    for (let i = 0; i < 5; ++i) {
      const client = await tcp(port);
      const sent = performance.now();
      client.send(F.enter(0, 'ZZZZZZZ'));
      await refused(client, /^no room ZZZZZZZ$/, 5000);
      took.push(performance.now() - sent);
    }
    // The first at once, the fifth after 100 * 2^3 = 800 ms (held to 600 ms and to half a
    // second more than the first, so that a slow machine cannot make it pass or fail).
    assert.ok(took[4] >= 600 && took[4] - took[0] >= 500, `answers took ${took.map(Math.round).join(', ')} ms`);
    // A right code is answered at once all the same (a sixth wrong one would wait 1.6 s).
    const { client: left, code } = await openRoom(port);
    const sent = performance.now();
    const right = await enterRoom(port, code, 0);
    assert.ok(performance.now() - sent < 1000);
    left.cut();
    right.cut();
  });

  test('wrong codes sent at once are answered one after another', async () => {
    const { port } = await start({ wrongCodeDelayMs: 100, wrongCodeMaxDelayMs: 100 });
    const sent = performance.now();
    const clients = await Promise.all(Array.from({ length: 6 }, () => tcp(port)));
    for (const client of clients) client.send(F.enter(1, 'WWWWWWW'));
    await Promise.all(clients.map((c) => refused(c, /^no room WWWWWWW$/, 5000)));
    const last = Math.max(...clients.map((c) => c.closedAt)) - sent;
    assert.ok(last >= 400, `six wrong codes at once were all answered within ${Math.round(last)} ms`);
  });

  test('rooms one address opens: a few at once, then refused until a token comes', async () => {
    const { port } = await start({ roomBurst: 3, roomRefillMs: 60000 });
    const rooms = [];
    for (let i = 0; i < 3; ++i) rooms.push(await openRoom(port, i % 2 ? 'ws' : 'tcp'));
    for (const kind of ['tcp', 'ws']) {
      const fourth = await connectTo(kind, port);
      fourth.send(F.open());
      await refused(fourth, /^too many rooms opened from this address; the next one in 60 s$/);
    }
    // Entering is not opening.
    const right = await enterRoom(port, rooms[0].code, 0);
    right.cut();
    for (const { client } of rooms) client.cut();
  });

  test('connections of one address, and rooms and connections of all', async () => {
    {
      const { port } = await start({ maxConnectionsPerAddress: 3 });
      const held = [];
      for (let i = 0; i < 3; ++i) held.push((await openRoom(port)).client);
      const fourth = await ws(port);
      fourth.send(F.open());
      await refused(fourth, /^too many connections from this address \(3\)$/);
      held[0].cut();
      await held[0].closed();
      await wait(50);
      const again = await openRoom(port);
      again.client.cut();
      for (const c of held) c.cut();
    }
    {
      const { port } = await start({ maxRooms: 2 });
      const held = [(await openRoom(port)).client, (await openRoom(port)).client];
      const third = await tcp(port);
      third.send(F.open());
      await refused(third, /^the relay holds as many rooms as it can \(2\); try again later$/);
      for (const c of held) c.cut();
    }
    {
      const { port } = await start({ maxConnections: 2 });
      const { client: left, code } = await openRoom(port);
      const right = await enterRoom(port, code, 0);
      const third = await tcp(port);
      third.send(F.enter(1, code));
      await refused(third, /^the relay is full \(2 connections\); try again later$/);
      left.cut();
      right.cut();
    }
  });

  test('idle rooms close: no second player, or nothing passing', async () => {
    const { port, relay } = await start({ waitingMs: 300, quietMs: 800, sweepMs: 50 });
    const lonely = await openRoom(port);
    const { client: left, code } = await openRoom(port, 'ws');
    const right = await enterRoom(port, code, 0);
    const sent = performance.now();
    await refused(lonely.client, new RegExp(`^room ${lonely.code} closed: no second player came for 300 ms$`));
    // The pair keeps its room while frames pass ...
    for (let i = 0; i < 6; ++i) {
      left.send(F.horizon(i));
      await right.next();
      await wait(150);
    }
    assert.ok(performance.now() - sent > 850);
    // ... and loses it when they stop.
    await refused(left, new RegExp(`^room ${code} closed: nothing passed in it for 800 ms$`));
    await refused(right, new RegExp(`^room ${code} closed: nothing passed in it for 800 ms$`));
    assert.equal(relay.stats().rooms, 0);
  });

  test('a room\'s log has a limit: past it no new watcher is taken, the others go on', async () => {
    const { port } = await start({ watcherLogBytes: 300 });
    const { client: left, code } = await openRoom(port);
    const right = await enterRoom(port, code, 0);
    const watcher = await enterRoom(port, code, 1);
    left.send(Buffer.concat([F.hello(0), F.start()]));
    for (let i = 0; i < 20; ++i) left.send(F.input(i * 1000));
    const all = F.hello(0).length + F.start().length + 20 * F.input(0).length;
    await right.bytes(all);
    const late = await tcp(port);
    late.send(F.enter(1, code));
    await refused(late, new RegExp(`^room ${code}: the duel went too far to be watched from its start$`));
    left.send(F.input(99000));
    const last = seated(0, F.input(99000));
    const got = await watcher.until(() => {
      const bytes = Buffer.concat(watcher.received);
      return bytes.subarray(bytes.length - last.length).equals(last) ? true : undefined;
    }, 'the watcher did not get the last input', 3000);
    assert.ok(got);
    left.cut();
  });

  test('the logs of all rooms together have a limit too', async () => {
    const { port } = await start({ maxLogBytes: 400 });
    const rooms = [];
    for (let r = 0; r < 2; ++r) {
      const { client: left, code } = await openRoom(port);
      const right = await enterRoom(port, code, 0);
      left.send(Buffer.concat([F.hello(0), F.start(), ...Array.from({ length: 8 }, (_, i) => F.input(i))]));
      await right.bytes(F.hello(0).length + F.start().length + 8 * F.input(0).length);
      rooms.push({ left, code });
    }
    // 2 * (64 + 11 + 8 * 18) bytes would be 438: the second room's log stopped short.
    const first = await enterRoom(port, rooms[0].code, 1);
    const late = await tcp(port);
    late.send(F.enter(1, rooms[1].code));
    await refused(late, new RegExp(`^room ${rooms[1].code}: the duel went too far to be watched from its start$`));
    for (const { left } of rooms) left.cut();
    await first.closed();
  });

  test('watchers of a room: as many as it takes, then refused', async () => {
    const { port } = await start({ maxWatchersPerRoom: 2 });
    const { client: left, code } = await openRoom(port);
    const watchers = [await enterRoom(port, code, 1), await enterRoom(port, code, 1, 'ws')];
    const third = await ws(port);
    third.send(F.enter(1, code));
    await refused(third, new RegExp(`^room ${code} has as many watchers as it takes \\(2\\)$`));
    left.cut();
    await Promise.all(watchers.map((w) => w.closed()));
  });

  test('a watcher that does not read is dropped; the duel does not wait for it', async () => {
    const { port, relay } = await start({ watcherBufferBytes: 16 << 10 });
    const { client: left, code } = await openRoom(port);
    const right = await enterRoom(port, code, 0);
    const watcher = await enterRoom(port, code, 1);
    watcher.socket.pause();
    left.send(Buffer.concat([F.hello(0), F.start()]));
    // Horizons, 11 bytes each, 15 as Seated: far more than the kernel's buffers hold.
    const batch = Buffer.concat(Array.from({ length: 20000 }, (_, i) => F.horizon(i)));
    let sent = 0;
    for (let i = 0; i < 60 && relay.stats().watchers > 0; ++i) {
      left.send(batch);
      sent += batch.length;
      await right.bytes(F.hello(0).length + F.start().length + sent, 10000);
    }
    assert.equal(relay.stats().watchers, 0, 'the watcher was not dropped');
    // Dropped at its limit: never more than that waited for it.
    assert.ok(relay.stats().peaks.watcher <= 16 << 10, `${relay.stats().peaks.watcher} bytes waited for the watcher`);
    left.send(F.input(1));
    assert.deepEqual((await right.bytes(F.hello(0).length + F.start().length + sent + F.input(1).length))
      .subarray(-F.input(1).length), F.input(1));
    watcher.cut();
    left.cut();
  });

  test('a seat that does not read holds the other back; nothing is lost, the relay\'s buffer stays bounded', async () => {
    const seatBufferBytes = 64 << 10;
    const { port, relay } = await start({ seatBufferBytes });
    const { client: left, code } = await openRoom(port);
    const right = await enterRoom(port, code, 0, 'ws');
    right.socket.pause();
    // Checks of 250 bytes, numbered, 4 MB at a time, until the left's own socket holds what
    // does not go: the kernel's buffers on the way are full and the relay reads no more.
    const piece = (n) => Buffer.concat(Array.from({ length: 16000 }, (_, i) => F.frame(F.Type.check, Buffer.alloc(250, (n + i) & 0xff))));
    const sentHash = createHash('sha256');
    let sent = 0;
    let most = 0;
    for (let n = 0; left.socket.writableLength < 8 << 20; ++n) {
      assert.ok(sent < 400 << 20, 'the relay took 400 MB from a seat whose other seat reads nothing');
      const bytes = piece(n);
      sentHash.update(bytes);
      sent += bytes.length;
      left.send(bytes);
      await wait(20);
      most = Math.max(most, relay.stats().buffered);
    }
    // What the relay holds for the right: the write the kernel has not taken and the outbox
    // behind it, each at most the limit and one read from the left (64 KiB).
    assert.ok(most <= 2 * (seatBufferBytes + (64 << 10)), `the relay held ${most} bytes for one seat`);
    right.skip();
    right.socket.resume();
    const got = await right.bytes(sent, 30000);
    assert.equal(createHash('sha256').update(got).digest('hex'), sentHash.digest('hex'), 'the frames came changed');
    left.cut();
  });

  test('closing the relay: a waiting player hears why, every connection ends', async () => {
    const { relay, server, port } = await start();
    const { client: waiting } = await openRoom(port, 'ws');
    const { client: left, code } = await openRoom(port);
    const right = await enterRoom(port, code, 0);
    left.send(Buffer.concat([F.hello(0), F.start()]));
    await right.bytes(F.hello(0).length + F.start().length);
    const idle = await tcp(port);
    server.close();
    await relay.close();
    await refused(waiting, /^the relay is shutting down$/);
    await Promise.all([left.closed(), right.closed(), idle.closed()]);
    assert.deepEqual(relay.stats().connections, 0);
  });
});

describe('what a stranger makes the relay write or hold is bounded', () => {
  const turn = () => new Promise((done) => setImmediate(done));

  for (const opened of [true, false]) {
    test(`a WebSocket that floods pings and reads nothing${opened ? ' after Open' : ''} is cut at maxUnsentBytes, its pongs counted`, async () => {
      const maxUnsentBytes = 32 << 10;
      const { port, relay } = await start({ maxUnsentBytes });
      const client = await ws(port);
      if (opened) {
        client.send(F.open());
        assert.equal((await client.next()).type, F.Type.room);
      }
      client.socket._socket.pause();
      const payload = Buffer.alloc(125, 1);
      let sent = 0;
      while (relay.stats().connections > 0) {
        assert.ok(sent < 200 << 20, 'the relay took 200 MB of pings from a peer that reads nothing');
        for (let i = 0; i < 500; ++i) client.socket.ping(payload);
        sent += 500 * payload.length;
        while (client.socket.bufferedAmount > 1 << 20) await turn();
        await turn();
      }
      // What waited for it: its limit and one pong (2 + 125 bytes) at most.
      const { peaks } = relay.stats();
      const most = opened ? peaks.seat : peaks.other;
      assert.ok(most > 0 && most <= maxUnsentBytes + 127, `${most} bytes waited for one connection`);
      client.cut();
    });
  }

  test('Refuses before Start from a left seat that reads nothing: the Vacants wait, bounded, and it is not read meanwhile', async () => {
    const seatBufferBytes = 16 << 10;
    const { port, relay } = await start({ seatBufferBytes });
    const { client: left } = await openRoom(port);
    left.socket.pause();
    const batch = Buffer.concat(Array.from({ length: 20000 }, () => F.refuse('x')));
    let sent = 0;
    // Until the left's own socket holds what does not go: the relay reads no more of it.
    while (left.socket.writableLength < 8 << 20) {
      assert.ok(sent < 400 << 20, 'the relay read 400 MB of Refuses from a seat that reads nothing');
      left.send(batch);
      sent += batch.length;
      await wait(10);
    }
    // What waited for it: the limit and the Vacants of one read (64 KiB of Refuses, 5 bytes each).
    const most = relay.stats().peaks.seat;
    assert.ok(most > 0 && most <= seatBufferBytes + 3 * Math.ceil((64 << 10) / 5), `${most} bytes waited for the left`);
    // Another room is not held up.
    const other = await openRoom(port, 'ws');
    const right = await enterRoom(port, other.code, 0);
    other.client.send(F.horizon(7));
    assert.deepEqual((await right.next()).bytes, F.horizon(7));
    for (const c of [left, other.client, right]) c.cut();
  });

  test('a WebSocket message in more frames than wsMessageFragments is refused; one in as many is taken', async () => {
    const { port } = await start({ wsMessageFragments: 9 });
    const open = F.open();  // 9 bytes, one frame of a byte each
    const fine = await ws(port);
    for (let i = 0; i < open.length; ++i) fine.socket.send(open.subarray(i, i + 1), { binary: true, fin: i === open.length - 1 });
    assert.equal((await fine.next()).type, F.Type.room);
    const crumbs = await ws(port);
    for (let i = 0; i < 1000 && !crumbs.isClosed; ++i) crumbs.socket.send(Buffer.from([F.Type.open]), { binary: true, fin: false });
    await refused(crumbs, /^a WebSocket message in more than 9 frames$/);
    fine.cut();
  });

  test('a WebSocket that answers no ping within pongMs is cut; one that answers stays', async () => {
    const { port, relay } = await start({ pingMs: 100, pongMs: 400, sweepMs: 50 });
    const { client: answers } = await openRoom(port, 'ws');
    const { client: deaf } = await openRoom(port, 'ws');
    deaf.socket._socket.pause();  // reads nothing, so answers no ping
    let pings = 0;
    await new Promise((done) => answers.socket.on('ping', () => {
      if (++pings === 8) done();
    }));
    // Eight pings 100 ms apart are 700 ms or more after the first, which went to both.
    assert.equal(relay.stats().connections, 1, 'the connection that answers no ping is still held');
    assert.equal(answers.isClosed, false);
    answers.cut();
    deaf.cut();
  });

  test('an HTTP request\'s head sent a byte at a time is cut near firstFrameMs, not 30 s later', async () => {
    const { port } = await start({ firstFrameMs: 500 });
    const client = await tcp(port);
    client.send('GET / HTTP/1.1\r\n');
    const trickle = setInterval(() => client.isClosed || client.send('X'), 100);
    try {
      await client.closed(5000);
    } finally {
      clearInterval(trickle);
    }
  });
});

describe('per network as well as per address', () => {
  test('rooms of one network: past its share refused, and a player of another network still opens one', async () => {
    const { port } = await start({ maxRooms: 10, networkShare: 0.5 });
    const held = [];
    for (let i = 2; i < 7; ++i) {
      const client = await tcp(port, `127.0.0.${i}`);
      client.send(F.open());
      assert.equal((await client.next()).type, F.Type.room);
      held.push(client);
    }
    const sixth = await tcp(port, '127.0.0.7');
    sixth.send(F.open());
    await refused(sixth, /^the relay holds as many rooms of this network as it takes \(5\); try again later$/);
    const other = await tcp(port, '127.0.1.1');
    other.send(F.open());
    assert.equal((await other.next()).type, F.Type.room);
    for (const c of [...held, other]) c.cut();
  });

  test('idle sockets of one network push out their own kind, not a player on its way in', async () => {
    const { port } = await start({ maxPending: 8 });
    const player = await tcp(port, '127.0.1.1');
    const idle = await Promise.all(Array.from({ length: 20 }, () => tcp(port, '127.0.0.2')));
    // Seven of them fit beside the player; the relay closes the rest.
    let timer;
    await Promise.race([
      new Promise((done) => {
        let closed = 0;
        for (const c of idle) c.whenClosed.then(() => ++closed === 13 && done());
      }),
      new Promise((_, fail) => { timer = setTimeout(() => fail(new Error('the relay did not close 13 idle sockets within 5 s')), 5000); }),
    ]);
    clearTimeout(timer);
    player.send(F.open());
    assert.equal((await player.next()).type, F.Type.room);
    for (const c of [player, ...idle]) c.cut();
  });

  test('wrong codes from the addresses of one network are answered one after another', async () => {
    const { port } = await start({ wrongCodeDelayMs: 100, wrongCodeMaxDelayMs: 100 });
    const sent = performance.now();
    const clients = await Promise.all(Array.from({ length: 6 }, (_, i) => tcp(port, `127.0.0.${2 + i}`)));
    for (const client of clients) client.send(F.enter(1, 'WWWWWWW'));
    await Promise.all(clients.map((c) => refused(c, /^no room WWWWWWW$/, 5000)));
    const last = Math.max(...clients.map((c) => c.closedAt)) - sent;
    assert.ok(last >= 400, `six wrong codes from one network were all answered within ${Math.round(last)} ms`);
  });

  test('wrong codes from many networks: the relay answers no more than wrongCodesPerSecond', async () => {
    const { port } = await start({ wrongCodesPerSecond: 4 });
    const sent = performance.now();
    const clients = await Promise.all(Array.from({ length: 8 }, (_, i) => tcp(port, `127.0.${2 + i}.1`)));
    for (const client of clients) client.send(F.enter(1, 'WWWWWWW'));
    await Promise.all(clients.map((c) => refused(c, /^no room WWWWWWW$/, 5000)));
    // Four at once, then four a second: the eighth a second after the first.
    const last = Math.max(...clients.map((c) => c.closedAt)) - sent;
    assert.ok(last >= 600, `eight wrong codes from eight networks were all answered within ${Math.round(last)} ms`);
  });

  test('X-Forwarded-For names the player only when the connection comes from a proxy of trustProxy', async () => {
    for (const [trustProxy, secondIn] of [[['127.0.0.1'], true], [['127.0.0.9'], false], [[], false]]) {
      const { port } = await start({ maxConnectionsPerAddress: 1, trustProxy });
      const first = await ws(port, '/relay', { 'X-Forwarded-For': '198.51.100.1' });
      first.send(F.open());
      assert.equal((await first.next()).type, F.Type.room);
      const second = await ws(port, '/relay', { 'X-Forwarded-For': '10.1.1.1, 198.51.100.2' });
      second.send(F.open());
      if (secondIn) assert.equal((await second.next()).type, F.Type.room, JSON.stringify(trustProxy));
      else await refused(second, /^too many connections from this address \(1\)$/);
      if (secondIn) {
        const again = await ws(port, '/relay', { 'X-Forwarded-For': '198.51.100.1' });
        again.send(F.open());
        await refused(again, /^too many connections from this address \(1\)$/);
      }
      first.cut();
      second.cut();
    }
  });
});

describe('endings say what ended', () => {
  let port;
  let relay;
  before(async () => ({ port, relay } = await start()));

  async function duel() {
    const { client: left, code } = await openRoom(port);
    const right = await enterRoom(port, code, 0, 'ws');
    const watcher = await enterRoom(port, code, 1, 'tcp');
    left.send(Buffer.concat([F.hello(0), F.start()]));
    await right.bytes(F.hello(0).length + F.start().length);
    await watcher.bytes(F.seated(0, F.hello(0)).length + F.seated(0, F.start()).length);
    for (const client of [left, right, watcher]) client.frames.length = 0;
    return { left, right, watcher, code };
  }

  test('a seat lost mid-duel without its Bye: the other seat gets Vacant, the watchers hear which seat', async () => {
    for (const lost of ['left', 'right']) {
      const seats = await duel();
      seats[lost].cut();
      const other = seats[lost === 'left' ? 'right' : 'left'];
      assert.equal((await other.next()).type, F.Type.vacant);
      await endedWith(seats.watcher, new RegExp(`^room ${seats.code}: the ${lost} player's connection to the relay was lost$`));
      other.cut();
    }
  });

  test('the left breaking the stream mid-duel is refused; the right gets Vacant, the watchers why', async () => {
    const { left, right, watcher, code } = await duel();
    left.send(Buffer.from([F.Type.input, 9, 9]));
    await refused(left, /^Input: payload of 2313 bytes is over the limit of 256$/);
    assert.equal((await right.next()).type, F.Type.vacant);
    await right.closed();
    await endedWith(watcher, new RegExp(`^room ${code}: the left player's connection to the relay was lost$`));
  });

  test('the left leaving before Start: its right seat and watchers hear it', async () => {
    const { client: left, code } = await openRoom(port);
    const right = await enterRoom(port, code, 0, 'tcp');
    const watcher = await enterRoom(port, code, 1, 'ws');
    left.cut();
    const why = new RegExp(`^room ${code} closed: the player who opened it left$`);
    await refused(right, why);
    await refused(watcher, why);
  });

  test('closing the relay mid-duel: both seats and the watchers hear that it is shutting down', async () => {
    const { left, right, watcher } = await duel();
    await relay.close();
    await refused(left, /^the relay is shutting down$/);
    await refused(right, /^the relay is shutting down$/);
    await endedWith(watcher, /^the relay is shutting down$/);
  });
});

describe('one relay of many: letters, the PROXY line, draining', () => {
  // The letters are taken from the alphabet itself, whatever it is.
  const [first, second, third] = F.codeLetters;

  test('codes start with the relay\'s letters; a code of another letter is a wrong code here', async () => {
    const { port } = await start({ letters: `${first}${third}` });
    const starts = new Set();
    for (let i = 0; i < 12; ++i) {
      const { client, code } = await openRoom(port);
      assert.match(code, codePattern);
      starts.add(code[0]);
      client.cut();
    }
    assert.deepEqual([...starts].sort(), [first, third].sort());
    const elsewhere = await tcp(port);
    elsewhere.send(F.enter(0, `${second}${first.repeat(F.codeLength - 1)}`));
    await refused(elsewhere, new RegExp(`^no room ${second}${first}{${F.codeLength - 1}}$`));
  });

  test('bad letters are refused with what is wrong', async () => {
    for (const [letters, pattern] of [['1', /"1" is not a letter/], [`${first}${first}`, /twice/], [7, /a text of letters/]]) {
      await assert.rejects(listen({ port: 0, letters }), pattern, String(letters));
    }
  });

  // [what a trusted proxy's connection starts with, the address its limits count]
  const lines = [
    ['PROXY TCP4 198.51.100.7 127.0.0.1 40000 28476\r\n', '198.51.100.7'],
    ['PROXY TCP6 2001:db8:1:2:3::9 ::1 40000 28476\r\n', '2001:db8:1:2::/64'],
    ['PROXY UNKNOWN\r\n', '127.0.0.1'],
    ['', '127.0.0.1'],
  ];
  test('a PROXY line from a proxy of trustProxy names the player, over TCP and WebSocket; from anyone else it is not read', async () => {
    const { port, relay } = await start({ trustProxy: ['127.0.0.1'] });
    for (const [line, counted] of lines) {
      for (const kind of ['tcp', 'ws']) {
        const client = await tcp(port);
        const request = kind === 'tcp' ? F.open()
          : Buffer.from(`GET /relay HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n`);
        // The line in two pieces, the first frame or request right behind it.
        const whole = Buffer.concat([Buffer.from(line, 'latin1'), request]);
        client.send(whole.subarray(0, 9));
        await wait(5);
        client.send(whole.subarray(9));
        if (kind === 'tcp') assert.equal((await client.next()).type, F.Type.room, line);
        await waitFor(() => relay.admission.entries.get(counted)?.connections === 1,
          `${kind} ${JSON.stringify(line)} counted under ${counted}`);
        client.cut();
        await waitFor(() => relay.stats().connections === 0, 'the connection gone');
      }
    }
    const { port: other } = await start({ trustProxy: ['127.0.0.9'] });
    const stranger = await tcp(other);
    stranger.send(Buffer.from(lines[0][0], 'latin1'));
    stranger.send(F.open());
    await stranger.closed();
    assert.ok(!stranger.frames.some((f) => f.type === F.Type.room), 'a stranger\'s PROXY line was taken');
  });

  test('the upgrade\'s path may carry the code or its letters; anything else there is 404', async () => {
    const { port } = await start();
    const { client: left, code } = await openRoom(port, 'ws');
    for (const path of [`/relay/${code[0]}`, `/relay/${code}`, `/relay?room=${code}`, '/relay/io']) {
      const right = await ws(port, path);
      right.send(F.enter(1, code));
      assert.equal((await right.next()).type, F.Type.room, path);
      right.cut();
    }
    for (const path of ['/relay/1', `/relay/${code}${first}`, '/relayx', `/relay/${code[0]}/x`]) {
      await assert.rejects(ws(port, path), /404/, path);
    }
    left.cut();
  });

  test('draining: no new room, /health says 503, the rooms\' duels go on and entering them too, then it closes', async () => {
    const { port, relay } = await start();
    const health = async () => (await fetch(`http://127.0.0.1:${port}/health`)).status;
    assert.equal(await health(), 200);
    const { client: left, code } = await openRoom(port);
    const { client: other, code: otherCode } = await openRoom(port);
    const drained = relay.drain();
    assert.equal(await health(), 503);
    const late = await tcp(port);
    late.send(F.open());
    await refused(late, /^the relay is shutting down: it opens no new rooms; open one again$/);
    const right = await enterRoom(port, code);
    left.send(F.hello(0));
    assert.deepEqual((await right.next()).bytes, F.hello(0));
    other.cut();
    let closed = false;
    drained.then(() => { closed = true; });
    await wait(50);
    assert.equal(closed, false, 'closed with a room still open');
    assert.equal(relay.rooms.has(code) && !relay.rooms.has(otherCode), true);
    right.cut();
    left.cut();
    await drained;
  });

  test('draining ends after drainMs whatever goes on: the duel hears the relay is shutting down', async () => {
    const { port, relay } = await start({ drainMs: 200 });
    const { client: left, code } = await openRoom(port);
    const right = await enterRoom(port, code);
    const took = performance.now();
    await relay.drain();
    assert.ok(performance.now() - took >= 190);
    await endedWith(left, /^the relay is shutting down$/);
    await endedWith(right, /^the relay is shutting down$/);
  });
});

async function waitFor(ready, what, ms = 3000) {
  const until = performance.now() + ms;
  while (!ready()) {
    if (performance.now() > until) throw new Error(`gave up waiting for ${what}`);
    await wait(10);
  }
}
