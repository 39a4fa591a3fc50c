// The relay of the network duel (pojedynek-relay; docs/network.md is its contract, docs/relay.md
// how to run it): rooms named by a code of seven letters, each with two seats (the opening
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
//
// This file is the server: it sorts a port's connections into TCP, WebSocket and HTTP, opens
// and finds rooms, and closes everything in order. One relay of a cluster behind HAProxy
// (docs/relay.md) makes and holds the codes of its `letters`, reads the PROXY line of a trusted
// proxy, asks the cluster's store (store.mjs) on an Open and a wrong code, and drains on
// request. The rest lies beside it: the limits in
// defaults.mjs, who may come in and how fast in admission.mjs, the connections in links.mjs
// (TCP) and ws_link.mjs (WebSocket), the rooms in rooms.mjs, the frames in frames.mjs.
import { randomInt } from 'node:crypto';
import { createServer } from 'node:http';
import { isIP } from 'node:net';
import { performance } from 'node:perf_hooks';
import { Admission } from './admission.mjs';
import { checkedLimits, defaultPort } from './defaults.mjs';
import * as F from './frames.mjs';
import { TcpLink } from './links.mjs';
import { Room } from './rooms.mjs';
import { Store } from './store.mjs';
import { quote, say } from './words.mjs';
import { WebSocketServer } from './ws.mjs';
import { WsLink } from './ws_link.mjs';

export { addressKey, keysOf } from './admission.mjs';
export { defaultPort, defaults } from './defaults.mjs';

const clock = () => performance.now();
const noop = () => {};

const isCode = (text) => text.length === F.codeLength && [...text].every((c) => F.codeLetters.includes(c));
// A new code: its first letter one of `letters` (the relay's own), the rest any.
const newCode = (letters) => Array.from({ length: F.codeLength },
  (_, i) => (i === 0 ? letters : F.codeLetters)[randomInt(i === 0 ? letters.length : F.codeLetters.length)]).join('');

// The WebSocket's paths: /relay, and /relay/ with a code or its first letters, which a balancer
// in front routes by (docs/relay.md, "Many relays behind one address"); letters of no code too,
// so that the relay, not a 404, says what is wrong with the code the page was given.
const relayPath = new RegExp(`^/relay/[A-Za-z]{1,${F.codeLength}}$`);
const isRelayPath = (path) => path === '/relay' || relayPath.test(path);

// A PROXY protocol line (version 1, "PROXY TCP4 SRC DST SPORT DPORT\r\n", 107 bytes at most) at
// the start of `bytes`: { address, length } (address null for "PROXY UNKNOWN"), `wait` while
// the line may still be coming, or null when it is not one.
const proxyPrefix = Buffer.from('PROXY ', 'latin1');
function proxyLine(bytes) {
  const head = bytes.subarray(0, Math.min(bytes.length, proxyPrefix.length));
  if (!proxyPrefix.subarray(0, head.length).equals(head)) return null;
  const end = bytes.indexOf('\r\n', 0, 'latin1');
  if (end < 0) return bytes.length < 107 ? 'wait' : null;
  const fields = bytes.subarray(0, end).toString('latin1').split(' ');
  if (fields[1] === 'UNKNOWN') return { address: null, length: end + 2 };
  if (fields.length !== 6 || !['TCP4', 'TCP6'].includes(fields[1]) || isIP(fields[2]) !== (fields[1] === 'TCP4' ? 4 : 6)) return null;
  return { address: fields[2], length: end + 2 };
}

class Relay {
  // `say(line)`: what the relay tells its operator (the store lost and found again).
  constructor({ say = noop, ...options }) {
    this.limits = checkedLimits(options);
    this.store = this.limits.store ? new Store(this.limits.store, this.limits, say) : null;
    this.rooms = new Map();  // code -> Room
    this.links = new Set();
    this.admission = new Admission(this.limits);
    this.logBytes = 0;  // of all rooms' logs
    this.peaks = { seat: 0, watcher: 0, other: 0 };  // the most bytes one connection held unsent
    this.letters = this.limits.letters || F.codeLetters;
    this.draining = false;
    this.drainTimer = null;
    this.closing = null;
    this.closed = new Promise((done) => {
      this.closedNow = done;  // with the promise of close()
    });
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
    if (this.admission.trusts(socket.remoteAddress)) {
      this.unwrap(socket, () => this.sortOwn(socket, toHttp, { claimed, holdHttp }));
      return;
    }
    this.sortOwn(socket, toHttp, { claimed, holdHttp });
  }

