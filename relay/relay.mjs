// The relay of the network duel (pojedynek-relay; docs/network.md is its contract, docs/relay.md
// how to run it): rooms named by a code of six letters, each with two seats (the opening
// machine on the left, the joining one on the right) and watchers. The native programs speak
// plain TCP to it and the page WebSocket (path /relay, binary messages of whole frames), both on
// one port, told apart by the first byte: a frame's type is below 0x20, an HTTP request starts
// with a letter.
//
// The relay copies the frames of one seat to the other unchanged and reads only what it needs
// to route: the first frame of a connection (Open or Enter), the type and length of every
// frame after it, and which frames are the left's Hello, Start and Refuse (before Start) and
// either seat's Input, Horizon and Bye (the watchers' log). Nobody it meets is trusted: every
// connection, room, log and buffer has a limit (`defaults`, each an option of createRelay), so
// nothing received can grow its memory without bound, and a watcher or a seat that does not
// read costs a bounded buffer: the duel never waits for a watcher, and a seat that sends
// faster than the other reads is paused (as TCP would hold it back).
import { randomInt } from 'node:crypto';
import { createServer } from 'node:http';
import { isIP } from 'node:net';
import { performance } from 'node:perf_hooks';
import * as F from './frames.mjs';
import { WebSocketServer } from './ws.mjs';

export const defaultPort = 28476;

export const defaults = {
  maxRooms: 1000,  // rooms open at once
  maxConnections: 4000,  // connections in rooms or on their way into one, all addresses
  maxConnectionsPerAddress: 32,  // of one IPv4 address or IPv6 /64
  maxAddresses: 50000,  // addresses remembered (their connections, room tokens, wrong codes)
  maxPending: 512,  // sockets that have not said yet what they are; past it the oldest goes
  roomBurst: 10,  // rooms one address can open at once (a token bucket) ...
  roomRefillMs: 6000,  // ... and one more token each this long
  wrongCodeDelayMs: 250,  // the answer to an address's second wrong code waits this long,
  wrongCodeMaxDelayMs: 5000,  // each further one twice as long, up to this, one after another;
  wrongCodeForgetMs: 60000,  // one wrong code is forgotten each this long
  waitingMs: 10 * 60000,  // a room without a second player (and no duel) is closed after it
  quietMs: 2 * 60000,  // a room with two seats (or a duel) where no frame passed for this long
  firstFrameMs: 10000,  // a connection must have sent its first frame by then
  maxWatchersPerRoom: 32,
  watcherLogBytes: 1 << 20,  // a room's log for watchers; past it no new watcher is taken
  maxLogBytes: 128 << 20,  // the logs of all rooms together; past it no log grows
  watcherBufferBytes: 32 << 10,  // unsent bytes to a watcher; one that falls further behind goes
  watcherDrainMs: 30000,  // a closed room's watchers have this long to take what is left
  seatBufferBytes: 32 << 10,  // unsent bytes to a seat before the other seat is paused
  wsMessageBytes: 64 << 10,  // the largest WebSocket message taken
  closeGraceMs: 5000,  // a connection the relay ends is cut if it has not gone by then
  pingMs: 30000,  // WebSocket pings, so that a waiting page's connection is not idle
  sweepMs: 1000,  // how often the room and address timers are looked at
  trustProxy: [],  // addresses of proxies whose X-Forwarded-For is believed (WebSocket only)
};

const clock = () => performance.now();
const noop = () => {};
const empty = Buffer.alloc(0);
const chunkBytes = 16 << 10;  // a watcher's log is sent in pieces of whole frames up to this
const largestInner = 255;  // a frame that fits in Seated (1 byte of seat + the frame <= 256)

// "10 minutes", "2 s", "300 ms".
function say(ms) {
  if (ms >= 60000 && ms % 60000 === 0) return ms === 60000 ? '1 minute' : `${ms / 60000} minutes`;
  if (ms >= 1000 && ms % 1000 === 0) return `${ms / 1000} s`;
  return `${ms} ms`;
}

// Bytes from outside as a short printable quote: \xNN for what is not printable ASCII.
function quote(bytes, longest = 16) {
  let text = '';
  for (const byte of bytes.subarray(0, longest)) {
    text += byte >= 0x20 && byte <= 0x7e && byte !== 0x5c ? String.fromCharCode(byte)
      : `\\x${byte.toString(16).padStart(2, '0')}`;
  }
  return bytes.length > longest ? `${text}...` : text;
}

// How many periods of `ms` passed from `then` to `now` (a period of 0: as many as it takes).
const since = (then, now, ms) => (ms > 0 ? (now - then) / ms : Infinity);

const isCode = (text) => text.length === F.codeLength && [...text].every((c) => F.codeLetters.includes(c));
const newCode = () => Array.from({ length: F.codeLength },
  () => F.codeLetters[randomInt(F.codeLetters.length)]).join('');

