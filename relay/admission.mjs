// Who may come in, and how fast: the relay's limits for each address (relay.mjs asks before it
// makes a connection, a room, or the answer to a wrong code). An address is counted under its
// key (addressKey); for each key the table remembers its connections, its bucket of room
// tokens and its wrong codes, and forgets it once it holds nothing and owes nothing. It also
// holds the sockets that have not said yet what they are (pending), and their time limit.
import { isIP } from 'node:net';
import { performance } from 'node:perf_hooks';

const clock = () => performance.now();

// How many periods of `ms` passed from `then` to `now` (a period of 0: as many as it takes).
const since = (then, now, ms) => (ms > 0 ? (now - then) / ms : Infinity);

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

export class Admission {
  constructor(limits) {
    this.limits = limits;
    this.trusted = limits.trustProxy.map(addressKey);
    this.addresses = new Map();  // addressKey -> what the per-address limits count
    this.pending = new Map();  // socket -> its timer, until it says what it is
  }

  // ---- Sockets that have not said what they are.

  // Holds a new socket for firstFrameMs at most; past maxPending the oldest goes.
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

  // The socket said what it is (or is gone): no longer pending.
  release(socket) {
    if (!this.pending.has(socket)) return;
    clearTimeout(this.pending.get(socket));
    this.pending.delete(socket);
  }

  // Keeps counting the socket as pending, with no time limit of the relay's (an HTTP
  // connection of the relay alone, which the HTTP server's own timeouts end).
  keep(socket) {
    clearTimeout(this.pending.get(socket));
    this.pending.set(socket, null);
  }

  dropPending() {
    for (const socket of [...this.pending.keys()]) {
      this.release(socket);
      socket.destroy();
    }
  }

  // ---- Addresses.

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

  // The entry of a connection that may come in, or the reason it may not, with `connections`
  // the relay holds now.
  admit(key, connections) {
    const limits = this.limits;
    if (connections >= limits.maxConnections) {
      return { reason: `the relay is full (${limits.maxConnections} connections); try again later` };
    }
    const entry = this.entryOf(key);
    if (!entry) return { reason: 'the relay is busy; try again later' };
    if (entry.connections >= limits.maxConnectionsPerAddress) {
      return { reason: `too many connections from this address (${limits.maxConnectionsPerAddress})` };
    }
    return { entry };
  }

  // Whom a WebSocket connection comes from: the socket's address, or the last one of
  // X-Forwarded-For when the socket comes from a proxy of trustProxy.
  addressOf(request) {
    const address = request.socket.remoteAddress;
    const forwarded = request.headers['x-forwarded-for'];
    if (typeof forwarded === 'string' && this.trusted.includes(addressKey(address))) {
      const last = forwarded.split(',').pop().trim();
      if (isIP(last)) return last;
    }
    return address;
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

  // A wrong code of the address: how long its answer waits. The answer of an address's second
  // wrong code waits wrongCodeDelayMs, each further one twice as long (up to
  // wrongCodeMaxDelayMs), and the answers come one after another, so that connections at once
  // do not guess faster.
  wrongCodeWait(entry) {
    const { wrongCodeDelayMs, wrongCodeMaxDelayMs, wrongCodeForgetMs } = this.limits;
    const now = clock();
    entry.strikes = Math.max(0, entry.strikes - since(entry.strikesAt, now, wrongCodeForgetMs));
    entry.strikesAt = now;
    entry.strikes += 1;
    const strikes = Math.ceil(entry.strikes);
    const delay = strikes <= 1 ? 0 : Math.min(wrongCodeMaxDelayMs, wrongCodeDelayMs * 2 ** (strikes - 2));
    const at = Math.max(now, entry.nextAnswerAt) + delay;
    entry.nextAnswerAt = at;
    return at - now;
  }

  // Forgets the addresses that hold nothing and owe nothing: no connection, no answer waiting,
  // a full bucket and no wrong code remembered.
  sweep(now = clock()) {
    const limits = this.limits;
    for (const [key, entry] of this.addresses) {
      if (entry.connections > 0 || entry.nextAnswerAt > now) continue;
      const tokens = entry.tokens + since(entry.tokensAt, now, limits.roomRefillMs);
      const strikes = entry.strikes - since(entry.strikesAt, now, limits.wrongCodeForgetMs);
      if (tokens >= limits.roomBurst && strikes <= 0) this.addresses.delete(key);
    }
  }
}
