// A room of the relay (relay.mjs makes them on Open): its two seats, the left the opening
// machine's connection and the right the joining one's, and its watchers. The connections
// (links.mjs) hand it each whole frame of a seat they read (seen) and the bytes to copy to the
// other seat (pass); the room keeps what a watcher needs from the duel's start (the log of
// Seated frames: the left's Hello, the Start, every Input; the latest Horizons and Byes) and
// serves a late watcher that log in pieces as fast as it reads.
import { performance } from 'node:perf_hooks';
import * as F from './frames.mjs';

const clock = () => performance.now();
const chunkBytes = 16 << 10;  // a watcher's log is sent in pieces of whole frames up to this
const largestInner = 255;  // a frame that fits in Seated (1 byte of seat + the frame <= 256)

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

export class Room {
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
    this.endReason = null;  // after Start: a seat was lost without its Bye; watchers hear this
    this.network = left.network;  // the opener's network, which counts its rooms
    this.network.rooms += 1;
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
    const watcher = { link, state: 'waiting', cursor: 0, endWhenServed: this.endReason !== null,
      endReason: this.endReason };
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
      if (this.right === null) this.left.vacantsOwed += 1;  // sent after the frames received with it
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
    if (watcher.endWhenServed) this.endWatcher(watcher);
  }

  // Ends every watcher once it has had what there is, with Refuse(reason) after it if given.
  endWatchers(reason) {
    for (const watcher of this.watchers) {
      if (watcher.endWhenServed) continue;
      watcher.endWhenServed = true;
      watcher.endReason = reason;
      if (watcher.state === 'catching') watcher.link.killAfter(this.relay.limits.watcherDrainMs);
      else this.endWatcher(watcher);
    }
  }

  endWatcher(watcher) {
    if (watcher.endReason) watcher.link.refuse(watcher.endReason);
    else watcher.link.finish();
  }

  // What the watchers hear of a seat whose connection ended after Start without its Bye.
  lost(seat) {
    return `room ${this.code}: the ${seat === 0 ? 'left' : 'right'} player's connection to the relay was lost`;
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

  // The right seat's connection ended (or the relay refused it): the left hears Vacant; after
  // Start, the watchers hear it too unless the right said its Bye (no one takes its seat).
  rightLeft(link) {
    if (this.right !== link) return;
    this.right = null;
    this.waitingSince = clock();
    this.left.unthrottle();
    this.left.send(F.vacant());
    if (this.started && !this.byes[1]) {
      this.endReason = this.lost(1);
      this.endWatchers(this.endReason);
    }
  }

  // The left seat's connection ended (or the relay refused it): the room closes. Before Start
  // the right seat and the watchers hear why; after it the right hears Vacant (as the left
  // would of the right) and the watchers why, unless the left said its Bye.
  leftLeft() {
    if (!this.started) {
      this.close(`room ${this.code} closed: the player who opened it left`);
      return;
    }
    const said = this.byes[0] !== null;
    if (this.right && !said) this.right.send(F.vacant());
    this.close(null, said ? null : this.lost(0));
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
  // before it went have been passed), the watchers are served what there is, then ended (with
  // Refuse(toWatchers) if given).
  close(reason, toWatchers = reason) {
    if (this.closed) return;
    this.closed = true;
    this.network.rooms -= 1;
    this.relay.rooms.delete(this.code);
    this.relay.logBytes -= this.logBytes;  // (watchers on their way keep it a while longer)
    for (const seat of [this.right, this.left]) {
      if (!seat || seat.done) continue;
      if (reason) seat.send(F.refuse(reason));
      seat.role = 'gone';
      seat.leave();
    }
    this.right = null;
    this.endWatchers(toWatchers);
    this.relay.roomGone();
  }
}