// What the per-address limits count a connection under: an IPv4 address as it is (also when
// it comes as ::ffff:a.b.c.d), an IPv6 address by its /64, the block one subscriber holds.
export function addressKey(address) {
  const text = String(address || '');
  if (text.startsWith('::ffff:') && isIP(text.slice(7)) === 4) return text.slice(7);
  if (isIP(text) !== 6) return text;
  let groups;
  if (text.includes('::')) {
    const [head, tail] = text.split('::');
    const h = head ? head.split(':') : [];
    const t = tail ? tail.split(':') : [];
    groups = [...h, ...Array(Math.max(0, 8 - h.length - t.length)).fill('0'), ...t];
  } else {
    groups = text.split(':');
  }
  return `${groups.slice(0, 4).map((g) => parseInt(g, 16).toString(16)).join(':')}::/64`;
}

function checkedLimits(options) {
  const limits = { ...defaults };
  for (const [name, value] of Object.entries(options || {})) {
    if (!(name in defaults)) throw new TypeError(`unknown relay option: ${name}`);
    if (name === 'trustProxy') {
      if (!Array.isArray(value)) throw new TypeError('relay option trustProxy: a list of addresses');
      limits.trustProxy = value.map(addressKey);
    } else if (!(Number.isFinite(value) && value >= 0)) {
      throw new TypeError(`relay option ${name}: ${value} is not a number of 0 or more`);
    } else {
      limits[name] = value;
    }
  }
  if (limits.sweepMs <= 0 || limits.pingMs <= 0) {
    throw new TypeError('relay options sweepMs and pingMs must be above 0');
  }
  return limits;
}

// What is wrong with a frame's header, or null: `first` for a connection's first frame.
function headerFault(type, length, first) {
  if (type === 0 || type > F.lastType) return `unknown frame type ${type}`;
  const name = F.nameOf(type);
  if (first && type !== F.Type.open && type !== F.Type.enter) return `the relay takes Open or Enter first, not ${name}`;
  if (!first && type >= F.Type.open) {
    return `${name} is the relay's frame: after the first frame a seat sends only the game's`;
  }
  if (length > F.largestPayload) return `${name}: payload of ${length} bytes is over the limit of ${F.largestPayload}`;
  return null;
}

function versionFault(name, payload) {
  if (!payload.subarray(0, 4).equals(F.magic)) {
    return `${name}: the magic is ${quote(payload.subarray(0, 4))}, not PJDK`;
  }
  const version = payload.readUInt16BE(4);
  if (version !== F.protocolVersion) {
    return `${name}: protocol version ${version}; this relay speaks version ${F.protocolVersion}`;
  }
  return null;
}

// A Seated frame around bytes[start, end) (a whole frame of `seat`).
function seatedFrom(seat, bytes, start, end) {
  const length = end - start;
  const seated = Buffer.allocUnsafe(F.headerBytes + 1 + length);
  seated[0] = F.Type.seated;
  seated.writeUInt16BE(1 + length, 1);
  seated[3] = seat;
  bytes.copy(seated, 4, start, end);
  return seated;
}

// The end of the whole frames of log[from, to) that fit in `most` bytes (at least one frame).
function frameBoundary(log, from, to, most) {
  let at = from;
  while (at < to) {
    const next = at + F.headerBytes + log.readUInt16BE(at + 1);
    if (next - from > most && at > from) break;
    at = next;
  }
  return at;
}

// ---- Rooms.

class Room {
  constructor(relay, code, left) {
    this.relay = relay;
    this.code = code;
    this.left = left;
    this.right = null;
    this.watchers = new Set();
    this.live = 0;  // watchers that have had the log and take frames as they pass
    this.started = false;
    this.closed = false;
    const now = clock();
    this.waitingSince = now;
    this.lastPassAt = now;
    this.leftHello = null;  // before Start: the latest Hello of the left
    this.log = null;  // from Start: Seated frames (Hello, Start, Inputs), log[0, logBytes)
    this.logBytes = 0;
    this.logFull = false;
    this.horizons = null;  // from Start: the latest Horizon of each seat
    this.horizonBytes = [0, 0];
    this.byes = [null, null];  // the latest Bye of each seat, as Seated
  }

  seatRight(link) {
    link.role = 'right';
    link.seat = 1;
    link.room = this;
    this.right = link;
    this.lastPassAt = clock();
    link.send(F.room(this.code));
  }

  addWatcher(link) {
    link.role = 'watcher';
    link.room = this;
    const watcher = { link, state: 'waiting', cursor: 0, endWhenServed: false };
    link.watch = watcher;
    this.watchers.add(watcher);
    link.send(F.room(this.code));
    if (this.started) this.catchUp(watcher);
  }

  dropWatcher(watcher) {
    if (!this.watchers.delete(watcher)) return;
    if (watcher.state === 'live') this.live -= 1;
  }

