// The server of `make web` (web/serve.mjs), started as make starts it (node serve.mjs FOLDER 0,
// the port read from the line it prints), held to what a static host of the page must do:
// the built page's folder holds what the page loads and nothing of the build; only GET and
// HEAD are answered; nothing outside the folder is reached, by a symbolic link or by any
// spelling of "..", and nothing but regular files; files are streamed, not read whole; and a
// flood of idle connections leaves room for a player's request and a slow download alike.
//
// Needs the web version built (web/build.sh; POJEDYNEK_WEB_DIR, default build-web/site). The
// last part, the relay of the network duel on the server's port, does not.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import * as F from '../../relay/frame_builders.mjs';
import { enterRoom, openRoom, refused } from '../../relay/tests/clients.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');
const serveScript = join(here, '..', 'serve.mjs');
const webDir = resolve(process.env.POJEDYNEK_WEB_DIR || join(root, 'build-web', 'site'));

const servers = [];

// Starts serve.mjs on `folder` at port 0 with the extra environment `env`, under a limit of
// `descriptors` open files if given; resolves to { port, pid, child } once it prints its
// address.
function startServer(folder, env = {}, descriptors) {
  const command = descriptors ? 'ulimit -n "$0" && exec "$@"' : 'exec "$@"';
  const child = spawn('sh', ['-c', command, String(descriptors || ''), process.execPath, serveScript, folder, '0'],
    { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  servers.push(child);
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  return new Promise((done, fail) => {
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) done({ port: Number(m[1]), pid: child.pid, child });
    });
    child.once('exit', (code) => fail(new Error(`serve.mjs ended (${code}) before it listened: ${out}${err}`)));
  });
}

after(() => {
  for (const child of servers) child.kill();
});

// One request on a connection of its own, the path sent exactly as given.
function get(port, path, method = 'GET') {
  return new Promise((done, fail) => {
    const r = httpRequest({ host: '127.0.0.1', port, path, method, agent: false }, (response) => {
      const parts = [];
      response.on('data', (d) => parts.push(d));
      response.on('end', () => done({ status: response.statusCode, headers: response.headers, body: Buffer.concat(parts) }));
      response.on('error', fail);
    });
    r.on('error', fail);
    r.end();
  });
}

// The bytes a server sends for a request written raw, up to its closing the connection.
function raw(port, text) {
  return new Promise((done, fail) => {
    const socket = connect(port, '127.0.0.1', () => socket.write(text));
    const parts = [];
    socket.on('data', (d) => parts.push(d));
    socket.on('end', () => done(Buffer.concat(parts)));
    socket.on('error', fail);
  });
}

// Every file below `folder`, as paths relative to it with forward slashes.
function filesBelow(folder) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else found.push(relative(folder, path).split('\\').join('/'));
    }
  };
  walk(folder);
  return found.sort();
}

// What the page loads: what index.html names, the manifest's icons, and the program, which
// page.js starts (pojedynek.js) and which fetches its two parts from beside itself.
function pageFiles() {
  const html = readFileSync(join(webDir, 'index.html'), 'utf8');
  const named = [...html.matchAll(/\b(?:src|href)="([^"]+)"/g)].map((m) => m[1]);
  const manifest = JSON.parse(readFileSync(join(webDir, 'pojedynek.webmanifest'), 'utf8'));
  return [...new Set(['index.html', ...named, ...manifest.icons.map((i) => i.src),
    'pojedynek.js', 'pojedynek.wasm', 'pojedynek.data'])].sort();
}

const contentTypes = {
  html: 'text/html; charset=utf-8',
  js: 'text/javascript; charset=utf-8',
  css: 'text/css; charset=utf-8',
  wasm: 'application/wasm',
  data: 'application/octet-stream',
  png: 'image/png',
  webmanifest: 'application/manifest+json',
};

