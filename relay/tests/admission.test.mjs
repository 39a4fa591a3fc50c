// Who may come in, and how fast (relay/admission.mjs), on a clock of the test's own: the keys
// an address is counted under, the room tokens' bucket, the waits of wrong codes (an
// address's, a network's, the relay's), the sweep that forgets, the sockets pending that make
// room for each other, the share of one network, and whose X-Forwarded-For is believed.
import assert from 'node:assert/strict';
import { EventEmitter } from 'node:events';
import { describe, test } from 'node:test';
import { Admission, keysOf } from '../admission.mjs';
import { checkedLimits } from '../defaults.mjs';

// An Admission with `options` over the defaults, and its clock, which moves only when told.
function admission(options = {}) {
  const clock = { now: 1000 };
  const made = new Admission(checkedLimits(options), () => clock.now);
  return { admission: made, clock };
}

// A socket as far as Admission sees one: its address, destroy() (which closes it), 'close'.
class Socket extends EventEmitter {
  constructor(remoteAddress) {
    super();
    this.remoteAddress = remoteAddress;
    this.destroyed = false;
  }

  destroy() {
    if (this.destroyed) return;
    this.destroyed = true;
    this.emit('close');
  }
}

describe('the keys an address counts under', () => {
  // [address, its address key, its network key]
  const table = [
    ['203.0.113.7', '203.0.113.7', '203.0.113.0/24'],
    ['::ffff:203.0.113.7', '203.0.113.7', '203.0.113.0/24'],
    ['203.0.114.7', '203.0.114.7', '203.0.114.0/24'],
    ['2001:db8:1:2:3:4:5:6', '2001:db8:1:2::/64', '2001:db8:1::/48'],
    ['2001:db8:1:2::9', '2001:db8:1:2::/64', '2001:db8:1::/48'],
    ['2001:0DB8:0001:0002:ffff::', '2001:db8:1:2::/64', '2001:db8:1::/48'],
    ['2001:db8:1:3::1', '2001:db8:1:3::/64', '2001:db8:1::/48'],
    ['2001:db8:2::1', '2001:db8:2:0::/64', '2001:db8:2::/48'],
    ['::1', '0:0:0:0::/64', '0:0:0::/48'],
    ['fe80::1%eth0', 'fe80:0:0:0::/64', 'fe80:0:0::/48'],
    ['64:ff9b::192.0.2.33', '64:ff9b:0:0::/64', '64:ff9b:0::/48'],
    ['', '', ''],
    [undefined, '', ''],
  ];
  for (const [address, key, network] of table) {
    test(`${address}: ${key} in ${network}`, () => {
      assert.deepEqual(keysOf(address), { address: key, network });
    });
  }
});