  // A whole frame of `seat`, bytes[start, end), seen on its way: what the room keeps of it.
  // True when the frame frees the right seat once passed (the left refused it before Start).
  // A Refuse of the left before Start with the seat empty already is answered with Vacant here.
  seen(seat, type, bytes, start, end) {
    if (!this.started) {
      if (seat !== 0) return false;
      if (type === F.Type.hello) this.leftHello = Buffer.from(bytes.subarray(start, end));
      else if (type === F.Type.start && this.right) this.begin(bytes.subarray(start, end));
      if (type !== F.Type.refuse) return false;
      // Every Refuse before Start is answered with a Vacant, also when the player had gone
      // already: the left takes nothing as a new player's until that Vacant.
      if (this.right === null) this.left.send(F.vacant());
      return this.right !== null;
    }
    if (type !== F.Type.input && type !== F.Type.horizon && type !== F.Type.bye) return false;
    if (end - start > largestInner) return false;  // no such frame of the game fits; not for watchers
    if (type === F.Type.horizon) {
      bytes.copy(this.horizons[seat], 0, start, end);
      this.horizonBytes[seat] = end - start;
      if (this.live === 0) return false;
    }
    const seated = seatedFrom(seat, bytes, start, end);
    if (type === F.Type.input) this.append(seated);
    else if (type === F.Type.bye) this.byes[seat] = seated;
    if (this.live > 0) this.toLive(seated);
    return false;
  }

  begin(start) {
    this.started = true;
    this.log = Buffer.allocUnsafe(1024);
    this.horizons = [Buffer.alloc(largestInner), Buffer.alloc(largestInner)];
    if (this.leftHello && this.leftHello.length <= largestInner) this.append(F.seated(0, this.leftHello));
    this.leftHello = null;
    this.append(F.seated(0, start));
    for (const watcher of this.watchers) this.catchUp(watcher);
  }

  append(seated) {
    if (this.logFull) return;
    const limit = this.relay.limits.watcherLogBytes;
    const relay = this.relay;
    if (this.logBytes + seated.length > limit || relay.logBytes + seated.length > relay.limits.maxLogBytes) {
      // Watchers still on their way through the log would miss what is not kept: they go.
      this.logFull = true;
      for (const watcher of this.watchers) {
        if (watcher.state === 'catching') watcher.link.refuse(this.tooFar());
      }
      return;
    }
    if (this.logBytes + seated.length > this.log.length) {
      const grown = Buffer.allocUnsafe(Math.min(limit, Math.max(2 * this.log.length, this.logBytes + seated.length)));
      this.log.copy(grown, 0, 0, this.logBytes);
      this.log = grown;  // pieces already sent keep the old buffer alive until written
    }
    seated.copy(this.log, this.logBytes);
    this.logBytes += seated.length;
    relay.logBytes += seated.length;
  }

  tooFar() {
    return `room ${this.code}: the duel went too far to be watched from its start`;
  }

  toLive(seated) {
    const most = this.relay.limits.watcherBufferBytes;
    for (const watcher of this.watchers) {
      if (watcher.state !== 'live') continue;
      if (watcher.link.buffered + seated.length > most) watcher.link.drop();
      else watcher.link.send(seated);
    }
  }

  catchUp(watcher) {
    watcher.state = 'catching';
    watcher.cursor = 0;
    this.pump(watcher);
  }

  // Sends a watcher the log in pieces (views of the log, not copies), each once the one before
  // has left, then the latest horizons and byes; from then on the watcher is live. A watcher on
  // its way is always waiting for a piece to leave.
  pump(watcher) {
    const link = watcher.link;
    if (link.done) return;
    while (watcher.cursor < this.logBytes) {
      if (link.buffered > 0) {
        link.whenDrained(() => this.pump(watcher));
        return;
      }
      const end = frameBoundary(this.log, watcher.cursor, this.logBytes, chunkBytes);
      const piece = this.log.subarray(watcher.cursor, end);
      watcher.cursor = end;
      link.send(piece);
    }
    const tail = [];
    for (const seat of [0, 1]) {
      if (this.horizonBytes[seat]) tail.push(F.seated(seat, this.horizons[seat].subarray(0, this.horizonBytes[seat])));
    }
    for (const bye of this.byes) if (bye) tail.push(bye);
    if (tail.length) link.send(Buffer.concat(tail));
    watcher.state = 'live';
    this.live += 1;
    if (watcher.endWhenServed) link.finish();
  }

  // Passes bytes (whole frames) of seat `from` to the other seat, if there is one.
  pass(from, bytes) {
    const to = from === this.left ? this.right : this.left;
    if (!to) return;
    this.lastPassAt = clock();
    to.send(bytes);
    if (!from.throttled && to.buffered > this.relay.limits.seatBufferBytes) {
      from.throttled = true;
      from.pauseReading();
      to.whenDrained(() => from.unthrottle());
    }
  }

  // The right seat's connection ended (or the relay refused it): the left hears Vacant.
  rightLeft(link) {
    if (this.right !== link) return;
    this.right = null;
    this.waitingSince = clock();
    this.left.unthrottle();
    this.left.send(F.vacant());
  }