describe('the server of the built page', { concurrency: false }, () => {
  let port;
  before(async () => {
    assert.ok(existsSync(join(webDir, 'pojedynek.wasm')), `web version missing: ${webDir}`);
    ({ port } = await startServer(webDir));
  });

  test('the page\'s folder holds exactly what the page loads', () => {
    assert.deepEqual(filesBelow(webDir), pageFiles());
  });

  test('every file of the page comes whole, with its type and length; HEAD brings the head alone', async () => {
    for (const file of pageFiles()) {
      const want = readFileSync(join(webDir, file));
      const got = await get(port, `/${file}`);
      assert.equal(got.status, 200, file);
      assert.equal(got.headers['content-type'], contentTypes[file.split('.').pop()], file);
      assert.equal(got.headers['content-length'], String(want.length), file);
      assert.ok(got.body.equals(want), `${file}: the body is not the file`);
      // Raw, so that a body sent after the head would show.
      const head = (await raw(port, `HEAD /${file} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`)).toString('latin1');
      const [lines, rest] = [head.slice(0, head.indexOf('\r\n\r\n')), head.slice(head.indexOf('\r\n\r\n') + 4)];
      assert.match(lines, /^HTTP\/1\.1 200 /, file);
      assert.match(lines, new RegExp(`\r\ncontent-length: ${want.length}\r\n`, 'i'), file);
      assert.equal(rest, '', `${file}: HEAD sent a body`);
    }
    const index = await get(port, '/');
    assert.equal(index.status, 200);
    assert.ok(index.body.equals(readFileSync(join(webDir, 'index.html'))), 'the folder\'s address is not its index.html');
  });

  // make web runs the server until Ctrl+C: stopped so, or by SIGTERM, it ends with status 0
  // (make then reports no failure) and leaves its port, though a connection was open.
  test('Ctrl+C or SIGTERM stops it with status 0 and closes its port, a connection open or not', { timeout: 30000 }, async () => {
    for (const signal of ['SIGINT', 'SIGTERM']) {
      for (const withConnection of [false, true]) {
        const label = `${signal}${withConnection ? ', a connection open' : ''}`;
        const { port, child } = await startServer(webDir);
        const ended = new Promise((done) => child.once('exit', (code, by) => done({ code, by })));
        let open;
        if (withConnection) {
          assert.equal((await get(port, '/index.html')).status, 200);
          open = await new Promise((done) => {
            const socket = connect(port, '127.0.0.1', () => done(socket));
          });
          open.on('error', () => {});
        }
        child.kill(signal);
        assert.deepEqual(await ended, { code: 0, by: null }, label);
        await assert.rejects(get(port, '/index.html'), { code: 'ECONNREFUSED' }, `${label}: the port is still open`);
        open?.destroy();
      }
    }
  });

  test('--listen ADDR:PORT serves on that address; what is not one is refused with status 2', async () => {
    const child = spawn(process.execPath, [serveScript, webDir, '--listen', '127.0.0.1:0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    servers.push(child);
    const port = await new Promise((done, fail) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
        if (m) done(Number(m[1]));
      });
      child.once('exit', (code) => fail(new Error(`serve.mjs ended (${code}): ${out}`)));
    });
    assert.equal((await get(port, '/index.html')).status, 200);
    child.kill();
    for (const bad of ['1.2.3:80', 'localhost:80', '127.0.0.1', '[::1]:99999x']) {
      let result;
      try {
        execFileSync(process.execPath, [serveScript, webDir, '--listen', bad], { stdio: 'pipe' });
      } catch (e) {
        result = { status: e.status, stderr: String(e.stderr) };
      }
      assert.equal(result?.status, 2, bad);
      assert.match(result.stderr, /^serve\.mjs: --listen wants ADDR:PORT/, bad);
    }
  });

  test('the build\'s own files are not served, beside the page or above it', async () => {
    const buildFiles = ['CMakeCache.txt', 'compile_commands.json', 'Makefile', 'cmake_install.cmake',
      'CMakeFiles/CMakeOutput.log', 'src/apps/CMakeFiles/pojedynek.dir/link.txt'];
    for (const file of buildFiles)
      for (const path of [`/${file}`, `/../${file}`, `/%2e%2e/${file}`]) {
        const got = await get(port, path);
        assert.equal(got.status, 404, `${path}: ${got.body.subarray(0, 60)}`);
      }
  });

  test('methods other than GET and HEAD are refused with 405 and the ones allowed', async () => {
    const index = readFileSync(join(webDir, 'index.html'));
    for (const method of ['POST', 'PUT', 'DELETE', 'OPTIONS', 'TRACE', 'PATCH'])
      for (const path of ['/', '/index.html', '/no-such-file']) {
        const got = await get(port, path, method);
        assert.equal(got.status, 405, `${method} ${path}`);
        assert.equal(got.headers.allow, 'GET, HEAD', `${method} ${path}`);
        assert.ok(!got.body.includes(index), `${method} ${path} sent the page`);
      }
  });
});

