// The table of a cluster's relays (docs/relay.md, "Many relays behind one address"): one line
// for each relay, its letters (the first letters of the codes it makes and holds) and where it
// listens, `#` to the end of a line a remark:
//   K   127.0.0.1:28481
//   LM  10.0.0.2:28476
// pojedynek-relay --table FILE --letters K takes its address from its own line (the template
// unit pojedynek-relay@.service runs one relay a line); dist/haproxy/make-config.mjs makes
// HAProxy's configuration from the whole table. Every letter belongs to one relay at most.
import { readFileSync } from 'node:fs';
import { isIP } from 'node:net';
import { lettersFault } from './defaults.mjs';

// "ADDR:PORT" as { host, port }, or null: ADDR an IPv4 address or an IPv6 one in brackets.
export function parseListen(text) {
  const m = /^(?:\[([0-9A-Fa-f:.]+)\]|([0-9.]+)):([0-9]{1,5})$/.exec(text);
  if (!m) return null;
  const host = m[1] ?? m[2];
  const port = Number(m[3]);
  if (isIP(host) !== (m[1] === undefined ? 4 : 6) || port > 65535) return null;
  return { host, port };
}

// The rows of a table's text: [{ letters, host, port, line }]; a fault throws an Error that
// names its line.
export function parseTable(text, name = 'the table') {
  const rows = [];
  const owner = new Map();
  text.split('\n').forEach((raw, i) => {
    const line = raw.replace(/#.*/, '').trim();
    if (!line) return;
    const where = `${name}:${i + 1}`;
    const fields = line.split(/\s+/);
    if (fields.length !== 2) throw new Error(`${where}: a line is LETTERS ADDR:PORT, not ${JSON.stringify(line.slice(0, 80))}`);
    const [letters, address] = fields;
    const fault = lettersFault(letters);
    if (fault || !letters) throw new Error(`${where}: ${fault || 'no letters'}`);
    const at = parseListen(address);
    if (!at) throw new Error(`${where}: ${JSON.stringify(address.slice(0, 80))} is not ADDR:PORT`);
    for (const letter of letters) {
      if (owner.has(letter)) throw new Error(`${where}: ${letter} is the letter of line ${owner.get(letter)} already`);
      owner.set(letter, i + 1);
    }
    rows.push({ letters, ...at, line: i + 1 });
  });
  if (rows.length === 0) throw new Error(`${name}: no relay in it`);
  return rows;
}

export const readTable = (path) => parseTable(readFileSync(path, 'utf8'), path);