  // The left refused the right before Start: the Refuse has been passed; the right goes.
  vacate() {
    const right = this.right;
    this.right = null;
    right.role = 'gone';
    right.leave();
    this.waitingSince = clock();
    this.left.unthrottle();
    this.left.send(F.vacant());
  }

  // Closes the room: the seats are ended (with Refuse(reason) if given; the left's frames sent
  // before it went have been passed), the watchers are served what there is, then ended.
  close(reason) {
    if (this.closed) return;
    this.closed = true;
    this.relay.rooms.delete(this.code);
    this.relay.logBytes -= this.logBytes;  // (watchers on their way keep it a while longer)
    for (const seat of [this.right, this.left]) {
      if (!seat || seat.done) continue;
      if (reason) seat.send(F.refuse(reason));
      seat.role = 'gone';
      seat.leave();
    }
    this.right = null;
    for (const watcher of this.watchers) {
      watcher.endWhenServed = true;
      if (watcher.state === 'catching') watcher.link.killAfter(this.relay.limits.watcherDrainMs);
      else watcher.link.finish();
    }
  }
}

// ---- Connections: what both kinds share, then TCP and WebSocket.

class Link {
  constructor(relay, entry) {
    this.relay = relay;
    this.entry = entry;
    this.role = 'new';  // new, answering (a wrong code, answered later), left, right, watcher, gone
    this.room = null;
    this.seat = -1;
    this.watch = null;
    this.rest = null;  // the start of an incomplete frame (TCP)
    this.done = false;  // left: nothing it sends is read any more
    this.ended = false;  // the relay's side is closed: nothing more is written
    this.throttled = false;
    this.killer = null;
    // What waits to be sent while the transport still holds an earlier write: one buffer, so
    // that a connection that reads slowly costs its bytes and not an object for each frame.
    this.outbox = null;
    this.outboxBytes = 0;
    this.waiters = [];  // called once everything has been handed to the kernel
    this.awaiting = false;  // an empty write is on its way behind what the transport holds
    this.written = () => this.onWritten();
    entry.connections += 1;
    relay.links.add(this);
    const ms = relay.limits.firstFrameMs;
    this.timer = setTimeout(() => this.refuse(`nothing came for ${say(ms)}: the relay takes Open or Enter first`), ms);
    this.timer.unref();
  }

  // Bytes received: whole frames, and over TCP the start of the next one. `whole`: a WebSocket
  // message, which must end with a frame.
  received(data, whole) {
    if (this.done || this.role === 'answering' || this.role === 'gone') return;
    if (this.role === 'watcher') {
      this.refuse('a watcher sends nothing after Enter');
      return;
    }
    let bytes = data;
    if (this.rest) {
      bytes = Buffer.concat([this.rest, data]);
      this.rest = null;
    }
    let at = 0;
    let run = 0;  // where the frames not yet passed begin
    while (bytes.length - at >= F.headerBytes) {
      const type = bytes[at];
      const length = bytes.readUInt16BE(at + 1);
      const fault = headerFault(type, length, this.role === 'new');
      if (fault) {
        this.pass(bytes, run, at);
        this.refuse(fault);
        return;
      }
      const end = at + F.headerBytes + length;
      if (end > bytes.length) break;
      if (this.role === 'new') {
        this.first(type, bytes.subarray(at + F.headerBytes, end));
        at = end;
        run = at;
        if (this.done || this.role === 'answering') return;
        if (this.role === 'watcher') {
          if (at < bytes.length) this.refuse('a watcher sends nothing after Enter');
          return;
        }
        continue;
      }
      const frees = this.room.seen(this.seat, type, bytes, at, end);
      at = end;
      if (frees) {
        this.pass(bytes, run, at);
        run = at;
        this.room.vacate();
      }
    }
    this.pass(bytes, run, at);
    if (at < bytes.length) {
      if (whole) {
        this.refuse('a frame does not end in its WebSocket message (each message holds whole frames)');
        return;
      }
      this.rest = Buffer.from(bytes.subarray(at));  // at most one frame: the header was checked
    }
  }

  // Sends bytes (whole frames): at once when the transport holds nothing, else into the outbox,
  // which goes as one write when the transport is done.
  send(bytes) {
    if (this.ended) return;
    if (this.outboxBytes === 0 && this.transportBuffered === 0) {
      this.transportWrite(bytes);
      return;
    }
    const need = this.outboxBytes + bytes.length;
    if (!this.outbox || need > this.outbox.length) {
      // Twice as large while small, then a little more than needed: what a seat or a watcher
      // may hold is bounded by its limit, and so is the outbox's size.
      const size = need > 32768 ? need + 4096 : Math.max(need, 2 * (this.outbox ? this.outbox.length : 1024));
      const grown = Buffer.allocUnsafe(size);
      if (this.outbox) this.outbox.copy(grown, 0, 0, this.outboxBytes);
      this.outbox = grown;
    }
    bytes.copy(this.outbox, this.outboxBytes);
    this.outboxBytes = need;
    this.awaitTransport();
  }