describe('admission', () => {
  test('the room tokens\' bucket gives its burst at once, then one each refill, and never holds more than its burst', () => {
    const { admission: a, clock } = admission({ roomBurst: 3, roomRefillMs: 1000 });
    const { entry } = a.entriesOf('203.0.113.7');
    assert.deepEqual([a.takeToken(entry), a.takeToken(entry), a.takeToken(entry), a.takeToken(entry)], [0, 0, 0, 1000]);
    clock.now += 400;
    assert.equal(a.takeToken(entry), 600);
    // A long quiet fills the bucket to its burst, not to the time's worth of tokens.
    clock.now += 60000;
    assert.deepEqual([a.takeToken(entry), a.takeToken(entry), a.takeToken(entry), a.takeToken(entry)], [0, 0, 0, 1000]);
  });

  test('wrong codes: the first of an address at once, the second later, then twice as late, one after another', () => {
    const { admission: a } = admission({ wrongCodeDelayMs: 250, wrongCodeMaxDelayMs: 5000 });
    const { entry, network } = a.entriesOf('203.0.113.7');
    const waits = Array.from({ length: 7 }, () => a.wrongCodeWait(entry, network));
    // 0, +250, +500, +1000, +2000, +4000, +5000 (the most), each after the one before.
    assert.deepEqual(waits, [0, 250, 750, 1750, 3750, 7750, 12750]);
  });

  test('wrong codes from the addresses of one network wait for each other; another network\'s do not', () => {
    const { admission: a, clock } = admission({ wrongCodeDelayMs: 100, wrongCodeMaxDelayMs: 100 });
    // [address, how long its answer waits]
    const table = [['203.0.113.7', 0], ['203.0.113.8', 100], ['203.0.113.9', 200], ['203.0.114.7', 0],
      ['2001:db8:1:2::1', 0], ['2001:db8:1:3::1', 100]];
    const waits = table.map(([address]) => {
      const { entry, network } = a.entriesOf(address);
      return [address, a.wrongCodeWait(entry, network)];
    });
    assert.deepEqual(waits, table);
    // One wrong code is forgotten each wrongCodeForgetMs: a minute later the network's next is at once.
    clock.now += 3 * 60000;
    const { entry, network } = a.entriesOf('203.0.113.10');
    assert.equal(a.wrongCodeWait(entry, network), 0);
  });

  test('the relay answers at most wrongCodesPerSecond wrong codes, whoever sends them', () => {
    const { admission: a, clock } = admission({ wrongCodesPerSecond: 4 });
    assert.deepEqual(Array.from({ length: 6 }, () => a.takeWrongCodeToken()), [0, 0, 0, 0, 250, 250]);
    clock.now += 500;
    assert.deepEqual([a.takeWrongCodeToken(), a.takeWrongCodeToken(), a.takeWrongCodeToken()], [0, 0, 250]);
    clock.now += 60000;  // a quiet minute fills the bucket to a second's worth, no more
    assert.deepEqual(Array.from({ length: 5 }, () => a.takeWrongCodeToken()), [0, 0, 0, 0, 250]);
  });

  test('the sweep forgets an address that holds and owes nothing, and keeps one that does', () => {
    const { admission: a, clock } = admission({ roomBurst: 2, roomRefillMs: 1000, wrongCodeForgetMs: 60000 });
    // [address, what it holds or owes]
    const table = [
      ['203.0.113.1', () => {}],
      ['203.0.113.2', ({ entry }) => { entry.connections += 1; }],
      ['203.0.113.3', ({ entry }) => { entry.rooms += 1; }],
      ['203.0.113.4', ({ entry }) => a.takeToken(entry)],
      ['203.0.113.5', ({ entry, network }) => a.wrongCodeWait(entry, network)],
      ['203.0.113.6', () => a.hold(new Socket('203.0.113.6'))],
    ];
    for (const [address, hold] of table) hold(a.entriesOf(address));
    const kept = () => table.map(([address]) => address).filter((address) => a.entries.has(keysOf(address).address));
    a.sweep(clock.now);
    assert.deepEqual(kept(), ['203.0.113.2', '203.0.113.3', '203.0.113.4', '203.0.113.5', '203.0.113.6']);
    clock.now += 2000;  // the bucket refilled; the wrong code still remembered
    a.sweep(clock.now);
    assert.deepEqual(kept(), ['203.0.113.2', '203.0.113.3', '203.0.113.5', '203.0.113.6']);
    clock.now += 60000;
    a.sweep(clock.now);
    assert.deepEqual(kept(), ['203.0.113.2', '203.0.113.3', '203.0.113.6']);
    assert.ok(a.entries.has('203.0.113.0/24'), 'the network of addresses still held was forgotten');
    a.dropPending();
  });

  test('sockets pending: an address\'s own oldest goes past its limit; a full relay drops the fullest network\'s, not the newcomer', () => {
    const { admission: a } = admission({ maxPending: 6, maxPendingPerAddress: 3, networkShare: 1 });
    const player = new Socket('198.51.100.1');
    a.hold(player);
    const flood = Array.from({ length: 8 }, (_, i) => new Socket(`203.0.113.${1 + (i % 4)}`));
    for (const socket of flood) a.hold(socket);
    assert.equal(player.destroyed, false, 'the player on its way in was dropped for the flood');
    assert.equal(a.pending.size, 6);
    assert.equal(flood.filter((s) => s.destroyed).length, 3);
    a.dropPending();
    // One address: past maxPendingPerAddress its own oldest goes, with room left in the relay.
    const one = Array.from({ length: 4 }, () => new Socket('198.51.100.2'));
    const other = new Socket('198.51.100.3');
    a.hold(other);
    for (const socket of one) a.hold(socket);
    assert.deepEqual([...one, other].map((s) => s.destroyed), [true, false, false, false, false]);
    a.dropPending();
  });

  test('one network holds at most its share of the pending sockets and the connections', () => {
    const { admission: a } = admission({ maxPending: 20, maxPendingPerAddress: 20, maxConnections: 40, networkShare: 0.25 });
    const flood = Array.from({ length: 8 }, (_, i) => new Socket(`203.0.113.${i}`));
    for (const socket of flood) a.hold(socket);
    assert.deepEqual(flood.map((s) => s.destroyed), [true, true, true, false, false, false, false, false]);
    a.dropPending();
    const admitted = [];
    for (let i = 0; i < 11; ++i) {
      const held = a.admit(`203.0.113.${i}`, admitted.length);
      if (held.reason) {
        admitted.push(held.reason);
        break;
      }
      held.entry.connections += 1;
      held.network.connections += 1;
      admitted.push('in');
    }
    assert.deepEqual(admitted, [...Array(10).fill('in'), 'too many connections from this network (10)']);
    assert.deepEqual(Object.keys(a.admit('203.0.114.1', 10)).sort(), ['entry', 'network']);
  });

  // [trustProxy, the socket's address, X-Forwarded-For, whom the limits count]
  const forwarded = [
    [[], '127.0.0.1', '198.51.100.7', '127.0.0.1'],
    [['127.0.0.1'], '127.0.0.1', '198.51.100.7', '198.51.100.7'],
    [['127.0.0.1'], '127.0.0.1', '10.0.0.1, 198.51.100.7', '198.51.100.7'],
    [['127.0.0.1'], '::ffff:127.0.0.1', '198.51.100.7', '198.51.100.7'],
    [['127.0.0.1'], '127.0.0.2', '198.51.100.7', '127.0.0.2'],
    [['127.0.0.1'], '127.0.0.1', 'somebody', '127.0.0.1'],
    [['2001:db8::1'], '2001:db8:0:0:0:0:0:1', '198.51.100.7', '198.51.100.7'],
    [['2001:db8::1'], '2001:db8::2', '198.51.100.7', '2001:db8::2'],
  ];
  for (const [trustProxy, socket, header, who] of forwarded) {
    test(`trusting ${JSON.stringify(trustProxy)}: from ${socket} with X-Forwarded-For "${header}", ${who}`, () => {
      const { admission: a } = admission({ trustProxy });
      assert.equal(a.addressOf({ socket: { remoteAddress: socket }, headers: { 'x-forwarded-for': header } }), who);
    });
  }
});
