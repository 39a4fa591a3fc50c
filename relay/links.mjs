// The relay's connections: what a TCP one and a WebSocket one share (Link: reading frames out
// of what arrives and checking each header, the first frame, sending with a bounded outbox,
// leaving and closing in order), then TCP's (ws_link.mjs has the WebSocket's). Relay (relay.mjs) makes a link for each
// connection it admits; the link hands its first frame back to the relay (openRoom, enter) and
// every frame after it to its room (rooms.mjs).
//
// Every byte written to a connection counts toward its maxUnsentBytes, whoever wrote it: the
// frames passed, the relay's own answers (Vacant, Refuse) and, over WebSocket, the pongs that
// ws sends by itself. A connection with more than that unsent is cut: a peer that sends and
// reads nothing cannot make the relay hold what it does not take.
import * as F from './frames.mjs';
import { quote, say } from './words.mjs';

const noop = () => {};
export const empty = Buffer.alloc(0);

// What is wrong with a frame's header, or null: `first` for a connection's first frame.
function headerFault(type, length, first) {
  if (type === 0 || type > F.lastType) return `unknown frame type ${type}`;
  const name = F.nameOf(type);
  if (first && type !== F.Type.open && type !== F.Type.enter) return `the relay takes Open or Enter first, not ${name}`;
  if (!first && type >= F.Type.open && type <= F.Type.seated) {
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

export class Link {
  // `admitted`: the entries of its address and network (admission.mjs), which count it.
  constructor(relay, { entry, network }) {
    this.relay = relay;
    this.entry = entry;
    this.network = network;
    // new, opening (the store asked), answering (a wrong code, answered later), left, right,
    // watcher, gone
    this.role = 'new';
    this.held = null;  // while opening: { bytes, whole } that came behind the Open
    this.room = null;
    this.seat = -1;
    this.watch = null;
    this.rest = null;  // the start of an incomplete frame (TCP)
    this.done = false;  // left: nothing it sends is read any more
    this.ended = false;  // the relay's side is closed: nothing more is written
    this.throttled = false;
    this.overflowing = false;  // past maxUnsentBytes: cut on the next tick, nothing more queued
    this.vacantsOwed = 0;  // Vacants to send once what was received has been read (rooms.mjs)
    this.killer = null;
    // What waits to be sent while the transport still holds an earlier write: one buffer, so
    // that a connection that reads slowly costs its bytes and not an object for each frame.
    this.outbox = null;
    this.outboxBytes = 0;
    this.waiters = [];  // called once everything has been handed to the kernel
    this.awaiting = false;  // an empty write is on its way behind what the transport holds
    this.written = () => this.onWritten();
    entry.connections += 1;
    network.connections += 1;
    relay.links.add(this);
    const ms = relay.limits.firstFrameMs;
    this.timer = setTimeout(() => this.refuse(`nothing came for ${say(ms)}: the relay takes Open or Enter first`), ms);
    this.timer.unref();
  }

  // Bytes received: whole frames, and over TCP the start of the next one. `whole`: a WebSocket
  // message, which must end with a frame. What the relay answers them with (a Vacant for each
  // Refuse before Start) leaves in one write, not one for each frame.
  received(data, whole) {
    if (this.done || this.role === 'answering' || this.role === 'gone') return;
    if (this.role === 'opening') {
      // (a WebSocket message while the store is asked): read once the room is open
      this.held.bytes = Buffer.concat([this.held.bytes, data]);
      this.held.whole = whole;
      return;
    }
    this.corkTransport();
    try {
      this.read(data, whole);
      if (this.vacantsOwed > 0) this.send(F.vacants(this.vacantsOwed));
    } finally {
      this.vacantsOwed = 0;
      this.uncorkTransport();
    }
    this.holdBack();
  }

  // A connection that does not take what it is sent is not read either until it has (as TCP
  // would hold it back): what it sends may be answered, and the answers would wait here.
  holdBack() {
    if (this.throttled || this.done || this.buffered <= this.relay.limits.seatBufferBytes) return;
    this.throttled = true;
    this.pauseReading();
    this.whenDrained(() => this.unthrottle());
  }

  read(data, whole) {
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
        if (this.role === 'opening') {
          // The relay asks the store first: what came behind the Open waits, unread.
          this.held = { bytes: Buffer.from(bytes.subarray(at)), whole };
          this.pauseReading();
          return;
        }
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
    if (this.done) return;
    if (at < bytes.length) {
      if (whole) {
        this.refuse('a frame does not end in its WebSocket message (each message holds whole frames)');
        return;
      }
      this.rest = Buffer.from(bytes.subarray(at));  // at most one frame: the header was checked
    }
  }

  // Sends bytes (whole frames): at once when the transport holds nothing, else into the outbox,
  // which goes as one write when the transport is done. Past maxUnsentBytes the connection is
  // cut (on the next tick, so that whoever sent is not cut short in the middle of its work).
  send(bytes) {
    if (this.ended || this.overflowing) return;
    if (this.outboxBytes === 0 && this.transportBuffered === 0) {
      this.transportWrite(bytes);
    } else {
      const need = this.outboxBytes + bytes.length;
      if (!this.outbox || need > this.outbox.length) {
        // Twice as large each time, so that filling it costs each byte a bounded number of
        // copies; its size is bounded by maxUnsentBytes, past which the connection goes.
        const grown = Buffer.allocUnsafe(Math.max(need, 2 * (this.outbox ? this.outbox.length : 1024)));
        if (this.outbox) this.outbox.copy(grown, 0, 0, this.outboxBytes);
        this.outbox = grown;
      }
      bytes.copy(this.outbox, this.outboxBytes);
      this.outboxBytes = need;
      this.awaitTransport();
    }
    this.checkUnsent();
  }

  // Cuts the connection once its unsent bytes pass maxUnsentBytes; keeps the most it held.
  checkUnsent() {
    const held = this.buffered;
    const peaks = this.relay.peaks;
    const kind = this.role === 'left' || this.role === 'right' ? 'seat' : this.role === 'watcher' ? 'watcher' : 'other';
    if (held > peaks[kind]) peaks[kind] = held;
    if (held <= this.relay.limits.maxUnsentBytes || this.overflowing || this.done && this.ended) return;
    this.overflowing = true;
    process.nextTick(() => this.drop());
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

  // The relay has opened the room (or refused it) after asking the store: what came behind
  // the Open is read now.
  opened() {
    const held = this.held;
    this.held = null;
    if (this.done) return;
    this.resumeReading();
    if (held && held.bytes.length > 0) this.received(held.bytes, held.whole);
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
    if (this.role === 'left') this.room.leftLeft();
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

  // A watcher that fell behind, a connection past its limit: cut at once.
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
    this.network.connections -= 1;
    this.relay.links.delete(this);
    this.relay.linkGone();
  }
}

export class TcpLink extends Link {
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
  corkTransport() { this.socket.cork(); }
  uncorkTransport() { this.socket.uncork(); }
  ping() {}  // TCP's own keepalive looks after a TCP connection
}