  // Bytes not yet handed to the kernel.
  get buffered() { return this.transportBuffered + this.outboxBytes; }

  whenDrained(waiter) {
    this.waiters.push(waiter);
    this.awaitTransport();
  }

  // A write that the kernel did not take at once is followed by an empty one, whose callback
  // says when both are done (a callback on every write would cost the relay a fifth of its
  // time); also after what others wrote (a WebSocket's pong).
  awaitTransport() {
    if (this.awaiting || this.transportGone || this.ended && this.outboxBytes === 0) return;
    if (this.transportBuffered === 0) {
      process.nextTick(this.written);
      return;
    }
    this.awaiting = true;
    this.transportFlushed(this.written);
  }

  // The transport has sent what it held (the callback of the empty write after it): the outbox
  // goes next, and once nothing is held, the waiters are called.
  onWritten() {
    this.awaiting = false;
    if (this.transportBuffered > 0) {
      this.awaitTransport();
      return;
    }
    if (this.outboxBytes > 0) {
      const bytes = this.outbox.subarray(0, this.outboxBytes);
      this.outbox = null;
      this.outboxBytes = 0;
      this.transportWrite(bytes);
      if (this.transportBuffered > 0) return;  // awaited again
    }
    const waiters = this.waiters;
    this.waiters = [];
    for (const waiter of waiters) waiter();
  }

  pass(bytes, from, to) {
    if (to > from && (this.role === 'left' || this.role === 'right')) this.room.pass(this, bytes.subarray(from, to));
  }

  // The first frame: Open or Enter (its header checked).
  first(type, payload) {
    clearTimeout(this.timer);
    this.timer = null;
    const name = F.nameOf(type);
    if (type === F.Type.open && payload.length !== 6) {
      this.refuse(`Open: payload of ${payload.length} bytes, not 6 (magic and version)`);
      return;
    }
    if (type === F.Type.enter && payload.length < 8) {
      this.refuse(`Enter: payload of ${payload.length} bytes is too short (magic, version, seat, code)`);
      return;
    }
    const fault = versionFault(name, payload);
    if (fault) {
      this.refuse(fault);
      return;
    }
    if (type === F.Type.open) {
      this.relay.openRoom(this);
      return;
    }
    const seat = payload[6];
    if (payload.length !== 8 + payload[7]) {
      this.refuse(`Enter: a code of ${payload[7]} bytes does not fill a payload of ${payload.length} bytes`);
      return;
    }
    if (seat !== F.Seat.player && seat !== F.Seat.watcher) {
      this.refuse(`Enter: seat ${seat} is neither 0 (the second player) nor 1 (a watcher)`);
      return;
    }
    this.relay.enter(this, seat, payload.subarray(8));
  }

  // Says why in a Refuse, then leaves.
  refuse(reason) {
    if (this.done) return;
    this.send(F.refuse(reason));
    this.leave();
  }

  // Nothing this connection sends is read any more; its room hears of it; the relay's side is
  // closed once what it has to send is sent.
  leave() {
    if (this.done) return;
    this.done = true;
    clearTimeout(this.timer);
    this.timer = null;
    if (this.role === 'left') this.room.close(null);
    else if (this.role === 'right') this.room.rightLeft(this);
    else if (this.role === 'watcher') this.room.dropWatcher(this.watch);
    this.rest = null;
    this.unthrottle();
    this.finish();
  }

  // Closes the relay's side after what is queued; the connection is cut if it is not gone in
  // closeGraceMs.
  finish() {
    if (this.ended) return;
    this.ended = true;
    if (this.outboxBytes > 0) this.transportWrite(this.outbox.subarray(0, this.outboxBytes));
    this.outbox = null;
    this.outboxBytes = 0;
    this.endTransport();
    this.killAfter(this.relay.limits.closeGraceMs);
  }

  killAfter(ms) {
    clearTimeout(this.killer);
    this.killer = setTimeout(() => this.kill(), ms);
    this.killer.unref();
  }

  // A watcher that fell behind: cut at once.
  drop() {
    this.leave();
    this.kill();
  }

  // Reads again (after it has left too: what comes is thrown away, and its end is seen).
  unthrottle() {
    if (!this.throttled) return;
    this.throttled = false;
    this.resumeReading();
  }

  // The connection is closed: it no longer counts.
  gone() {
    if (!this.relay.links.has(this)) return;
    this.ended = true;
    this.leave();
    clearTimeout(this.killer);
    this.entry.connections -= 1;
    this.relay.links.delete(this);
    this.relay.linkGone();
  }
}

class TcpLink extends Link {
  constructor(relay, entry, socket) {
    super(relay, entry);
    this.socket = socket;
    socket.setNoDelay(true);
    socket.setKeepAlive(true, 30000);
    socket.on('data', (chunk) => this.received(chunk, false));
    socket.on('end', () => this.leave());
    socket.on('close', () => this.gone());
    socket.on('error', noop);
  }

  transportWrite(bytes) {
    this.socket.write(bytes);
    if (this.socket.writableLength > 0) this.awaitTransport();
  }

