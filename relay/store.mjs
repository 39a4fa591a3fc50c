// The limits that relays of one cluster share (docs/relay.md, "Many relays behind one
// address"): the rooms an address opens (its bucket of room tokens) and the wrong codes of an
// address, of its network and of the whole cluster, kept in Redis, so that N relays let a
// stranger open no more rooms and guess no faster than one. The relay asks on an Open and on a
// wrong code, never for a game frame. An answer that does not come within storeTimeoutMs, or a
// store that cannot be reached, leaves the relay with its own limits (admission.mjs, which it
// keeps counting all the while), and it says so once, and again once the store answers.
//
// node-redis (Debian's node-redis, or npm's redis) is found as relay/ws.mjs finds ws: node's
// own resolution first, then Debian's /usr/share/nodejs.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);

async function loadRedis() {
  try {
    return await import('redis');
  } catch {
    // not beside the relay: Debian's, whose parts lie beside it in /usr/share/nodejs
  }
  const Module = require('node:module');
  const paths = (process.env.NODE_PATH || '').split(':').filter(Boolean);
  if (!paths.includes('/usr/share/nodejs')) {
    process.env.NODE_PATH = [...paths, '/usr/share/nodejs'].join(':');
    Module._initPaths();
  }
  try {
    return require('redis');
  } catch {
    const error = new Error('the redis package is missing: apt-get install node-redis, or npm install redis');
    error.code = 'POJEDYNEK_NO_REDIS';
    throw error;
  }
}

// A room token of an address: 0, or how long until there is one (ms). KEYS[1] the address's
// bucket; ARGV burst, refill ms. Time is the store's, the same for every relay.
const roomScript = `
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local burst, refill = tonumber(ARGV[1]), tonumber(ARGV[2])
local held = redis.call('HMGET', KEYS[1], 'tokens', 'at')
local tokens = tonumber(held[1]) or burst
local at = tonumber(held[2]) or now
if refill > 0 then tokens = math.min(burst, tokens + (now - at) / refill) else tokens = burst end
local wait = 0
if tokens >= 1 then tokens = tokens - 1 else wait = math.ceil((1 - tokens) * refill) end
redis.call('HSET', KEYS[1], 'tokens', tostring(tokens), 'at', tostring(now))
redis.call('PEXPIRE', KEYS[1], math.ceil(burst * refill) + 1000)
return wait`;

// How long the answer to a wrong code waits (ms): as admission.mjs's wrongCodeWait for the
// address (KEYS[1]) and the network (KEYS[2]), then the first moment of a second in which the
// cluster has answered fewer than wrongCodesPerSecond (KEYS[3] .. the second). ARGV delay,
// most delay, forget ms, a second's answers.
const wrongScript = `
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local delay, most, forget, rate = tonumber(ARGV[1]), tonumber(ARGV[2]), tonumber(ARGV[3]), tonumber(ARGV[4])
local function strike(key)
  local held = redis.call('HMGET', key, 'strikes', 'at', 'next')
  local strikes = tonumber(held[1]) or 0
  local at = tonumber(held[2]) or now
  local nextAt = tonumber(held[3]) or 0
  if forget > 0 then strikes = math.max(0, strikes - (now - at) / forget) else strikes = 0 end
  strikes = strikes + 1
  local n = math.ceil(strikes)
  local wait = 0
  if n > 1 then wait = math.min(most, delay * 2 ^ (n - 2)) end
  redis.call('HSET', key, 'strikes', tostring(strikes), 'at', tostring(now))
  return math.max(now, nextAt) + wait
end
local answer = math.max(strike(KEYS[1]), strike(KEYS[2]))
for _, key in ipairs({KEYS[1], KEYS[2]}) do
  redis.call('HSET', key, 'next', tostring(answer))
  redis.call('PEXPIRE', key, math.ceil(answer - now + 60 * forget) + 1000)
end
local second = math.floor(answer / 1000)
for i = 1, 3600 do
  local key = KEYS[3] .. second
  if redis.call('INCR', key) <= rate then
    redis.call('PEXPIRE', key, 2000 + (second * 1000 - now))
    break
  end
  second = second + 1
end
return math.ceil(math.max(answer, second * 1000) - now)`;

export class Store {
  // `url`: redis://HOST:PORT; `limits` the relay's; `say(line)` tells the relay's operator.
  constructor(url, limits, say) {
    this.url = url;
    this.limits = limits;
    this.say = say;
    this.up = null;  // unknown until the first answer or failure
    this.client = null;
    this.ready = this.connect();
  }

  async connect() {
    let redis;
    try {
      redis = await loadRedis();
    } catch (e) {
      this.failed(e.message);
      return;
    }
    this.client = redis.createClient({ url: this.url, disableOfflineQueue: true,
      socket: { connectTimeout: 1000, reconnectStrategy: (tries) => Math.min(1000, 50 * (tries + 1)) } });
    this.client.on('error', (e) => this.failed(e.message || e.code || String(e)));
    this.client.on('ready', () => this.answered());
    this.client.connect().catch((e) => this.failed(e.message));
  }

  failed(why) {
    if (this.up === false) return;
    this.up = false;
    this.say(`the store at ${this.url} cannot be reached (${why}): each relay keeps its own limits until it can`);
  }

  answered() {
    if (this.up === true) return;
    this.up = true;
    this.say(`the store at ${this.url} answers: the limits are the cluster's`);
  }

  // The script's answer (a number of ms), or null when the store does not give one in time.
  async run(script, keys, args) {
    if (!this.client || !this.client.isReady) return null;
    let timer;
    const late = new Promise((done) => {
      timer = setTimeout(() => done('late'), this.limits.storeTimeoutMs);
    });
    try {
      const answer = await Promise.race([this.client.eval(script, { keys, arguments: args.map(String) }), late]);
      if (answer === 'late') {
        this.failed(`no answer within ${this.limits.storeTimeoutMs} ms`);
        return null;
      }
      this.answered();
      return Number(answer);
    } catch (e) {
      this.failed(e.message);
      return null;
    } finally {
      clearTimeout(timer);
    }
  }

  // How long until the address of `key` may open a room (0: now, and its token is taken), or
  // null without the store.
  roomWait(key) {
    const { roomBurst, roomRefillMs } = this.limits;
    return this.run(roomScript, [`pojedynek:rooms:${key}`], [roomBurst, roomRefillMs]);
  }

  // How long the answer to a wrong code of `address` in `network` waits, or null.
  wrongCodeWait(address, network) {
    const l = this.limits;
    return this.run(wrongScript, [`pojedynek:wrong:${address}`, `pojedynek:wrong:${network}`, 'pojedynek:wrong-second:'],
      [l.wrongCodeDelayMs, l.wrongCodeMaxDelayMs, l.wrongCodeForgetMs, l.wrongCodesPerSecond]);
  }

  async close() {
    const client = this.client;
    this.client = null;
    if (client) await client.disconnect().catch(() => {});
  }
}