  // A socket from a trusted proxy (HAProxy's `send-proxy`): its PROXY line names the player,
  // whose address the limits then count (admission.mjs, addressOf); without one it is the
  // proxy's own (its health checks). Then `then()` sorts it as any other.
  unwrap(socket, then) {
    let held = Buffer.alloc(0);
    const timer = setTimeout(() => socket.destroy(), this.limits.firstFrameMs);
    timer.unref();
    const onEnd = () => socket.destroy();
    const onData = (chunk) => {
      held = Buffer.concat([held, chunk]);
      const line = proxyLine(held);
      if (line === 'wait') return;
      clearTimeout(timer);
      socket.removeListener('data', onData);
      socket.removeListener('end', onEnd);
      socket.pause();
      if (line && line.address) socket.playerAddress = line.address;
      const rest = line ? held.subarray(line.length) : held;
      if (rest.length > 0) socket.unshift(rest);
      then();
      socket.resume();
    };
    socket.on('data', onData);
    socket.once('end', onEnd);
  }

  sortOwn(socket, toHttp, { claimed = noop, holdHttp = false } = {}) {
    this.admission.hold(socket);
    const onEnd = () => socket.destroy();
    socket.once('end', onEnd);
    socket.once('data', (chunk) => {
      socket.removeListener('end', onEnd);
      socket.pause();
      if (chunk[0] < 0x20) {
        this.admission.release(socket);
        claimed(socket);
        this.takeTcp(socket, chunk);
        return;
      }
      if (holdHttp) this.admission.keep(socket);
      else this.admission.release(socket);
      socket.unshift(chunk);
      toHttp(socket);
      socket.resume();
    });
  }

  // The entries of a connection from `address` that may come in, or the reason it may not.
  admit(address) {
    if (this.closing) return { reason: 'the relay is shutting down' };
    return this.admission.admit(address, this.links.size);
  }

  takeTcp(socket, chunk) {
    const admitted = this.admit(socket.playerAddress || socket.remoteAddress);
    if (admitted.reason) {
      // Said and closed at once, not counted: the bytes wait in the kernel, not here.
      socket.on('data', noop);
      socket.end(F.refuse(admitted.reason), () => socket.destroy());
      setTimeout(() => socket.destroy(), this.limits.closeGraceMs).unref();
      socket.resume();
      return;
    }
    const link = new TcpLink(this, admitted, socket);
    link.received(chunk, false);
    socket.resume();  // after a refusal too: what comes is thrown away, and the end is seen
  }

  upgrade(request, socket, head) {
    socket.on('error', noop);
    this.admission.release(socket);
    let path = null;
    try {
      path = new URL(request.url, 'http://relay').pathname;
    } catch {
      // a broken address: not found
    }
    if (path === null || !isRelayPath(path) || this.closing) {
      socket.end('HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n', () => socket.destroy());
      return;
    }
    const address = this.admission.addressOf(request);
    if (socket.destroyed) return;
    this.wss.handleUpgrade(request, socket, head, (ws) => {
      const admitted = this.admit(address);
      if (!admitted.reason) {
        new WsLink(this, admitted, ws);  // it lives on in this.links
        return;
      }
      ws.on('error', noop);
      ws.send(F.refuse(admitted.reason));
      ws.close(1000);
      setTimeout(() => ws.terminate(), this.limits.closeGraceMs).unref();
    });
  }

  openRoom(link) {
    if (this.draining) {
      link.refuse('the relay is shutting down: it opens no new rooms; open one again');
      return;
    }
    const fault = this.admission.roomFault(link.entry, link.network, this.rooms.size);
    if (fault) {
      link.refuse(fault);
      return;
    }
    if (!this.store) {
      this.seatLeft(link);
      return;
    }
    // The cluster's count of the address's rooms: the link reads nothing meanwhile (links.mjs).
    link.role = 'opening';
    this.store.roomWait(link.entry.key).then((wait) => {
      if (link.done) return;
      link.role = 'new';
      if (this.draining || this.closing) link.refuse('the relay is shutting down: it opens no new rooms; open one again');
      else if (wait > 0) link.refuse(`too many rooms opened from this address; the next one in ${Math.ceil(wait / 1000)} s`);
      else this.seatLeft(link);
      link.opened();
    });
  }

  seatLeft(link) {
    let code = newCode(this.letters);
    while (this.rooms.has(code)) code = newCode(this.letters);
    const room = new Room(this, code, link);
    this.rooms.set(code, room);
    link.role = 'left';
    link.seat = 0;
    link.room = room;
    link.send(F.room(code));
  }

