// The relay's limits are written once (relay/defaults.mjs): the table of docs/relay.md is the
// one markdownTable() makes, and --help, the manual page, the systemd unit and the refusals
// listed in the docs say the numbers of `defaults`. A limit changed in one place and not the
// others fails here, with the place and both numbers.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { Admission } from '../admission.mjs';
import { checkedLimits, defaults, markdownTable, rows } from '../defaults.mjs';
import * as F from '../frames.mjs';
import { say, sayBytes } from '../words.mjs';

const top = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
// A file of the tree with its lines joined: the manual page's source breaks sentences anywhere.
const read = (path) => readFileSync(join(top, path), 'utf8');
const flat = (text) => text.replace(/\\-/g, '-').replace(/\s+/g, ' ');
// What one network holds of `total`, as the relay counts it.
const defaultAdmission = new Admission(checkedLimits({}));
const share = (total) => defaultAdmission.share(total);

describe('the relay\'s limits, written once', () => {
  test('every option of defaults has a row in the docs\' table, and no row names another', () => {
    const named = rows.flatMap(([names]) => names);
    assert.deepEqual([...named].sort(), Object.keys(defaults).sort());
  });

  test('docs/relay.md holds the table that defaults.mjs makes (node relay/defaults.mjs prints it)', () => {
    const docs = read('docs/relay.md');
    const start = docs.indexOf('| Option | Default |');
    assert.ok(start >= 0, 'docs/relay.md has no table of limits');
    const end = docs.indexOf('\n\n', start);
    assert.equal(docs.slice(start, end), markdownTable());
  });

  // [file, what it says, a pattern whose group is the number, what defaults.mjs says]
  const claims = [
    ['relay/main.mjs --help', /--max-rooms N +rooms open at once \(default (\d+)\)/, String(defaults.maxRooms)],
    ['relay/main.mjs --help', /--max-connections N +connections at once, all addresses together \(default (\d+)\)/,
      String(defaults.maxConnections)],
    ['dist/man/pojedynek-relay.6', /Rooms open at once \((\d+) by default\)/, String(defaults.maxRooms)],
    ['dist/man/pojedynek-relay.6', /Connections at once, from all addresses together \((\d+) by default\)/,
      String(defaults.maxConnections)],
    ['dist/man/pojedynek-relay.6', /first frame \(Open or Enter\) within (\S+ \S+);/, say(defaults.firstFrameMs)],
    ['dist/man/pojedynek-relay.6', /may hold (\d+) connections/, String(defaults.maxConnectionsPerAddress)],
    ['dist/man/pojedynek-relay.6', /open (\d+) rooms at once/, String(defaults.roomBurst)],
    ['dist/man/pojedynek-relay.6', /rooms at once, one more every (\S+ \S+)\./, say(defaults.roomRefillMs)],
    ['dist/man/pojedynek-relay.6', /the first time, then (\S+ \S+) later/, say(defaults.wrongCodeDelayMs)],
    ['dist/man/pojedynek-relay.6', /each further time up to (\S+ \S+),/, say(defaults.wrongCodeMaxDelayMs)],
    ['dist/man/pojedynek-relay.6', /each wrong code is forgotten after (\S+ \S+)[.;]/, say(defaults.wrongCodeForgetMs)],
    ['dist/man/pojedynek-relay.6', /no second player came for (\S+ \S+),/, say(defaults.waitingMs)],
    ['dist/man/pojedynek-relay.6', /no frame passed in it for (\S+ \S+)\./, say(defaults.quietMs)],
    ['dist/man/pojedynek-relay.6', /payload is at most (\d+) bytes/, String(F.largestPayload)],
    ['dist/man/pojedynek-relay.6', /a room keeps at most (\S+ \S+) for its watchers/, sayBytes(defaults.watcherLogBytes)],
    ['dist/man/pojedynek-relay.6', /at most (\d+) watchers/, String(defaults.maxWatchersPerRoom)],
    ['dist/man/pojedynek-relay.6', /a watcher that falls (\S+ \S+) behind is dropped/, sayBytes(defaults.watcherBufferBytes)],
    ['dist/man/pojedynek-relay.6', /One network \(an IPv4 \/24, or an IPv6 \/48\) holds at most (a \S+) of the rooms/,
      defaults.networkShare === 0.1 ? 'a tenth' : String(defaults.networkShare)],
    ['dist/man/pojedynek-relay.6', /the relay answers at most (\d+) wrong codes a second/, String(defaults.wrongCodesPerSecond)],
    ['dist/man/pojedynek-relay.6', /a connection with more than (\S+ \S+) unsent is cut/, sayBytes(defaults.maxUnsentBytes)],
    ['dist/man/pojedynek-relay.6', /answered a ping within (\S+ \S+)\./, say(defaults.pongMs)],
    ['dist/man/pojedynek-relay.6', /does not answer within (\S+ \S+),/, say(defaults.storeTimeoutMs)],
    ['dist/man/pojedynek-relay.6', /waits for its rooms to close \((\S+ \S+) by default\)/, say(defaults.drainMs)],
    ['relay/main.mjs --help', /the longest it waits for its duels \(default (\d+)\)/, String(defaults.drainMs)],
    ['docs/relay.md', /does not answer within `storeTimeoutMs` \((\S+ \S+)\)/, say(defaults.storeTimeoutMs)],
    ['dist/pojedynek-relay.service', /--max-connections, (\d+) by default/, String(defaults.maxConnections)],
    ['docs/relay.md', /`too many connections from this address \((\d+)\)`/, String(defaults.maxConnectionsPerAddress)],
    ['docs/relay.md', /`too many connections from this network \((\d+)\)`/, String(share(defaults.maxConnections))],
    ['docs/relay.md', /`the relay holds as many rooms of this network as it takes \((\d+)\); try again later`/,
      String(share(defaults.maxRooms))],
    ['docs/relay.md', /`a WebSocket message in more than (\d+) frames`/, String(defaults.wsMessageFragments)],
    ['docs/relay.md', /any connection at most `maxUnsentBytes` \((\S+ \S+)\)/, sayBytes(defaults.maxUnsentBytes)],
    ['docs/relay.md', /the next one in (\S+ \S+)`/, say(defaults.roomRefillMs)],
    ['docs/relay.md', /`the relay holds as many rooms as it can \((\d+)\); try again later`/, String(defaults.maxRooms)],
    ['docs/relay.md', /`the relay is full \((\d+) connections\); try again later`/, String(defaults.maxConnections)],
    ['docs/relay.md', /as many watchers as it takes \((\d+)\)`/, String(defaults.maxWatchersPerRoom)],
    ['docs/relay.md', /`nothing came for (\S+ \S+): the relay takes Open or Enter first`/, say(defaults.firstFrameMs)],
    ['docs/relay.md', /no second player came for (\S+ \S+)`/, say(defaults.waitingMs)],
    ['docs/relay.md', /nothing passed in it for (\S+ \S+)`/, say(defaults.quietMs)],
  ];
  const help = spawnSync(process.execPath, [join(top, 'relay', 'main.mjs'), '--help'], { encoding: 'utf8' }).stdout;
  const texts = {};
  const textOf = (file) => {
    if (file === 'relay/main.mjs --help') return flat(help);
    texts[file] ??= flat(read(file));
    return texts[file];
  };
  for (const [file, pattern, want] of claims) {
    test(`${file} says ${want} where ${pattern.source}`, () => {
      const m = pattern.exec(textOf(file));
      assert.ok(m, `${file} does not say ${pattern}`);
      assert.equal(m[1], want, `${file}: "${m[0]}"`);
    });
  }

  test('the unit gives the service more memory than its limits let it hold', () => {
    const m = /^MemoryMax=(\d+)([KMG])$/m.exec(read('dist/pojedynek-relay.service'));
    assert.ok(m, 'the unit sets no MemoryMax in K, M or G');
    const most = Number(m[1]) * { K: 1 << 10, M: 1 << 20, G: 1 << 30 }[m[2]];
    // Every connection at its most unsent (and a pong) with a WebSocket message under way, every
    // log full, and the process itself (52 MB at rest, bench/relay_load.mjs).
    const d = defaults;
    const worst = d.maxConnections * (d.maxUnsentBytes + 127 + d.wsMessageBytes) + d.maxLogBytes + (64 << 20);
    assert.ok(most > worst, `MemoryMax is ${most} bytes; the limits let the relay hold ${worst}`);
  });

  test('the unit gives the service descriptors for every connection it may hold, and sockets pending', () => {
    const m = /^LimitNOFILE=(\d+)$/m.exec(read('dist/pojedynek-relay.service'));
    assert.ok(m, 'the unit sets no LimitNOFILE');
    // Each connection a descriptor, each pending socket one, and node's own (some 30).
    assert.ok(Number(m[1]) >= defaults.maxConnections + defaults.maxPending + 64,
      `LimitNOFILE=${m[1]} for ${defaults.maxConnections} connections and ${defaults.maxPending} pending`);
  });
});
