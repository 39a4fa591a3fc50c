// pojedynek-relay: the relay of the network duel as a program (relay.mjs is the relay; the
// manual page dist/man/pojedynek-relay.6 says what the program does). One line says where it
// listens; a bad argument is one line on standard error and exit status 2; SIGINT and SIGTERM
// close its rooms in order and end it with status 0.
import { isIP } from 'node:net';

import { parseListen, readTable } from './cluster_table.mjs';
import { defaultPort, defaults, lettersFault, programOptions } from './defaults.mjs';

const program = 'pojedynek-relay';
// The options that set a limit, with their defaults (defaults.mjs, where the docs take them).
const limitOptions = programOptions.map(([option, name, what]) =>
  `  ${`${option} N`.padEnd(23)}${what} (default ${defaults[name]})`).join('\n');
const usage = `Usage: ${program} [--listen ADDR:PORT] ${programOptions.map(([option]) => `[${option} N]`).join(' ')}
                       [--trust-proxy ADDR[,ADDR...]] [--letters LETTERS [--table FILE]]
                       [--drain-ms MS] [--store redis://HOST:PORT]
The relay of Pojedynek's network duel: rooms named by a code of seven letters, where two
machines meet and watchers look on. Native programs speak TCP to it, the web page WebSocket
(ws://ADDR:PORT/relay), both on one port.

  --listen ADDR:PORT     where to listen (default 127.0.0.1:${defaultPort}; 0.0.0.0:${defaultPort} for every
                         IPv4 address, [::]:${defaultPort} for IPv6 too; port 0 takes any free port)
${limitOptions}
  --trust-proxy ADDR,... the addresses of proxies whose X-Forwarded-For (WebSocket) or PROXY
                         protocol line names the player (for the per-address limits)
  --letters LETTERS      the first letters of the codes it makes and holds, one relay of many
                         behind one address (default any letter; docs/relay.md)
  --table FILE           the cluster's table of relays (LETTERS ADDR:PORT a line): it listens
                         where the line of its --letters says (unless --listen)
  --store redis://HOST:PORT
                         Redis, where a cluster's relays count together the rooms an address
                         opens and the wrong codes (without it, or while it cannot be reached,
                         each relay counts its own)
  --drain-ms MS          after SIGUSR2, the longest it waits for its duels (default ${defaults.drainMs})
  --help                 this text

SIGINT or SIGTERM closes the rooms and ends it with status 0. SIGUSR2 drains it: it opens no
new rooms (its /health answers 503), lets its rooms' duels end, then ends with status 0.`;

process.stdout.on('error', () => {});

// An argument from the command line as a bounded, printable quote.
function quote(text) {
  const bytes = Buffer.from(String(text), 'utf8');
  let shown = '';
  for (const byte of bytes.subarray(0, 64)) {
    shown += byte >= 0x20 && byte <= 0x7e ? String.fromCharCode(byte) : `\\x${byte.toString(16).padStart(2, '0')}`;
  }
  return `'${shown}${bytes.length > 64 ? '...' : ''}'`;
}

function fail(message, status = 2) {
  process.stderr.write(`${program}: ${message}\n`);
  process.exit(status);
}

function count(option, text, most) {
  const value = /^[0-9]{1,7}$/.test(text) ? Number(text) : NaN;
  if (!(value >= 1 && value <= most)) fail(`${option} wants a whole number from 1 to ${most}, not ${quote(text)}`);
  return value;
}

