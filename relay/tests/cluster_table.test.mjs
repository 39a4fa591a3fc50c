// The table of a cluster's relays (relay/cluster_table.mjs), which pojedynek-relay --table and
// dist/haproxy/make-config.mjs read: good tables, and each fault named with its line; and the
// configuration made from one routes every letter of the table to its own relay.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { config } from '../../dist/haproxy/make-config.mjs';
import { parseTable } from '../cluster_table.mjs';
import { codeLetters } from '../frames.mjs';

const [a, b, c] = codeLetters;

describe('the relays\' table', () => {
  test('lines of letters and addresses, remarks and blank lines left out', () => {
    const rows = parseTable(`# the relays\n${a}${b} 127.0.0.1:28481  # two letters\n\n  ${c}\t[::1]:28482\n`);
    assert.deepEqual(rows.map(({ letters, host, port, line }) => [letters, host, port, line]),
      [[`${a}${b}`, '127.0.0.1', 28481, 2], [c, '::1', 28482, 4]]);
  });

  // [the table, what the fault says]
  const faults = [
    ['', /no relay in it/],
    [`${a} 127.0.0.1:1 extra`, /:1: a line is LETTERS ADDR:PORT/],
    [`${a} 127.0.0.1:1\n${b}1 127.0.0.1:2`, /:2: "1" is not a letter of the codes/],
    [`${a}${a} 127.0.0.1:1`, /:1: .* twice/],
    [`${a} 127.0.0.1:1\n${b}${a} 127.0.0.1:2`, new RegExp(`:2: ${a} is the letter of line 1 already`)],
    [`${a} localhost:1`, /:1: "localhost:1" is not ADDR:PORT/],
    [`${a} 127.0.0.1:65536`, /is not ADDR:PORT/],
    [`${a} ::1:80`, /is not ADDR:PORT/],
  ];
  for (const [text, pattern] of faults) {
    test(`refused: ${JSON.stringify(text)}`, () => {
      assert.throws(() => parseTable(text, 'relays'), pattern);
    });
  }

  test('HAProxy\'s configuration: each letter\'s Enter and WebSocket path to its relay, Open to all', () => {
    const rows = parseTable(`${a}${b} 127.0.0.1:28481\n${c} 127.0.0.1:28482\n`);
    const text = config(rows, { host: '127.0.0.1', port: 8000 });
    assert.doesNotMatch(text, /@[A-Z_]+@/);
    const hex = (letter) => letter.charCodeAt(0).toString(16);
    assert.match(text, new RegExp(`use_backend letters_${a}${b} if enter \\{ req.payload\\(11,1\\) -m bin ${hex(a)} ${hex(b)} \\}`));
    assert.match(text, new RegExp(`use_backend letters_${a}${b} if HTTP \\{ path_beg /relay/${a} /relay/${b} \\}`));
    assert.match(text, new RegExp(`backend letters_${c}\\n  server relay1 127.0.0.1:28482 send-proxy`));
    const open = text.slice(text.indexOf('backend open'));
    assert.match(open, /server relay0 127\.0\.0\.1:28481\n {2}server relay1 127\.0\.0\.1:28482/);
    assert.match(text, /bind 127\.0\.0\.1:8000/);
  });
});