describe('the server on a folder with traps', { concurrency: false }, () => {
  let dir;
  let site;
  const bigBytes = 64 * 1024 * 1024;
  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'pojedynek-serve-'));
    site = join(dir, 'site');
    mkdirSync(join(site, 'sub'), { recursive: true });
    mkdirSync(join(site, 'linked-index'));
    mkdirSync(join(dir, 'outside'));
    writeFileSync(join(site, 'index.html'), '<!DOCTYPE html><title>t</title>\n');
    writeFileSync(join(site, 'sub', 'index.html'), 'sub\n');
    writeFileSync(join(dir, 'outside', 'secret.txt'), 'secret\n');
    writeFileSync(join(dir, 'secret.txt'), 'secret\n');
    writeFileSync(join(site, 'big.data'), '');
    truncateSync(join(site, 'big.data'), bigBytes);  // sparse: quick to make, read as zeros
    symlinkSync('../outside/secret.txt', join(site, 'out-file'));
    symlinkSync(join(dir, 'outside', 'secret.txt'), join(site, 'out-absolute'));
    symlinkSync('/etc/passwd', join(site, 'passwd'));
    symlinkSync('../outside', join(site, 'out-folder'));
    symlinkSync('../../outside/secret.txt', join(site, 'linked-index', 'index.html'));
    symlinkSync('index.html', join(site, 'in-file'));
    symlinkSync('sub', join(site, 'in-folder'));
    execFileSync('mkfifo', [join(site, 'pipe')]);
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  test('nothing outside the folder is reached: links leading out, every spelling of "..", no plain files', async () => {
    const { port } = await startServer(site);
    const refused = [
      // symbolic links inside the folder that lead out of it
      '/out-file', '/out-absolute', '/passwd', '/out-folder/secret.txt', '/linked-index/',
      '/linked-index/index.html',
      // ".." as it is, escaped, escaped twice, with escaped slashes, in overlong UTF-8, with
      // backslashes, with a NUL, in an absolute address
      '/../secret.txt', '/../../../../etc/passwd', '/sub/../../secret.txt',
      '/%2e%2e/secret.txt', '/%2E%2E/outside/secret.txt', '/.%2e/secret.txt', '/%2e./secret.txt',
      '/%252e%252e/secret.txt', '/..%2fsecret.txt', '/..%2Foutside%2Fsecret.txt', '/%2e%2e%2fsecret.txt',
      '/%c0%ae%c0%ae/secret.txt', '/%e0%80%ae%e0%80%ae/secret.txt', '/..\\secret.txt', '/..%5csecret.txt',
      '/%2e%2e%5csecret.txt', '/index.html%00/../../secret.txt', '/%00', '//etc/passwd',
      'http://x/../secret.txt', '/%',
      // what is not a regular file
      '/pipe',
    ];
    for (const path of refused) {
      const got = await get(port, path);
      assert.equal(got.status, 404, `${path}: ${got.status} ${got.body.subarray(0, 60)}`);
      assert.ok(!got.body.includes('secret') && !got.body.includes('root:'), `${path} leaked a file`);
    }
    // Links that stay inside are followed.
    for (const [path, want] of [['/in-file', join(site, 'index.html')], ['/in-folder/', join(site, 'sub', 'index.html')],
      ['/sub/', join(site, 'sub', 'index.html')], ['/sub/../index.html', join(site, 'index.html')]]) {
      const got = await get(port, path);
      assert.equal(got.status, 200, path);
      assert.ok(got.body.equals(readFileSync(want)), path);
    }
  });

  test('twenty readers that read nothing hold less memory than one copy of the file', async () => {
    const { port, pid } = await startServer(site);
    const resident = () => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/)[1]) * 1024;
    await get(port, '/index.html');
    const start = resident();
    // Each reader takes its first bytes and then reads no more; a server that read the whole
    // file before answering holds all of it for each of them by now.
    const readers = await Promise.all(Array.from({ length: 20 }, () => new Promise((done, fail) => {
      const socket = connect(port, '127.0.0.1', () => socket.write('GET /big.data HTTP/1.1\r\nHost: x\r\n\r\n'));
      socket.once('data', (d) => {
        socket.pause();
        done({ socket, head: d.toString('latin1') });
      });
      socket.on('error', fail);
    })));
    const grown = resident() - start;
    for (const { socket, head } of readers) {
      assert.match(head, /^HTTP\/1\.1 200 /);
      assert.match(head, new RegExp(`\r\ncontent-length: ${bigBytes}\r\n`, 'i'));
      socket.destroy();
    }
    assert.ok(grown < bigBytes, `the server grew by ${Math.round(grown / 1048576)} MB for 20 readers of a ${bigBytes / 1048576} MB file`);
  });

  test('a connection that pipelines requests and reads no answer is cut, the memory of its answers with it', async () => {
    const { port, pid } = await startServer(site);
    const resident = () => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/)[1]) * 1024;
    await get(port, '/index.html');
    const start = resident();
    const socket = connect(port, '127.0.0.1');
    socket.on('error', () => {});
    await new Promise((done) => socket.once('connect', done));
    // It takes the first piece of the answers, then no more (and so sees its end).
    socket.once('data', () => socket.pause());
    let timer;
    const closed = new Promise((done, fail) => {
      socket.once('close', done);
      timer = setTimeout(() => fail(new Error('the server kept the connection 10 s')), 10000);
    });
    // 20 000 requests, more than the server answers at once for one connection.
    socket.write('GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n'.repeat(20000));
    await closed;
    clearTimeout(timer);
    const grown = resident() - start;
    assert.ok(grown < 64 << 20, `the server grew by ${Math.round(grown / 1048576)} MB for one pipelining connection`);
  });

  test('after a flood of idle connections a request is answered, and a slow download runs to its end', async () => {
    // Few descriptors and room for 32 connections: without a limit of its own the server would
    // run out of descriptors long before the flood is in.
    const { port } = await startServer(site, { POJEDYNEK_SERVE_MAX_CONNECTIONS: '32' }, 128);
    // A download that has read its first bytes and waits, as a reader on a slow line does.
    let received = 0;
    let head = '';
    const download = connect(port, '127.0.0.1', () => download.write('GET /big.data HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n'));
    const downloaded = new Promise((done, fail) => {
      download.on('data', (d) => {
        if (!head) {
          const text = d.toString('latin1');
          head = text.slice(0, text.indexOf('\r\n\r\n') + 4);
          received += d.length - Buffer.byteLength(head, 'latin1');
          download.pause();
          started();
        } else {
          received += d.length;
        }
      });
      download.on('end', done);
      download.on('error', fail);
    });
    let started;
    await new Promise((done) => { started = done; });

    const flood = [];
    let closedByServer = 0;
    await Promise.all(Array.from({ length: 400 }, () => new Promise((done) => {
      const socket = connect(port, '127.0.0.1', done);
      socket.on('error', () => {});
      socket.on('close', () => ++closedByServer);
      flood.push(socket);
    })));
    const got = await get(port, '/index.html');
    assert.equal(got.status, 200);
    assert.ok(got.body.equals(readFileSync(join(site, 'index.html'))));

    download.resume();
    await downloaded;
    assert.match(head, /^HTTP\/1\.1 200 /);
    assert.match(head, new RegExp(`\r\ncontent-length: ${bigBytes}\r\n`, 'i'));
    assert.equal(received, bigBytes, 'the slow download was cut');
    // The server closed idle connections to keep within its limit: all but 31 at most of the
    // flood (the download and the request took the rest), by the time the download is done.
    assert.ok(closedByServer >= flood.length - 31, `only ${closedByServer} of ${flood.length} idle connections closed`);
    for (const socket of flood) socket.destroy();
  });
});