  enter(link, seat, codeBytes) {
    const code = codeBytes.toString('latin1');
    // A code of another relay's letter names no room here (a balancer routes by the letter).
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

  // A code that names no room: its answer waits as long as the wrong codes of its address and
  // network say, then for a token of the relay's own (Admission), so that guessing a room's
  // code takes long from one address, from many, and from many networks.
  wrongCode(link, reason) {
    const later = (ms, then) => {
      link.role = 'answering';
      link.timer = setTimeout(then, ms);
      link.timer.unref();
    };
    const answer = () => {
      link.timer = null;
      const wait = this.admission.takeWrongCodeToken();
      if (wait > 0) later(wait, answer);
      else link.refuse(reason);
    };
    const wait = this.admission.wrongCodeWait(link.entry, link.network);
    if (!this.store) {
      if (wait > 0) later(wait, answer);
      else answer();
      return;
    }
    // The cluster's count too: the answer waits for the longer (the store's own relay-wide
    // share of answers a second included).
    link.role = 'answering';
    this.store.wrongCodeWait(link.entry.key, link.network.key).then((shared) => {
      if (link.done) return;
      const most = Math.max(wait, shared ?? 0);
      if (most > 0) later(most, answer);
      else answer();
    });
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
    this.admission.sweep(now);
    const pinging = now - this.lastPing >= limits.pingMs;
    if (pinging) this.lastPing = now;
    for (const link of this.links) {
      if (!(link instanceof WsLink)) continue;
      link.checkPong(now);
      if (pinging) link.ping(now);
    }
  }

  linkGone() {
    if (this.closing && this.links.size === 0) this.whenEmpty();
  }

  // A room closed (rooms.mjs): a draining relay whose last room it was closes.
  roomGone() {
    if (this.draining && this.rooms.size === 0) this.close();
  }

  // Opens no new rooms (an Open is refused; entering its rooms and their duels go on), and
  // closes once its last room has closed, or after drainMs: what the program does on SIGUSR2,
  // so that a balancer's health check (listen's /health) takes it out of the Open rotation
  // while its duels end as they would. Resolves when it has closed.
  drain() {
    if (!this.draining && !this.closing) {
      this.draining = true;
      this.drainTimer = setTimeout(() => this.close(), this.limits.drainMs);
      this.drainTimer.unref();
      this.roomGone();
    }
    return this.closed;
  }

  // Closes every room in order (its seats and watchers hear why), ends every connection, and
  // resolves when all are gone (those that do not go are cut after closeGraceMs).
  close() {
    if (this.closing) return this.closing;
    clearInterval(this.sweeper);
    clearTimeout(this.drainTimer);
    if (this.store) this.store.close();
    this.closing = new Promise((done) => {
      this.whenEmpty = done;
    });
    this.closedNow(this.closing);
    this.admission.dropPending();
    for (const room of [...this.rooms.values()]) room.close('the relay is shutting down');
    for (const link of [...this.links]) {
      if (['new', 'opening', 'answering'].includes(link.role)) link.refuse('the relay is shutting down');
      link.finish();
    }
    setTimeout(() => {
      for (const link of [...this.links]) link.kill();
    }, this.limits.closeGraceMs).unref();
    if (this.links.size === 0) this.whenEmpty();
    return this.closing;
  }

  // What it holds now: rooms, connections (in rooms or on their way), sockets pending, watchers,
  // addresses and networks remembered, the bytes of the watchers' logs, and the most bytes
  // waiting to be sent to one connection; and `peaks`, the most bytes that ever waited for one
  // seat, one watcher, one connection of another kind.
  stats() {
    let watchers = 0;
    let buffered = 0;
    for (const room of this.rooms.values()) watchers += room.watchers.size;
    for (const link of this.links) buffered = Math.max(buffered, link.buffered);
    return { rooms: this.rooms.size, connections: this.links.size, pending: this.admission.pending.size, watchers,
      addresses: this.admission.entries.size, logBytes: this.logBytes, buffered, peaks: { ...this.peaks } };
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
  // Node looks at the time limits of requests every connectionsCheckingInterval: often, so
  // that a request's head sent a byte at a time is cut near firstFrameMs, not 30 s later.
  const server = createServer({ connectionsCheckingInterval: Math.min(1000, relay.limits.firstFrameMs) }, (request, response) => {
    if (request.url === '/health') {
      // A balancer's health check (dist/haproxy): 200 while the relay opens rooms.
      const open = !relay.draining && !relay.closing;
      response.writeHead(open ? 200 : 503, { 'Content-Type': 'text/plain', Connection: 'close' });
      response.end(open ? 'open\n' : 'draining\n');
      return;
    }
    const upgrade = isRelayPath(request.url);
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