  transportFlushed(done) { this.socket.write(empty, done); }
  get transportGone() { return this.socket.destroyed; }
  get transportBuffered() { return this.socket.writableLength; }
  pauseReading() { this.socket.pause(); }
  resumeReading() { this.socket.resume(); }
  endTransport() { this.socket.end(); }
  kill() { this.socket.destroy(); }
  ping() {}
}

class WsLink extends Link {
  constructor(relay, entry, ws) {
    super(relay, entry);
    this.ws = ws;
    ws.on('message', (data, binary) => {
      const bytes = Buffer.isBuffer(data) ? data : Buffer.concat([].concat(data).map((d) => Buffer.from(d)));
      if (binary || this.role === 'watcher') this.received(bytes, true);
      else this.refuse('the relay takes binary messages, not text');
    });
    ws.on('close', () => this.gone());
    ws.on('error', noop);
  }

  transportWrite(bytes) {
    if (this.ws.readyState !== 1) return;
    this.ws.send(bytes, { binary: true });
    if (this.ws.bufferedAmount > 0) this.awaitTransport();
  }

  // The empty write goes to the socket under the WebSocket: ws hands a message's bytes to it
  // at once (without compression), so it comes after them.
  transportFlushed(done) { this.ws._socket.write(empty, done); }
  get transportGone() { return !this.ws._socket || this.ws._socket.destroyed; }

  get transportBuffered() { return this.ws.bufferedAmount; }
  pauseReading() { this.ws.pause(); }
  resumeReading() { this.ws.resume(); }
  endTransport() { this.ws.close(1000); }
  kill() { this.ws.terminate(); }
  ping() { if (this.ws.readyState === 1) this.ws.ping(); }
}

// ---- The relay.

class Relay {
  constructor(options) {
    this.limits = checkedLimits(options);
    this.rooms = new Map();  // code -> Room
    this.links = new Set();
    this.pending = new Map();  // socket -> its timer, until it says what it is
    this.addresses = new Map();  // addressKey -> what the per-address limits count
    this.logBytes = 0;  // of all rooms' logs
    this.closing = null;
    this.whenEmpty = noop;
    this.lastPing = clock();
    this.wss = new WebSocketServer({ noServer: true, clientTracking: false, perMessageDeflate: false,
      maxPayload: this.limits.wsMessageBytes });
    this.sweeper = setInterval(() => this.sweep(), this.limits.sweepMs);
    this.sweeper.unref();
  }

  // Takes the connections of an HTTP server on its port: those whose first byte is a frame's
  // type become relay connections, the rest go to the server's own handling (the listeners of
  // 'connection' it has at this call); WebSocket upgrades at /relay become relay connections,
  // other upgrades are answered 404. `claimed(socket)` is called for a socket the relay takes
  // from the server; `holdHttp` keeps counting the server's own sockets as pending (when nothing
  // else limits them).
  attach(server, { claimed = noop, holdHttp = false } = {}) {
    const http = server.listeners('connection');
    server.removeAllListeners('connection');
    const toHttp = (socket) => {
      for (const listener of http) listener.call(server, socket);
    };
    server.on('connection', (socket) => this.sort(socket, toHttp, { claimed, holdHttp }));
    server.on('upgrade', (request, socket, head) => {
      claimed(socket);
      this.upgrade(request, socket, head);
    });
  }

  // A new socket: waits for its first byte (firstFrameMs at most) to know what it is.
  sort(socket, toHttp, { claimed = noop, holdHttp = false } = {}) {
    socket.on('error', noop);
    if (this.closing || !socket.remoteAddress) {
      socket.destroy();
      return;
    }
    this.hold(socket);
    const onEnd = () => socket.destroy();
    socket.once('end', onEnd);
    socket.once('data', (chunk) => {
      socket.removeListener('end', onEnd);
      socket.pause();
      if (chunk[0] < 0x20) {
        this.release(socket);
        claimed(socket);
        this.takeTcp(socket, chunk);
        return;
      }
      if (holdHttp) {
        clearTimeout(this.pending.get(socket));
        this.pending.set(socket, null);
      } else {
        this.release(socket);
      }
      socket.unshift(chunk);
      toHttp(socket);
      socket.resume();
    });
  }

  hold(socket) {
    if (this.pending.size >= this.limits.maxPending) {
      const [oldest] = this.pending.keys();
      this.release(oldest);
      oldest.destroy();
    }
    const timer = setTimeout(() => socket.destroy(), this.limits.firstFrameMs);
    timer.unref();  // the relay's timers never keep a process alive by themselves
    this.pending.set(socket, timer);
    socket.once('close', () => this.release(socket));
  }

  release(socket) {
    if (!this.pending.has(socket)) return;
    clearTimeout(this.pending.get(socket));
    this.pending.delete(socket);
  }

