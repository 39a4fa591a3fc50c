// The relay on the port of the page's server (web/serve.mjs, what make web runs): the page and
// ws://HOST:PORT/relay and TCP on one port; the server's limit on idle connections does not
// touch the relay's connections, and closing the server closes the relay's rooms.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { serve } from '../../web/serve.mjs';
import * as F from '../frame_builders.mjs';
import { enterRoom, openRoom, refused, tcp, wait, ws } from './clients.mjs';

const get = (port, path) => new Promise((done, fail) => {
  const r = request({ host: '127.0.0.1', port, path, agent: false }, (response) => {
    const parts = [];
    response.on('data', (d) => parts.push(d));
    response.on('end', () => done({ status: response.statusCode, body: Buffer.concat(parts).toString() }));
  });
  r.on('error', fail);
  r.end();
});

describe('the page\'s server carries the relay', () => {
  let dir;
  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'pojedynek-relay-page-'));
    writeFileSync(join(dir, 'index.html'), '<!DOCTYPE html><title>page</title>\n');
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  test('the page, WebSocket at /relay and TCP on one port; a flood of idle connections leaves the duel alone', async () => {
    const server = await serve(dir, 0, '127.0.0.1', { maxConnections: 16, relay: { maxConnectionsPerAddress: 100 } });
    const port = server.address().port;
    assert.equal((await get(port, '/')).body, '<!DOCTYPE html><title>page</title>\n');
    const { client: left, code } = await openRoom(port, 'tcp');
    const right = await enterRoom(port, code, 0, 'ws');
    const watcher = await enterRoom(port, code, 1, 'ws');
    // More idle connections than the server keeps: it closes the oldest idle ones, never a seat.
    const flood = await Promise.all(Array.from({ length: 60 }, () => tcp(port)));
    await wait(100);
    assert.ok(flood.filter((c) => c.isClosed).length >= 60 - 16, 'the server kept the flood');
    assert.equal((await get(port, '/index.html')).status, 200);
    right.send(F.hello(1));
    assert.deepEqual((await left.next()).bytes, F.hello(1));
    left.send(Buffer.concat([F.hello(0), F.start()]));
    assert.deepEqual(await right.bytes(F.hello(0).length + F.start().length), Buffer.concat([F.hello(0), F.start()]));
    assert.deepEqual(await watcher.bytes(F.seated(0, F.hello(0)).length + F.seated(0, F.start()).length),
      Buffer.concat([F.seated(0, F.hello(0)), F.seated(0, F.start())]));
    for (const c of flood) c.cut();
    // Closing the server closes the rooms: every connection ends and the port with them.
    const closed = new Promise((done) => server.close(done));
    await Promise.all([left.closed(), right.closed(), watcher.closed()]);
    await closed;
    await assert.rejects(tcp(port), { code: 'ECONNREFUSED' });
  });

  test('a waiting player hears that the server stops; without the relay, a frame is not HTTP', async () => {
    const server = await serve(dir, 0, '127.0.0.1');
    const { client: waiting } = await openRoom(server.address().port, 'ws');
    server.close();
    await refused(waiting, /^the relay is shutting down$/);

    const plain = await serve(dir, 0, '127.0.0.1', { relay: false });
    const client = await tcp(plain.address().port);
    client.send(F.open());
    await client.closed();
    assert.match(Buffer.concat(client.received).toString('latin1'), /^HTTP\/1\.1 400 /);
    plain.close();
  });
});

describe('the page\'s server counts what its relay writes', () => {
  let dir;
  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'pojedynek-relay-page-'));
    writeFileSync(join(dir, 'index.html'), '<!DOCTYPE html><title>page</title>\n');
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  test('a WebSocket at /relay that floods pings and reads nothing is cut at maxUnsentBytes; the page is still served', async () => {
    const maxUnsentBytes = 32 << 10;
    const server = await serve(dir, 0, '127.0.0.1', { relay: { maxUnsentBytes } });
    const port = server.address().port;
    const flood = await ws(port);
    flood.socket._socket.pause();
    const turn = () => new Promise((done) => setImmediate(done));
    const payload = Buffer.alloc(125, 1);
    let sent = 0;
    while (server.relay.stats().connections > 0) {
      assert.ok(sent < 200 << 20, 'the page\'s server took 200 MB of pings from a peer that reads nothing');
      for (let i = 0; i < 500; ++i) flood.socket.ping(payload);
      sent += 500 * payload.length;
      while (flood.socket.bufferedAmount > 1 << 20) await turn();
      await turn();
    }
    const most = server.relay.stats().peaks.other;
    assert.ok(most > 0 && most <= maxUnsentBytes + 127, `${most} bytes waited for one connection`);
    assert.equal((await get(port, '/')).status, 200);
    flood.cut();
    await new Promise((done) => server.close(done));
  });
});
