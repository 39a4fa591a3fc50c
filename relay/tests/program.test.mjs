// The program pojedynek-relay (relay/pojedynek-relay, or the one POJEDYNEK_RELAY names, such as
// an installed one): its arguments (a bad one is one line and exit status 2), the line that
// says where it listens (the real port for port 0), TCP and WebSocket on that port, and the
// end by SIGINT or SIGTERM with status 0 after closing its rooms.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { after, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import * as F from '../frame_builders.mjs';
import { enterRoom, openRoom, refused, tcp } from './clients.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const program = resolve(process.env.POJEDYNEK_RELAY || join(here, '..', 'pojedynek-relay'));

const running = [];
after(() => {
  for (const child of running) child.kill('SIGKILL');
});

// Starts the program with `args`; resolves to { child, port, line, ended } once it has said
// where it listens.
function start(args) {
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  running.push(child);
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const ended = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal, out, err })));
  return new Promise((done, fail) => {
    child.stdout.on('data', (d) => {
      out += d;
      const m = /^pojedynek-relay: listening on (\S+):(\d+) \(TCP, and WebSocket at ws:\/\/\S+\/relay\)\n/.exec(out);
      if (m) done({ child, port: Number(m[2]), host: m[1], line: out, ended });
    });
    child.once('exit', (code) => fail(new Error(`${program} ended (${code}) before it listened: ${out}${err}`)));
  });
}

const run = (args) => spawnSync(program, args, { encoding: 'utf8', timeout: 10000 });

describe('pojedynek-relay, the program', () => {
  test('--help prints the options and ends with status 0', () => {
    const got = run(['--help']);
    assert.equal(got.status, 0);
    assert.match(got.stdout, /^Usage: pojedynek-relay \[--listen ADDR:PORT\]/);
    assert.match(got.stdout, /default 127\.0\.0\.1:28476/);
    assert.equal(got.stderr, '');
  });

  // [arguments, the one line on standard error]
  const bad = [
    [['--listen'], "pojedynek-relay: --listen wants a value (pojedynek-relay --help lists the options)"],
    [['--listen', 'here'], "pojedynek-relay: --listen wants ADDR:PORT (an IPv4 address, or an IPv6 one in brackets, and a port 0-65535), not 'here'"],
    [['--listen', '127.0.0.1'], /--listen wants ADDR:PORT .*, not '127\.0\.0\.1'$/],
    [['--listen', '127.0.0.1:65536'], /--listen wants ADDR:PORT .*, not '127\.0\.0\.1:65536'$/],
    [['--listen', '300.0.0.1:80'], /--listen wants ADDR:PORT .*, not '300\.0\.0\.1:80'$/],
    [['--listen', '::1:80'], /--listen wants ADDR:PORT .*, not '::1:80'$/],
    [['--listen=example.org:80'], /--listen wants ADDR:PORT .*, not 'example\.org:80'$/],
    [['--listen', '\x01\xff'], /--listen wants ADDR:PORT .*, not '\\x01\\xc3\\xbf'$/],
    [['--max-rooms', '0'], "pojedynek-relay: --max-rooms wants a whole number from 1 to 1000000, not '0'"],
    [['--max-rooms', '1e3'], /--max-rooms wants a whole number from 1 to 1000000, not '1e3'$/],
    [['--max-connections', '-5'], /--max-connections wants a whole number from 1 to 1000000, not '-5'$/],
    [['--trust-proxy', '10.0.0.1,proxy'], "pojedynek-relay: --trust-proxy wants IP addresses separated by commas, not 'proxy'"],
    [['--letters', ''], /--letters wants letters of the codes' alphabet, each once, not '': no letter$/],
    [['--letters', '1'], /--letters wants letters of the codes' alphabet, each once, not '1': "1" is not a letter/],
    [['--letters', 'AA'], /--letters wants .*, not 'AA': A twice$/],
    [['--table', '/nonexistent/relays', '--letters', 'A'], "pojedynek-relay: cannot read the table '/nonexistent/relays': ENOENT"],
    [['--table', '/dev/null'], "pojedynek-relay: --table wants --letters: which line of the table is this relay's"],
    [['--table', '/dev/null', '--letters', 'A'], 'pojedynek-relay: /dev/null: no relay in it'],
    [['--store', 'localhost:6379'], "pojedynek-relay: --store wants redis://HOST:PORT, not 'localhost:6379'"],
    [['--drain-ms', '0'], /--drain-ms wants a whole number from 1 to 86400000, not '0'$/],
    [['--port', '80'], "pojedynek-relay: unknown option '--port' (pojedynek-relay --help lists the options)"],
    [['28476'], "pojedynek-relay: unexpected argument '28476' (pojedynek-relay --help lists the options)"],
    [['--help=yes'], 'pojedynek-relay: --help takes no value'],
  ];
  for (const [args, want] of bad) {
    test(`${JSON.stringify(args)}: one line, status 2`, () => {
      const got = run(args);
      assert.equal(got.status, 2, got.stderr);
      assert.equal(got.stdout, '');
      const lines = got.stderr.split('\n');
      assert.equal(lines.length, 2, got.stderr);
      assert.equal(lines[1], '');
      if (typeof want === 'string') assert.equal(lines[0], want);
      else assert.match(lines[0], want);
    });
  }

  test('a port in use: one line, status 1', async () => {
    const holder = createServer();
    await new Promise((done) => holder.listen(0, '127.0.0.1', done));
    const { port } = holder.address();
    const got = run(['--listen', `127.0.0.1:${port}`]);
    holder.close();
    assert.equal(got.status, 1);
    assert.equal(got.stderr, `pojedynek-relay: cannot listen on 127.0.0.1:${port}: the address is in use\n`);
  });

  test('port 0: it says the port it took, and serves TCP and WebSocket there; SIGTERM ends it with status 0', async () => {
    const { child, port, host, ended } = await start(['--listen', '127.0.0.1:0']);
    assert.equal(host, '127.0.0.1');
    assert.ok(port > 0);
    const { client: left, code } = await openRoom(port, 'tcp');
    const right = await enterRoom(port, code, 0, 'ws');
    right.send(F.hello(1));
    assert.deepEqual((await left.next()).bytes, F.hello(1));
    left.send(Buffer.concat([F.hello(0), F.start()]));
    assert.deepEqual(await right.bytes(F.hello(0).length + F.start().length), Buffer.concat([F.hello(0), F.start()]));
    child.kill('SIGTERM');
    const end = await ended;
    assert.deepEqual([end.code, end.signal], [0, null], end.err);
    await Promise.all([left.closed(), right.closed()]);
    await assert.rejects(tcp(port), { code: 'ECONNREFUSED' });
  });

  test('SIGINT closes the rooms in order: a waiting player hears why; status 0', async () => {
    const { child, port, ended } = await start(['--listen=127.0.0.1:0', '--max-rooms', '1']);
    const { client: waiting } = await openRoom(port, 'ws');
    const second = await tcp(port);
    second.send(F.open());
    await refused(second, /^the relay holds as many rooms as it can \(1\); try again later$/);
    child.kill('SIGINT');
    await refused(waiting, /^the relay is shutting down$/);
    const end = await ended;
    assert.deepEqual([end.code, end.signal], [0, null], end.err);
    assert.equal(end.err, '');
  });

  test('--listen 0.0.0.0:0 listens on every address', async () => {
    const { child, host, port, ended } = await start(['--listen', '0.0.0.0:0']);
    assert.equal(host, '0.0.0.0');
    const { client } = await openRoom(port);
    client.cut();
    child.kill('SIGTERM');
    assert.equal((await ended).code, 0);
  });
});
