// The relay's copy of the wire's constants (relay/frames.mjs) is the game's
// (src/hosts/net/protocol.h): the header, the largest payload, the version and magic, the
// longest reason, the code's letters and length, every frame type's number and name, and the
// Bye codes. The relay is installed without the game's sources, so it keeps a copy; this test
// reads the header's constants and holds the copy to them.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import * as F from '../frames.mjs';

const header = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src', 'hosts', 'net', 'protocol.h');
const source = existsSync(header) ? readFileSync(header, 'utf8') : null;

// `inline constexpr TYPE NAME = VALUE;` of protocol.h, VALUE as written.
function constant(name) {
  const m = new RegExp(`inline constexpr [\\w:<>, ]+ ${name} = ([^;]+);`).exec(source);
  assert.ok(m, `protocol.h defines no ${name}`);
  return m[1].trim();
}

// The members of `enum class NAME : uint8_t { kA = 1, ... }` as [['A', 1], ...].
function members(name) {
  const m = new RegExp(`enum class ${name} : uint8_t \\{([^}]*)\\}`).exec(source);
  assert.ok(m, `protocol.h defines no enum ${name}`);
  return [...m[1].replace(/\/\/.*$/gm, '').matchAll(/k(\w+) = (\d+)/g)].map(([, member, value]) => [member, Number(value)]);
}

const lower = (word) => word[0].toLowerCase() + word.slice(1);

describe('the wire\'s constants: relay/frames.mjs and protocol.h', { skip: source === null && 'protocol.h is not here (an installed relay)' }, () => {
  // [protocol.h's name, the relay's value]
  const numbers = [
    ['kProtocolVersion', F.protocolVersion],
    ['kHeaderBytes', F.headerBytes],
    ['kLargestPayload', F.largestPayload],
    ['kLongestReason', F.longestReason],
    ['kRoomCodeLetters', F.codeLength],
  ];
  for (const [name, value] of numbers) {
    test(`${name} is ${value}`, () => assert.equal(Number(constant(name)), value));
  }

  test('the magic and the code\'s letters', () => {
    const magic = [...constant('kMagic').matchAll(/'(.)'/g)].map((m) => m[1]).join('');
    assert.equal(magic, F.magic.toString('latin1'));
    assert.equal(constant('kRoomAlphabet'), JSON.stringify(F.codeLetters));
  });

  test('every frame type, by number and name; the last is lastType', () => {
    const types = members('FrameType');
    assert.deepEqual(Object.fromEntries(types.map(([name, value]) => [lower(name), value])), F.Type);
    for (const [name, value] of types) assert.equal(F.nameOf(value), name);
    assert.equal(Math.max(...types.map(([, value]) => value)), F.lastType);
  });

  test('the Bye codes', () => {
    assert.deepEqual(Object.fromEntries(members('ByeCode').map(([name, value]) => [lower(name), value])), F.ByeCode);
  });

  test('what Enter says the connection is', () => {
    assert.deepEqual(Object.fromEntries(members('Entering').map(([name, value]) => [lower(name), value])), F.Seat);
  });
});
