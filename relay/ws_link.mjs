// The relay's WebSocket connections (the page's): a Link (links.mjs) over a `ws` WebSocket of
// binary messages, each holding whole frames. ws answers a peer's pings by itself; those
// pongs count toward the connection's unsent bytes as any others. The relay's sweep pings each
// one every pingMs and cuts one that has not answered within pongMs. What the peer sends is
// read by a counter of each message's frames before ws reads it.
import { empty, Link } from './links.mjs';

const noop = () => {};

// Counts the frames of each WebSocket message in what a peer sends, reading only the frames'
// headers (RFC 6455: FIN and opcode, a length of 7, 16 or 64 bits, a mask), before ws reads
// the same bytes: ws keeps every fragment of a message until its last, each as an object of
// its own, so a message sent a byte a frame would cost it some 150 times its size.
class FragmentCounter {
  constructor(most) {
    this.most = most;
    this.header = Buffer.alloc(14);
    this.have = 0;  // bytes of the header read so far
    this.skip = 0;  // bytes of payload still to pass over
    this.fragments = 0;  // frames of the message under way without its last
  }

  // False once a message has come in more than `most` frames.
  take(chunk) {
    let at = 0;
    while (at < chunk.length) {
      if (this.skip > 0) {
        const n = Math.min(this.skip, chunk.length - at);
        this.skip -= n;
        at += n;
        continue;
      }
      this.header[this.have++] = chunk[at++];
      if (this.have < 2) continue;
      const short = this.header[1] & 0x7f;
      const need = 2 + (short === 126 ? 2 : short === 127 ? 8 : 0) + (this.header[1] & 0x80 ? 4 : 0);
      if (this.have < need) continue;
      this.skip = short === 126 ? this.header.readUInt16BE(2) : short === 127 ? Number(this.header.readBigUInt64BE(2)) : short;
      this.have = 0;
      const fin = this.header[0] & 0x80;
      if ((this.header[0] & 0x0f) >= 8) continue;  // a control frame, between a message's frames
      if (fin) this.fragments = 0;
      else if (++this.fragments >= this.most) return false;
    }
    return true;
  }
}

export class WsLink extends Link {
  constructor(relay, admitted, ws) {
    super(relay, admitted);
    this.ws = ws;
    this.pingAt = null;  // when the ping not yet answered went
    ws.on('message', (data, binary) => {
      const bytes = Buffer.isBuffer(data) ? data : Buffer.concat([].concat(data).map((d) => Buffer.from(d)));
      if (binary || this.role === 'watcher') this.received(bytes, true);
      else this.refuse('the relay takes binary messages, not text');
    });
    // ws has answered the ping with a pong already: those bytes count as any others, and the
    // connection is cut at once past its limit (ws answers each ping of what it reads).
    ws.on('ping', () => {
      if (this.done) return;  // (ws counts the pongs it no longer sends, too)
      this.checkUnsent();
      if (this.overflowing && !this.done) this.drop();
    });
    ws.on('pong', () => {
      this.pingAt = null;
    });
    ws.on('close', () => this.gone());
    ws.on('error', noop);
    // What the peer sends reaches ws's reader through its write(); the counter sees it first,
    // and a message in too many frames stops it there.
    const receiver = ws._receiver;
    const counter = new FragmentCounter(relay.limits.wsMessageFragments);
    const write = receiver.write.bind(receiver);
    let refused = false;
    receiver.write = (chunk, ...rest) => {
      if (!refused && counter.take(chunk)) return write(chunk, ...rest);
      if (!refused) {
        refused = true;
        this.refuse(`a WebSocket message in more than ${relay.limits.wsMessageFragments} frames`);
      }
      return true;
    };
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
  corkTransport() { this.ws._socket?.cork(); }
  uncorkTransport() { this.ws._socket?.uncork(); }

  // Called by the relay's sweep at `now`, every pingMs: a ping, unless one is unanswered.
  ping(now) {
    if (this.ws.readyState !== 1 || this.pingAt !== null) return;
    this.pingAt = now;
    this.ws.ping();
    this.checkUnsent();
  }

  // Called by the sweep: a connection that has not answered its ping within pongMs is gone
  // dead (or its peer reads nothing): cut.
  checkPong(now) {
    if (this.pingAt !== null && now - this.pingAt >= this.relay.limits.pongMs) this.drop();
  }
}
