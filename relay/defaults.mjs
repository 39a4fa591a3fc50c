// The relay's limits, written once: `defaults` is what createRelay takes when an option is not
// given, `rows` the table of docs/relay.md ("What it holds back", which a test holds equal to
// markdownTable()), and the program's --help, its manual page and its systemd unit say the
// same numbers (main.mjs builds --help from here; relay/tests/defaults.test.mjs reads the
// others). `node relay/defaults.mjs` prints the docs' table.
import { fileURLToPath } from 'node:url';
import { codeLetters } from './frames.mjs';
import { say, sayBytes } from './words.mjs';

export const defaultPort = 28476;

export const defaults = {
  maxRooms: 1000,  // rooms open at once
  maxConnections: 4000,  // connections in rooms or on their way into one, all addresses
  maxConnectionsPerAddress: 32,  // of one IPv4 address or IPv6 /64
  networkShare: 0.1,  // the most of maxRooms, maxConnections, maxPending one IPv4 /24 or IPv6 /48 holds
  maxAddresses: 50000,  // addresses and networks remembered (their connections, rooms, tokens, wrong codes)
  maxPending: 512,  // sockets that have not said yet what they are; past it the fullest network's oldest goes
  maxPendingPerAddress: 8,  // of one address; past it its own oldest goes
  roomBurst: 10,  // rooms one address can open at once (a token bucket) ...
  roomRefillMs: 6000,  // ... and one more token each this long
  wrongCodeDelayMs: 250,  // the answer to an address's second wrong code waits this long,
  wrongCodeMaxDelayMs: 5000,  // each further one twice as long, up to this, one after another;
  wrongCodeForgetMs: 60000,  // one wrong code is forgotten each this long
  wrongCodesPerSecond: 20,  // answers to wrong codes, the whole relay together
  waitingMs: 10 * 60000,  // a room without a second player (and no duel) is closed after it
  quietMs: 2 * 60000,  // a room with two seats (or a duel) where no frame passed for this long
  firstFrameMs: 10000,  // a connection must have sent its first frame by then
  maxWatchersPerRoom: 32,
  watcherLogBytes: 1 << 20,  // a room's log for watchers; past it no new watcher is taken
  maxLogBytes: 128 << 20,  // the logs of all rooms together; past it no log grows
  watcherBufferBytes: 32 << 10,  // unsent bytes to a watcher; one that falls further behind goes
  watcherDrainMs: 30000,  // a closed room's watchers have this long to take what is left
  seatBufferBytes: 32 << 10,  // unsent bytes to a seat before the other seat is paused
  maxUnsentBytes: 160 << 10,  // unsent bytes to any connection, whatever they are; past it it is cut
  wsMessageBytes: 64 << 10,  // the largest WebSocket message taken
  wsMessageFragments: 16,  // the most WebSocket frames one message comes in
  closeGraceMs: 5000,  // a connection the relay ends is cut if it has not gone by then
  pingMs: 30000,  // WebSocket pings, so that a waiting page's connection is not idle
  pongMs: 10000,  // a WebSocket that has not answered a ping within this is cut
  sweepMs: 1000,  // how often the room and address timers are looked at
  trustProxy: [],  // addresses of proxies whose X-Forwarded-For or PROXY line is believed
  newConnectionsPerSecond: 20,  // of one address, in front of a cluster (dist/haproxy); a network ten times that
  letters: '',  // the first letters of the codes this relay makes and holds; '' any of them
  drainMs: 15 * 60000,
  store: '',  // redis://HOST:PORT: the room tokens and wrong codes shared by a cluster's relays
  storeTimeoutMs: 200,  // an answer of the store later than this: the relay's own limits instead  // a draining relay (it opens no rooms) ends by then, duels or not
};

// The options of pojedynek-relay that set a limit: [option, name, what --help says of it].
export const programOptions = [
  ['--max-rooms', 'maxRooms', 'rooms open at once'],
  ['--max-connections', 'maxConnections', 'connections at once, all addresses together'],
];

