// Clients of the relay for its tests: one over TCP, one over WebSocket, each collecting the
// frames it receives, with waits that fail after a time instead of hanging.
import { connect } from 'node:net';
import * as F from '../frame_builders.mjs';
import { WebSocket } from '../ws.mjs';

export const wait = (ms) => new Promise((done) => setTimeout(done, ms));

class Client {
  constructor(kind) {
    this.kind = kind;
    this.frames = [];  // received, not yet taken by next()
    this.received = [];  // every byte received, in pieces
    this.total = 0;  // bytes received
    this.base = 0;  // where bytes() begins
    this.rest = Buffer.alloc(0);
    this.waiters = [];
    this.isClosed = false;
    this.closedAt = 0;
    this.whenClosed = new Promise((done) => { this.markClosed = done; });
  }

  take(bytes) {
    this.received.push(bytes);
    this.total += bytes.length;
    const { frames, rest } = F.readFrames(Buffer.concat([this.rest, bytes]));
    this.rest = Buffer.from(rest);
    this.frames.push(...frames.map((f) => ({ ...f, bytes: Buffer.from(f.bytes), payload: Buffer.from(f.payload) })));
    this.wake();
  }

  ended() {
    if (this.isClosed) return;
    this.isClosed = true;
    this.closedAt = performance.now();
    this.markClosed();
    this.wake();
  }

  wake() {
    for (const waiter of this.waiters.splice(0)) waiter();
  }

  // Resolves when `ready()` is true; rejects with `what` after `ms`.
  until(ready, what, ms) {
    return new Promise((done, fail) => {
      const timer = setTimeout(() => fail(new Error(`${this.kind}: ${what} within ${ms} ms; received ${this.describe()}`)), ms);
      const look = () => {
        let value;
        try {
          value = ready();
        } catch (e) {
          clearTimeout(timer);
          fail(e);
          return;
        }
        if (value !== undefined) {
          clearTimeout(timer);
          done(value);
        } else {
          this.waiters.push(look);
        }
      };
      look();
    });
  }

  describe() {
    const last = this.frames.slice(-8).map((f) => (f.type === F.Type.refuse ? `Refuse "${F.textOf(f.payload)}"` : F.nameOf(f.type)));
    return `${this.total} bytes${last.length ? `, the last frames ${last.join(', ')}` : ''}`;
  }

  // The next frame received.
  next(ms = 3000) {
    return this.until(() => {
      if (this.frames.length) return this.frames.shift();
      if (this.isClosed) throw new Error(`${this.kind}: closed while a frame was awaited`);
      return undefined;
    }, 'no frame came', ms);
  }

  // Resolves once the relay has closed the connection.
  closed(ms = 3000) {
    return this.until(() => (this.isClosed ? true : undefined), 'the connection stayed open', ms);
  }

  // Counts bytes() from what comes next.
  skip() {
    this.base = this.total;
  }

  // The bytes received after skip(), once `count` of them have come.
  bytes(count, ms = 5000) {
    return this.until(() => {
      if (this.total - this.base >= count) return Buffer.concat(this.received).subarray(this.base);
      if (this.isClosed) throw new Error(`${this.kind}: closed after ${this.total - this.base} of ${count} bytes`);
      return undefined;
    }, `${count} bytes did not come`, ms);
  }
}

// A TCP client of the relay at 127.0.0.1:port.
export const everyClient = [];
// `from`: the local address to connect from (any of 127.0.0.0/8), so that one test can be
// several addresses and networks.
export function tcp(port, from = undefined) {
  return new Promise((done, fail) => {
    const client = new Client('tcp');
    everyClient.push([client, new Error().stack.split('\n').slice(2, 6).join(' ')]);
    const socket = connect({ port, host: '127.0.0.1', localAddress: from });
    client.socket = socket;
    client.send = (bytes) => socket.write(bytes);
    client.close = () => socket.end();
    client.cut = () => socket.destroy();
    socket.on('data', (d) => client.take(d));
    socket.on('close', () => client.ended());
    socket.once('error', (e) => (client.isClosed ? null : fail(e)));
    socket.on('error', () => {});
    socket.once('connect', () => done(client));
  });
}

// A WebSocket client of the relay at ws://127.0.0.1:port/relay, with `headers` in its request.
export function ws(port, path = '/relay', headers = {}) {
  return new Promise((done, fail) => {
    const client = new Client('ws');
    everyClient.push([client, new Error().stack.split('\n').slice(2, 6).join(' ')]);
    const socket = new WebSocket(`ws://127.0.0.1:${port}${path}`, { headers });
    socket.binaryType = 'nodebuffer';
    client.socket = socket;
    client.messages = 0;
    client.send = (bytes, binary = true) => socket.send(bytes, { binary });
    client.close = () => socket.close();
    client.cut = () => socket.terminate();
    socket.on('message', (d) => {
      client.messages += 1;
      client.take(d);
    });
    socket.on('close', () => client.ended());
    socket.once('error', (e) => (client.isClosed ? null : fail(e)));
    socket.on('error', () => {});
    socket.once('open', () => done(client));
  });
}

export const connectTo = (kind, port) => (kind === 'tcp' ? tcp(port) : ws(port));

// Expects a Refuse whose reason matches `pattern`, then the end of the connection.
export async function refused(client, pattern, ms = 3000) {
  const frame = await client.next(ms);
  if (frame.type !== F.Type.refuse) throw new Error(`${client.kind}: expected Refuse matching ${pattern}, got ${F.nameOf(frame.type)}`);
  const reason = F.textOf(frame.payload);
  if (!pattern.test(reason)) throw new Error(`${client.kind}: Refuse "${reason}" does not match ${pattern}`);
  await client.closed(ms);
  return reason;
}

// Expects the connection to end with a Refuse whose reason matches `pattern` as its last
// frame, whatever came before it.
export async function endedWith(client, pattern, ms = 3000) {
  await client.closed(ms);
  const last = client.frames[client.frames.length - 1];
  if (!last || last.type !== F.Type.refuse) throw new Error(`${client.kind}: the last frame was ${last ? F.nameOf(last.type) : 'none'}, not a Refuse`);
  const reason = F.textOf(last.payload);
  if (!pattern.test(reason)) throw new Error(`${client.kind}: Refuse "${reason}" does not match ${pattern}`);
  return reason;
}

const refuseText = (frame) => (frame.type === F.Type.refuse ? `"${F.textOf(frame.payload)}"` : '');

// Opens a room over `kind`: { client, code }.
export async function openRoom(port, kind = 'tcp') {
  const client = await connectTo(kind, port);
  client.send(F.open());
  const frame = await client.next();
  if (frame.type !== F.Type.room) throw new Error(`Open was answered with ${F.nameOf(frame.type)} ${refuseText(frame)}`);
  client.base = frame.bytes.length;  // bytes() counts from after the Room, the first frame
  return { client, code: F.textOf(frame.payload) };
}

// Enters room `code` as seat (0 the second player, 1 a watcher) over `kind`.
export async function enterRoom(port, code, seat = 0, kind = 'tcp') {
  const client = await connectTo(kind, port);
  client.send(F.enter(seat, code));
  const frame = await client.next();
  if (frame.type !== F.Type.room) throw new Error(`Enter was answered with ${F.nameOf(frame.type)} ${refuseText(frame)}`);
  client.base = frame.bytes.length;  // bytes() counts from after the Room, the first frame
  return client;
}
