#!/usr/bin/env node
// HAProxy's configuration for a cluster of relays, from the relays' table (the file that
// pojedynek-relay --table reads: LETTERS ADDR:PORT a line) and the template beside this file:
//   make-config.mjs --table FILE --listen ADDR:PORT [--stats PATH] > haproxy.cfg
// The limits per address and network come from relay/defaults.mjs, the network's being its
// share of all the relays' connections. A bad table or argument is one line on standard
// error and exit status 2.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseListen, readTable } from '../../relay/cluster_table.mjs';
import { defaults } from '../../relay/defaults.mjs';

const here = dirname(fileURLToPath(import.meta.url));

function fail(message) {
  process.stderr.write(`make-config.mjs: ${message}\n`);
  process.exit(2);
}

const shown = ({ host, port }) => `${host.includes(':') ? `[${host}]` : host}:${port}`;

// The configuration's text for `rows` of the table, HAProxy listening at `listen`.
// `maxconn`: HAProxy's connections at once (by default what the relays take together; HAProxy
// needs two descriptors for each).
export function config(rows, listen, { stats = null, limits = defaults, maxconn = 0 } = {}) {
  const template = readFileSync(join(here, 'pojedynek-relay.cfg.in'), 'utf8');
  const relays = rows.length;
  const most = maxconn || relays * limits.maxConnections + 100;
  const routes = [];
  const backends = [];
  for (const [i, row] of rows.entries()) {
    const letters = [...row.letters];
    const hex = letters.map((l) => l.charCodeAt(0).toString(16)).join(' ');
    routes.push(`  use_backend letters_${row.letters} if enter { req.payload(11,1) -m bin ${hex} }`);
    routes.push(`  use_backend letters_${row.letters} if HTTP { path_beg ${letters.map((l) => `/relay/${l}`).join(' ')} }`);
    backends.push(`backend letters_${row.letters}\n  server relay${i} ${shown(row)} send-proxy`);
  }
  const values = {
    MAXCONN: most,
    GLOBAL: stats ? `  stats socket ${stats} mode 600 level admin` : '',
    LISTEN: shown(listen),
    ADDRESS_CONNECTIONS: limits.maxConnectionsPerAddress,
    ADDRESS_RATE: limits.newConnectionsPerSecond,
    NETWORK_CONNECTIONS: Math.max(1, Math.floor(relays * limits.maxConnections * limits.networkShare)),
    NETWORK_RATE: Math.max(1, Math.floor(limits.newConnectionsPerSecond * 10)),
    INSPECT_MS: Math.min(limits.firstFrameMs, 5000),
    ROUTES: routes.join('\n'),
    OPEN_SERVERS: rows.map((row, i) => `  server relay${i} ${shown(row)}`).join('\n'),
    LETTER_BACKENDS: backends.join('\n\n'),
  };
  return template.replace(/@([A-Z_]+)@/g, (whole, name) => {
    if (!(name in values)) throw new Error(`the template names ${whole}, which make-config.mjs does not fill`);
    return String(values[name]);
  });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const args = process.argv.slice(2);
  const given = {};
  for (let i = 0; i < args.length; i += 2) {
    if (!['--table', '--listen', '--stats', '--maxconn'].includes(args[i]) || i + 1 >= args.length) {
      fail(`usage: make-config.mjs --table FILE --listen ADDR:PORT [--stats PATH] [--maxconn N] (not ${JSON.stringify(args[i])})`);
    }
    given[args[i].slice(2)] = args[i + 1];
  }
  if (!given.table || !given.listen) fail('--table FILE and --listen ADDR:PORT are wanted');
  const listen = parseListen(given.listen);
  if (!listen) fail(`--listen wants ADDR:PORT, not ${JSON.stringify(given.listen)}`);
  let rows;
  try {
    rows = readTable(given.table);
  } catch (e) {
    fail(e.code ? `cannot read ${given.table}: ${e.code}` : e.message);
  }
  const maxconn = given.maxconn === undefined ? 0 : Number(given.maxconn);
  if (!(Number.isInteger(maxconn) && maxconn >= 0)) fail(`--maxconn wants a whole number, not ${JSON.stringify(given.maxconn)}`);
  process.stdout.write(config(rows, listen, { stats: given.stats, maxconn }));
}