  // The address's entry, made if new; null when the table is full.
  entryOf(key) {
    let entry = this.addresses.get(key);
    if (!entry) {
      if (this.addresses.size >= this.limits.maxAddresses) return null;
      const now = clock();
      entry = { connections: 0, tokens: this.limits.roomBurst, tokensAt: now, strikes: 0, strikesAt: now,
        nextAnswerAt: 0 };
      this.addresses.set(key, entry);
    }
    return entry;
  }

  // The entry of a connection that may come in, or the reason it may not.
  admit(key) {
    const limits = this.limits;
    if (this.closing) return { reason: 'the relay is shutting down' };
    if (this.links.size >= limits.maxConnections) {
      return { reason: `the relay is full (${limits.maxConnections} connections); try again later` };
    }
    const entry = this.entryOf(key);
    if (!entry) return { reason: 'the relay is busy; try again later' };
    if (entry.connections >= limits.maxConnectionsPerAddress) {
      return { reason: `too many connections from this address (${limits.maxConnectionsPerAddress})` };
    }
    return { entry };
  }

  takeTcp(socket, chunk) {
    const { entry, reason } = this.admit(addressKey(socket.remoteAddress));
    if (!entry) {
      // Said and closed at once, not counted: the bytes wait in the kernel, not here.
      socket.on('data', noop);
      socket.end(F.refuse(reason), () => socket.destroy());
      setTimeout(() => socket.destroy(), this.limits.closeGraceMs).unref();
      socket.resume();
      return;
    }
    const link = new TcpLink(this, entry, socket);
    link.received(chunk, false);
    socket.resume();  // after a refusal too: what comes is thrown away, and the end is seen
  }

  // Whom a WebSocket connection comes from: the socket's address, or the last one of
  // X-Forwarded-For when the socket comes from a proxy of trustProxy.
  addressOf(request) {
    const address = request.socket.remoteAddress;
    const forwarded = request.headers['x-forwarded-for'];
    if (typeof forwarded === 'string' && this.limits.trustProxy.includes(addressKey(address))) {
      const last = forwarded.split(',').pop().trim();
      if (isIP(last)) return last;
    }
    return address;
  }

  upgrade(request, socket, head) {
    socket.on('error', noop);
    this.release(socket);
    let path = null;
    try {
      path = new URL(request.url, 'http://relay').pathname;
    } catch {
      // a broken address: not found
    }
    if (path !== '/relay' || this.closing) {
      socket.end('HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n', () => socket.destroy());
      return;
    }
    const key = addressKey(this.addressOf(request));
    if (socket.destroyed) return;
    this.wss.handleUpgrade(request, socket, head, (ws) => {
      const { entry, reason } = this.admit(key);
      if (entry) {
        new WsLink(this, entry, ws);  // it lives on in this.links
        return;
      }
      ws.on('error', noop);
      ws.send(F.refuse(reason));
      ws.close(1000);
      setTimeout(() => ws.terminate(), this.limits.closeGraceMs).unref();
    });
  }

  // Takes a token of the address's bucket: 0, or how long until there is one.
  takeToken(entry) {
    const { roomBurst, roomRefillMs } = this.limits;
    const now = clock();
    entry.tokens = Math.min(roomBurst, entry.tokens + since(entry.tokensAt, now, roomRefillMs));
    entry.tokensAt = now;
    if (entry.tokens >= 1) {
      entry.tokens -= 1;
      return 0;
    }
    return (1 - entry.tokens) * roomRefillMs;
  }

  openRoom(link) {
    if (this.rooms.size >= this.limits.maxRooms) {
      link.refuse(`the relay holds as many rooms as it can (${this.limits.maxRooms}); try again later`);
      return;
    }
    const wait = this.takeToken(link.entry);
    if (wait > 0) {
      link.refuse(`too many rooms opened from this address; the next one in ${Math.ceil(wait / 1000)} s`);
      return;
    }
    let code = newCode();
    while (this.rooms.has(code)) code = newCode();
    const room = new Room(this, code, link);
    this.rooms.set(code, room);
    link.role = 'left';
    link.seat = 0;
    link.room = room;
    link.send(F.room(code));
  }

  enter(link, seat, codeBytes) {
    const code = codeBytes.toString('latin1');
    const room = isCode(code) ? this.rooms.get(code) : undefined;
    if (!room) {
      this.wrongCode(link, isCode(code) ? `no room ${code}`
        : `no room ${quote(codeBytes)}: a room's code is ${F.codeLength} letters of ${F.codeLetters}`);
      return;
    }
    const limits = this.limits;
    if (seat === F.Seat.player) {
      if (room.started) link.refuse(`room ${code}: its duel has started`);
      else if (room.right) link.refuse(`room ${code} already has its second player`);
      else room.seatRight(link);
    } else if (room.logFull) {
      link.refuse(room.tooFar());
    } else if (room.watchers.size >= limits.maxWatchersPerRoom) {
      link.refuse(`room ${code} has as many watchers as it takes (${limits.maxWatchersPerRoom})`);
    } else {
      room.addWatcher(link);
    }
  }