describe('the server carries the relay of the network duel', { concurrency: false }, () => {
  let site;
  before(() => {
    site = mkdtempSync(join(tmpdir(), 'pojedynek-serve-relay-'));
    writeFileSync(join(site, 'index.html'), '<!DOCTYPE html><title>t</title>\n');
  });
  after(() => rmSync(site, { recursive: true, force: true }));

  // As make web starts it: the page, ws://127.0.0.1:PORT/relay and TCP on its one port; a stop
  // with a room open closes the room in order and still ends with status 0.
  test('the page, a WebSocket seat and a TCP seat on one port; SIGTERM with a room open ends with status 0', { timeout: 30000 }, async () => {
    const { port, child } = await startServer(site);
    const ended = new Promise((done) => child.once('exit', (code, by) => done({ code, by })));
    assert.equal((await get(port, '/')).status, 200);
    const { client: left, code } = await openRoom(port, 'ws');
    const right = await enterRoom(port, code, 0, 'tcp');
    right.send(F.hello(1));
    assert.deepEqual((await left.next()).bytes, F.hello(1));
    const { client: waiting } = await openRoom(port, 'tcp');
    child.kill('SIGTERM');
    await refused(waiting, /^the relay is shutting down$/);
    await Promise.all([left.closed(), right.closed()]);
    assert.deepEqual(await ended, { code: 0, by: null });
  });
});
