// Who may come in, and how fast: the relay's limits for each address and each network
// (relay.mjs asks before it makes a connection, a room, or the answer to a wrong code).
//
// A connection is counted under two keys (keysOf): its address (an IPv4 address, an IPv6 /64,
// the block one subscriber holds) and its network (an IPv4 /24, an IPv6 /48, the block one
// site holds), so that many addresses of one network count together. For each key the table
// remembers its connections, its rooms, its sockets pending, its bucket of room tokens and its
// wrong codes, and forgets it once it holds nothing and owes nothing. One network holds at most
// networkShare of the relay's rooms, connections and pending sockets: when those run out, the
// network that floods is the one refused, and a player from another one still gets in.
//
// It also holds the sockets that have not said yet what they are (pending), each with its time
// limit: an address holds at most maxPendingPerAddress of them and a network its share, past
// which its own oldest goes; when all maxPending are taken, the oldest of the network holding
// the most goes, so that idle sockets push out their own kind and not a player on its way in.
import { isIP } from 'node:net';
import { performance } from 'node:perf_hooks';

// How many periods of `ms` passed from `then` to `now` (a period of 0: as many as it takes).
const since = (then, now, ms) => (ms > 0 ? (now - then) / ms : Infinity);

// The eight groups of an IPv6 address as numbers (a zone after % left out, an IPv4 address at
// its end read as the last two), or null.
function groupsOf(text) {
  const address = text.split('%')[0];
  const [head, tail, more] = address.split('::');
  if (more !== undefined) return null;
  const part = (piece) => {
    if (!piece) return [];
    const words = piece.split(':');
    const last = words[words.length - 1];
    if (isIP(last) === 4) {
      const [a, b, c, d] = last.split('.').map(Number);
      words.splice(-1, 1, ((a << 8) | b).toString(16), ((c << 8) | d).toString(16));
    }
    return words.map((w) => parseInt(w, 16));
  };
  const h = part(head);
  const t = part(tail);
  const groups = tail === undefined ? h : [...h, ...Array(8 - h.length - t.length).fill(0), ...t];
  return groups.length === 8 && groups.every((g) => g >= 0 && g <= 0xffff) ? groups : null;
}

// The keys a connection from `address` is counted under: { address, network }. IPv4 (also
// as ::ffff:a.b.c.d): the address and its /24; IPv6: its /64 and its /48. Anything else (no
// address at all) counts as itself.
export function keysOf(address) {
  const text = String(address || '');
  const v4 = text.startsWith('::ffff:') && isIP(text.slice(7)) === 4 ? text.slice(7) : text;
  if (isIP(v4) === 4) {
    return { address: v4, network: `${v4.split('.').slice(0, 3).join('.')}.0/24` };
  }
  const groups = isIP(text) === 6 ? groupsOf(text) : null;
  if (!groups) return { address: text, network: text };
  const prefix = (n) => groups.slice(0, n).map((g) => g.toString(16)).join(':');
  return { address: `${prefix(4)}::/64`, network: `${prefix(3)}::/48` };
}

// What the per-address limits count a connection under (keysOf's address).
export const addressKey = (address) => keysOf(address).address;

// An address as one text whatever way it is written (for trustProxy): IPv6 as its eight
// groups, IPv4 as it is (also from ::ffff:a.b.c.d).
function canonical(address) {
  const text = String(address || '');
  if (text.startsWith('::ffff:') && isIP(text.slice(7)) === 4) return text.slice(7);
  const groups = isIP(text) === 6 ? groupsOf(text) : null;
  return groups ? groups.map((g) => g.toString(16)).join(':') : text;
}

export class Admission {
  // `clock` gives the time in ms (the tests give one of their own).
  constructor(limits, clock = () => performance.now()) {
    this.limits = limits;
    this.clock = clock;
    this.trusted = new Set(limits.trustProxy.map(canonical));
    this.entries = new Map();  // an address's or a network's key -> what the limits count
    this.pending = new Map();  // socket -> { timer, entry, network }, until it says what it is
    this.pendingNetworks = new Set();  // the networks' entries with sockets pending
    this.wrongTokens = limits.wrongCodesPerSecond;  // the relay's bucket of wrong codes' answers
    this.wrongTokensAt = clock();
  }