  // A code that names no room: the answer of an address's second wrong code waits
  // wrongCodeDelayMs, each further one twice as long (up to wrongCodeMaxDelayMs), and the
  // answers come one after another, so that connections at once do not guess faster.
  wrongCode(link, reason) {
    const { wrongCodeDelayMs, wrongCodeMaxDelayMs, wrongCodeForgetMs } = this.limits;
    const entry = link.entry;
    const now = clock();
    entry.strikes = Math.max(0, entry.strikes - since(entry.strikesAt, now, wrongCodeForgetMs));
    entry.strikesAt = now;
    entry.strikes += 1;
    const strikes = Math.ceil(entry.strikes);
    const delay = strikes <= 1 ? 0 : Math.min(wrongCodeMaxDelayMs, wrongCodeDelayMs * 2 ** (strikes - 2));
    const at = Math.max(now, entry.nextAnswerAt) + delay;
    entry.nextAnswerAt = at;
    if (at <= now) {
      link.refuse(reason);
      return;
    }
    link.role = 'answering';
    link.timer = setTimeout(() => {
      link.timer = null;
      link.refuse(reason);
    }, at - now);
    link.timer.unref();
  }

  sweep() {
    const now = clock();
    const limits = this.limits;
    for (const room of this.rooms.values()) {
      if (!room.right && !room.started) {
        if (now - room.waitingSince >= limits.waitingMs) {
          room.close(`room ${room.code} closed: no second player came for ${say(limits.waitingMs)}`);
        }
      } else if (now - room.lastPassAt >= limits.quietMs) {
        room.close(`room ${room.code} closed: nothing passed in it for ${say(limits.quietMs)}`);
      }
    }
    for (const [key, entry] of this.addresses) {
      if (entry.connections > 0 || entry.nextAnswerAt > now) continue;
      const tokens = entry.tokens + since(entry.tokensAt, now, limits.roomRefillMs);
      const strikes = entry.strikes - since(entry.strikesAt, now, limits.wrongCodeForgetMs);
      if (tokens >= limits.roomBurst && strikes <= 0) this.addresses.delete(key);
    }
    if (now - this.lastPing >= limits.pingMs) {
      this.lastPing = now;
      for (const link of this.links) link.ping();
    }
  }

  linkGone() {
    if (this.closing && this.links.size === 0) this.whenEmpty();
  }

  // Closes every room in order (a room whose duel has not started hears why), ends every
  // connection, and resolves when all are gone (those that do not go are cut after
  // closeGraceMs).
  close() {
    if (this.closing) return this.closing;
    clearInterval(this.sweeper);
    this.closing = new Promise((done) => {
      this.whenEmpty = done;
    });
    for (const socket of [...this.pending.keys()]) {
      this.release(socket);
      socket.destroy();
    }
    for (const room of [...this.rooms.values()]) room.close(room.started ? null : 'the relay is shutting down');
    for (const link of [...this.links]) {
      if (link.role === 'new' || link.role === 'answering') link.refuse('the relay is shutting down');
      link.finish();
    }
    setTimeout(() => {
      for (const link of [...this.links]) link.kill();
    }, this.limits.closeGraceMs).unref();
    if (this.links.size === 0) this.whenEmpty();
    return this.closing;
  }

  // What it holds now: rooms, connections (in rooms or on their way), sockets pending, watchers,
  // addresses remembered, the bytes of the watchers' logs, and the most bytes waiting to be sent
  // to one connection.
  stats() {
    let watchers = 0;
    let buffered = 0;
    for (const room of this.rooms.values()) watchers += room.watchers.size;
    for (const link of this.links) buffered = Math.max(buffered, link.buffered);
    return { rooms: this.rooms.size, connections: this.links.size, pending: this.pending.size, watchers,
      addresses: this.addresses.size, logBytes: this.logBytes, buffered };
  }
}

// A relay with the limits of `defaults` overridden by `options`; give it connections with
// attach(server) (or sort and upgrade).
export function createRelay(options = {}) {
  return new Relay(options);
}

// The relay alone on its own port (what pojedynek-relay runs): an HTTP server that answers
// nothing but the WebSocket upgrade at /relay, and TCP. Resolves to { relay, server } once it
// listens (port 0: any free port).
export async function listen({ host = '127.0.0.1', port = defaultPort, ...options } = {}) {
  const relay = createRelay(options);
  const server = createServer((request, response) => {
    const upgrade = request.url === '/relay';
    response.writeHead(upgrade ? 426 : 404, { 'Content-Type': 'text/plain', Connection: 'close' });
    response.end(upgrade ? 'the relay speaks WebSocket here\n' : 'pojedynek-relay: WebSocket at /relay, and TCP\n');
  });
  server.headersTimeout = relay.limits.firstFrameMs;
  server.requestTimeout = relay.limits.firstFrameMs;
  server.keepAliveTimeout = 1000;
  relay.attach(server, { holdHttp: true });
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, host, () => {
      server.removeListener('error', fail);
      done();
    });
  });
  return { relay, server };
}