const d = defaults;
// The docs' table: [the options of a row, what they do]; the values come from `defaults`.
export const rows = [
  [['maxRooms'], 'rooms open at once; past it Open is refused'],
  [['maxConnections'], 'connections in rooms or on their way in, all addresses together'],
  [['maxConnectionsPerAddress'], 'of one IPv4 address, or one IPv6 /64'],
  [['networkShare'], `the most of \`maxRooms\`, \`maxConnections\` and \`maxPending\` that one network (an IPv4 /24, an IPv6 /48) holds: ${d.networkShare === 0.1 ? 'a tenth' : d.networkShare}; past it that network is refused, and others still get in`],
  [['roomBurst', 'roomRefillMs'], `rooms one address opens: a token bucket of ${d.roomBurst}, one token more every ${say(d.roomRefillMs)}`],
  [['wrongCodeDelayMs', 'wrongCodeMaxDelayMs', 'wrongCodeForgetMs'],
    `an address's first wrong code is answered at once, the second ${say(d.wrongCodeDelayMs)} later, each further one twice as late up to ${say(d.wrongCodeMaxDelayMs)}, and one after another (the answers queue, so connections at once guess no faster); the same for a network's, and the answer waits for both; one wrong code is forgotten each ${d.wrongCodeForgetMs === 60000 ? 'minute' : say(d.wrongCodeForgetMs)}`],
  [['wrongCodesPerSecond'], 'answers to wrong codes a second, all addresses together: past it they wait their turn, so that many addresses guess no faster'],
  [['firstFrameMs'], 'a connection must have sent its first frame by then'],
  [['waitingMs'], `a room with no second player (and no duel) closes after ${say(d.waitingMs)}`],
  [['quietMs'], `a room with two seats, or whose duel started, closes when no frame passed for ${say(d.quietMs)}`],
  [['maxWatchersPerRoom'], 'watchers of one room'],
  [['watcherLogBytes'], 'a room\'s log for watchers; past it no new watcher is taken, those watching go on'],
  [['maxLogBytes'], 'the logs of all rooms together; past it no log grows'],
  [['watcherBufferBytes'], 'unsent bytes to one watcher; a watcher further behind is dropped'],
  [['watcherDrainMs'], 'a closed room\'s watchers have this long to take what is left'],
  [['seatBufferBytes'], 'unsent bytes to one seat before the other seat is no longer read (as TCP would hold it back)'],
  [['maxUnsentBytes'], 'unsent bytes to any one connection, whatever they are (frames passed, the relay\'s own answers, WebSocket pongs); a connection past it is cut. Above what a seat holds while the other is paused (`seatBufferBytes` and one read of 64 KiB)'],
  [['wsMessageBytes'], 'the largest WebSocket message taken (ws closes the connection past it)'],
  [['wsMessageFragments'], 'the most frames one WebSocket message comes in; past it the connection is refused'],
  [['maxPending'], 'sockets that have not said what they are (the relay alone); past it the oldest of the network that holds the most goes'],
  [['maxPendingPerAddress'], 'of one address; past it its own oldest goes, before any other'],
  [['maxAddresses'], 'addresses and networks remembered for the limits; past it new ones are told the relay is busy'],
  [['closeGraceMs'], 'a connection the relay ended is cut if it has not gone by then'],
  [['pingMs'], 'WebSocket pings, so that a waiting page\'s connection is not idle for a proxy'],
  [['pongMs'], 'a WebSocket that has not answered a ping within this is cut (a connection gone dead)'],
  [['sweepMs'], 'how often the rooms\' and the addresses\' timers are looked at'],
  [['trustProxy'], 'proxies whose `X-Forwarded-For` (WebSocket) or PROXY protocol line (either) names the player'],
  [['newConnectionsPerSecond'], 'new connections a second of one address, by HAProxy in front of a cluster (`dist/haproxy`; the relay alone does not count them); of one network ten times that'],
  [['letters'], 'the first letters of the codes this relay makes, and of those it holds (one relay of many, each with letters of its own; a code of another letter is a wrong code here); none: any letter'],
  [['store'], 'Redis (`redis://HOST:PORT`) where the relays of a cluster count together the rooms an address opens and the wrong codes of an address, a network and all (asked on an Open and a wrong code, never for a frame); none: the relay\'s own counts alone'],
  [['storeTimeoutMs'], 'a store that has not answered within this, or cannot be reached: the relay keeps serving with its own counts, and says so once'],
  [['drainMs'], `a draining relay opens no rooms and ends when its last room closes, or after ${say(d.drainMs)} whatever goes on`],
];

// A default as the docs write it: bytes in KiB or MiB, a list as "none" when empty.
export function shown(name, value = defaults[name]) {
  if (Array.isArray(value)) return value.length ? value.join(', ') : 'none';
  if (name === 'store') return value || 'none';
  if (typeof value === 'string') return value || 'any';
  if (name.endsWith('Bytes')) return sayBytes(value);
  return String(value);
}

// The docs' table, in Markdown.
export function markdownTable() {
  const lines = ['| Option | Default | What it does |', '|---|---|---|'];
  for (const [names, what] of rows) {
    lines.push(`| ${names.map((n) => `\`${n}\``).join(', ')} | ${names.map((n) => shown(n)).join(', ')} | ${what} |`);
  }
  return lines.join('\n');
}

// What is wrong with `letters` as a relay's letters, or null: letters of the codes' alphabet,
// each once (none: any).
export function lettersFault(letters) {
  if (typeof letters !== 'string') return 'a text of letters';
  for (const [i, letter] of [...letters].entries()) {
    if (!codeLetters.includes(letter)) return `${JSON.stringify(letter)} is not a letter of the codes (${codeLetters})`;
    if (letters.indexOf(letter) !== i) return `${letter} twice`;
  }
  return null;
}

// The limits of a relay: `defaults` with `options` over them, each checked.
export function checkedLimits(options) {
  const limits = { ...defaults };
  for (const [name, value] of Object.entries(options || {})) {
    if (!(name in defaults)) throw new TypeError(`unknown relay option: ${name}`);
    if (name === 'trustProxy') {
      if (!Array.isArray(value)) throw new TypeError('relay option trustProxy: a list of addresses');
      limits.trustProxy = [...value];
    } else if (name === 'store') {
      if (typeof value !== 'string' || (value && !/^redis:\/\/[^\s/]+(\/\d*)?$/.test(value))) {
        throw new TypeError(`relay option store: redis://HOST:PORT, not ${JSON.stringify(String(value).slice(0, 80))}`);
      }
      limits.store = value;
    } else if (name === 'letters') {
      const fault = lettersFault(value);
      if (fault) throw new TypeError(`relay option letters: ${fault}`);
      limits.letters = value;
    } else if (!(Number.isFinite(value) && value >= 0)) {
      throw new TypeError(`relay option ${name}: ${value} is not a number of 0 or more`);
    } else {
      limits[name] = value;
    }
  }
  for (const name of ['sweepMs', 'pingMs', 'pongMs', 'wrongCodesPerSecond', 'networkShare']) {
    if (!(limits[name] > 0)) throw new TypeError(`relay option ${name} must be above 0`);
  }
  if (limits.networkShare > 1) throw new TypeError('relay option networkShare: a share of 1 at most');
  return limits;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  process.stdout.write(`${markdownTable()}\n`);
}