  // The most of `total` that one network holds (at least 1).
  share(total) {
    return Math.max(1, Math.floor(total * this.limits.networkShare));
  }

  // The entry of `key`, made if new; null when the table is full.
  entryOf(key) {
    let entry = this.entries.get(key);
    if (!entry) {
      if (this.entries.size >= this.limits.maxAddresses) return null;
      const now = this.clock();
      entry = { key, connections: 0, rooms: 0, pending: new Set(), tokens: this.limits.roomBurst, tokensAt: now,
        strikes: 0, strikesAt: now, nextAnswerAt: 0 };
      this.entries.set(key, entry);
    }
    return entry;
  }

  // The entries of an address and its network: { entry, network }, or null when the table
  // is full.
  entriesOf(address) {
    const keys = keysOf(address);
    const network = this.entryOf(keys.network);
    const entry = network && this.entryOf(keys.address);
    return entry ? { entry, network } : null;
  }

  // ---- Sockets that have not said what they are.

  // Holds a new socket for firstFrameMs at most (see the top for who goes to make room).
  hold(socket) {
    const held = this.entriesOf(socket.playerAddress || socket.remoteAddress);
    if (!held) {
      socket.destroy();  // the table is full: nothing is remembered of it
      return;
    }
    const { entry, network } = held;
    const limits = this.limits;
    if (entry.pending.size >= limits.maxPendingPerAddress) this.drop(first(entry.pending));
    else if (network.pending.size >= this.share(limits.maxPending)) this.drop(first(network.pending));
    else if (this.pending.size >= limits.maxPending) this.drop(first(this.fullestNetwork().pending));
    const timer = setTimeout(() => socket.destroy(), limits.firstFrameMs);
    timer.unref();  // the relay's timers never keep a process alive by themselves
    this.pending.set(socket, { timer, entry, network });
    entry.pending.add(socket);
    network.pending.add(socket);
    this.pendingNetworks.add(network);
    socket.once('close', () => this.release(socket));
  }

  fullestNetwork() {
    let fullest = null;
    for (const network of this.pendingNetworks) {
      if (!fullest || network.pending.size > fullest.pending.size) fullest = network;
    }
    return fullest;
  }

  drop(socket) {
    this.release(socket);
    socket.destroy();
  }

  // The socket said what it is (or is gone): no longer pending.
  release(socket) {
    const held = this.pending.get(socket);
    if (!held) return;
    clearTimeout(held.timer);
    held.entry.pending.delete(socket);
    held.network.pending.delete(socket);
    if (held.network.pending.size === 0) this.pendingNetworks.delete(held.network);
    this.pending.delete(socket);
  }

  // Keeps counting the socket as pending, with no time limit of the relay's (an HTTP
  // connection of the relay alone, which the HTTP server's own timeouts end).
  keep(socket) {
    const held = this.pending.get(socket);
    if (!held) return;
    clearTimeout(held.timer);
    held.timer = null;
  }

  dropPending() {
    for (const socket of [...this.pending.keys()]) this.drop(socket);
  }

  // ---- Connections and rooms.

  // The entries of a connection from `address` that may come in, or the reason it may not,
  // with `connections` the relay holds now.
  admit(address, connections) {
    const limits = this.limits;
    if (connections >= limits.maxConnections) {
      return { reason: `the relay is full (${limits.maxConnections} connections); try again later` };
    }
    const held = this.entriesOf(address);
    if (!held) return { reason: 'the relay is busy; try again later' };
    if (held.entry.connections >= limits.maxConnectionsPerAddress) {
      return { reason: `too many connections from this address (${limits.maxConnectionsPerAddress})` };
    }
    const most = this.share(limits.maxConnections);
    if (held.network.connections >= most) return { reason: `too many connections from this network (${most})` };
    return held;
  }

  // Whether `address` is one of trustProxy's (whose PROXY line relay.mjs reads).
  trusts(address) {
    return this.trusted.has(canonical(address));
  }

  // Whom a WebSocket connection comes from: the player its trusted proxy's PROXY line named,
  // the socket's address, or the last one of X-Forwarded-For when the socket's address is one
  // of trustProxy.
  addressOf(request) {
    if (request.socket.playerAddress) return request.socket.playerAddress;
    const address = request.socket.remoteAddress;
    const forwarded = request.headers['x-forwarded-for'];
    if (typeof forwarded === 'string' && this.trusted.has(canonical(address))) {
      const last = forwarded.split(',').pop().trim();
      if (isIP(last)) return last;
    }
    return address;
  }