const options = { host: '127.0.0.1', port: defaultPort };
let listenGiven = false;
let table = null;
const args = process.argv.slice(2);
for (let i = 0; i < args.length; ++i) {
  let arg = args[i];
  let value;
  const eq = arg.startsWith('--') ? arg.indexOf('=') : -1;
  if (eq > 0) {
    value = arg.slice(eq + 1);
    arg = arg.slice(0, eq);
  }
  const limit = programOptions.find(([option]) => option === arg);
  const takesValue = limit !== undefined || ['--listen', '--trust-proxy', '--letters', '--drain-ms', '--table', '--store'].includes(arg);
  if (takesValue && value === undefined) {
    if (i + 1 >= args.length) fail(`${arg} wants a value (${program} --help lists the options)`);
    value = args[++i];
  }
  if (arg === '--help' || arg === '-h') {
    if (eq > 0) fail(`${arg} takes no value`);
    process.stdout.write(`${usage}\n`);
    process.exit(0);
  } else if (arg === '--listen') {
    const where = parseListen(value);
    if (!where) {
      fail(`--listen wants ADDR:PORT (an IPv4 address, or an IPv6 one in brackets, and a port 0-65535), not ${quote(value)}`);
    }
    Object.assign(options, where);
    listenGiven = true;
  } else if (arg === '--store') {
    if (!/^redis:\/\/[^\s/]+$/.test(value)) fail(`--store wants redis://HOST:PORT, not ${quote(value)}`);
    options.store = value;
  } else if (arg === '--table') {
    table = value;
  } else if (limit) {
    options[limit[1]] = count(arg, value, 1000000);
  } else if (arg === '--trust-proxy') {
    const list = value.split(',');
    const bad = list.find((a) => !isIP(a));
    if (bad !== undefined) fail(`--trust-proxy wants IP addresses separated by commas, not ${quote(bad)}`);
    options.trustProxy = list;
  } else if (arg === '--letters') {
    const fault = value === '' ? 'no letter' : lettersFault(value);
    if (fault) fail(`--letters wants letters of the codes' alphabet, each once, not ${quote(value)}: ${fault}`);
    options.letters = value;
  } else if (arg === '--drain-ms') {
    options.drainMs = count(arg, value, 86400000);
  } else if (arg.startsWith('-')) {
    fail(`unknown option ${quote(arg)} (${program} --help lists the options)`);
  } else {
    fail(`unexpected argument ${quote(arg)} (${program} --help lists the options)`);
  }
}

if (table !== null) {
  if (!options.letters) fail('--table wants --letters: which line of the table is this relay\'s');
  let rows;
  try {
    rows = readTable(table);
  } catch (e) {
    fail(e.code ? `cannot read the table ${quote(table)}: ${e.code}` : e.message);
  }
  const own = rows.find((row) => row.letters === options.letters);
  if (!own) fail(`${table} has no line of the letters ${options.letters}`);
  if (!listenGiven) Object.assign(options, { host: own.host, port: own.port });
}

let listen;
try {
  ({ listen } = await import('./relay.mjs'));
} catch (e) {
  fail(e.code === 'POJEDYNEK_NO_WS' ? e.message : `cannot load the relay: ${e.message}`, 1);
}

const shown = (host, port) => `${isIP(host) === 6 ? `[${host}]` : host}:${port}`;
let relay;
let server;
try {
  ({ relay, server } = await listen({ ...options, say: (line) => process.stderr.write(`${program}: ${line}\n`) }));
} catch (e) {
  const why = { EADDRINUSE: 'the address is in use', EACCES: 'permission denied',
    EADDRNOTAVAIL: 'no such address on this machine' }[e.code];
  fail(`cannot listen on ${shown(options.host, options.port)}: ${why || e.message}`, 1);
}
const where = shown(options.host, server.address().port);
const holds = options.letters ? `; codes ${[...options.letters].join(', ')}` : '';
process.stdout.write(`${program}: listening on ${where} (TCP, and WebSocket at ws://${where}/relay${holds})\n`);

let stopping = false;
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    if (stopping) process.exit(0);  // a second signal: no more waiting
    stopping = true;
    server.close();
    relay.close().then(() => process.exit(0));
  });
}
process.on('SIGUSR2', () => {
  if (stopping) return;
  const { rooms } = relay.stats();
  process.stderr.write(`${program}: draining: no new rooms; ending when the last of ${rooms} rooms closes\n`);
  relay.drain().then(() => {
    process.stderr.write(`${program}: drained, ending\n`);
    server.close();
    process.exit(0);
  });
});