  // Why a room may not be opened by a connection of `entry` and `network` while the relay
  // holds `rooms`, or null; else its token is taken. The network's count is the caller's to
  // keep (opened, closed).
  roomFault(entry, network, rooms) {
    const limits = this.limits;
    if (rooms >= limits.maxRooms) return `the relay holds as many rooms as it can (${limits.maxRooms}); try again later`;
    const most = this.share(limits.maxRooms);
    if (network.rooms >= most) return `the relay holds as many rooms of this network as it takes (${most}); try again later`;
    const wait = this.takeToken(entry);
    if (wait > 0) return `too many rooms opened from this address; the next one in ${Math.ceil(wait / 1000)} s`;
    return null;
  }

  // Takes a token of the address's bucket: 0, or how long until there is one.
  takeToken(entry) {
    const { roomBurst, roomRefillMs } = this.limits;
    const now = this.clock();
    entry.tokens = Math.min(roomBurst, entry.tokens + since(entry.tokensAt, now, roomRefillMs));
    entry.tokensAt = now;
    if (entry.tokens >= 1) {
      entry.tokens -= 1;
      return 0;
    }
    return (1 - entry.tokens) * roomRefillMs;
  }

  // ---- Wrong codes.

  // A wrong code from the address of `entry` in `network`: how long its answer waits. Each
  // of the two counts its wrong codes: the answer to the second waits wrongCodeDelayMs, each
  // further one twice as long (up to wrongCodeMaxDelayMs), and the answers of one address and
  // of one network come one after another, so that connections at once, or addresses of one
  // network, do not guess faster. The answer waits for both.
  wrongCodeWait(entry, network) {
    const now = this.clock();
    const at = Math.max(this.strike(entry, now), this.strike(network, now));
    entry.nextAnswerAt = at;
    network.nextAnswerAt = at;
    return at - now;
  }

  // One more wrong code of `counted`: when its answer may go.
  strike(counted, now) {
    const { wrongCodeDelayMs, wrongCodeMaxDelayMs, wrongCodeForgetMs } = this.limits;
    counted.strikes = Math.max(0, counted.strikes - since(counted.strikesAt, now, wrongCodeForgetMs));
    counted.strikesAt = now;
    counted.strikes += 1;
    const strikes = Math.ceil(counted.strikes);
    const delay = strikes <= 1 ? 0 : Math.min(wrongCodeMaxDelayMs, wrongCodeDelayMs * 2 ** (strikes - 2));
    return Math.max(now, counted.nextAnswerAt) + delay;
  }

  // The relay-wide cap: an answer to a wrong code about to go takes a token of a bucket of
  // wrongCodesPerSecond, refilled at that rate: 0, or how long until there is one. However
  // many addresses and networks guess, the relay answers no more wrong codes than that.
  takeWrongCodeToken() {
    const rate = this.limits.wrongCodesPerSecond;
    const now = this.clock();
    this.wrongTokens = Math.min(rate, this.wrongTokens + (now - this.wrongTokensAt) * rate / 1000);
    this.wrongTokensAt = now;
    if (this.wrongTokens >= 1) {
      this.wrongTokens -= 1;
      return 0;
    }
    return rate > 0 ? Math.ceil((1 - this.wrongTokens) * 1000 / rate) : Infinity;
  }

  // Forgets the keys that hold nothing and owe nothing: no connection, room or socket pending,
  // no answer waiting, a full bucket and no wrong code remembered.
  sweep(now = this.clock()) {
    const limits = this.limits;
    for (const [key, entry] of this.entries) {
      if (entry.connections > 0 || entry.rooms > 0 || entry.pending.size > 0 || entry.nextAnswerAt > now) continue;
      const tokens = entry.tokens + since(entry.tokensAt, now, limits.roomRefillMs);
      const strikes = entry.strikes - since(entry.strikesAt, now, limits.wrongCodeForgetMs);
      if (tokens >= limits.roomBurst && strikes <= 0) this.entries.delete(key);
    }
  }
}

const first = (set) => set.values().next().value;
