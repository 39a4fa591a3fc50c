// A small static server for the web version: node web/serve.mjs [FOLDER] [PORT]
// Serves FOLDER (default build-web/site, the page's folder that web/build.sh makes) on
// 127.0.0.1 only, with the types the page needs (application/wasm lets the browser compile the
// program while it downloads). PORT 0 takes any free port; the line it prints names the port.
//
// It answers GET and HEAD alone (405 otherwise), only with regular files whose real path lies
// in FOLDER (a symbolic link that leads out of it is not found), and streams each file, so
// that a slow reader costs a little buffer and not the whole file in memory. Connections are
// kept in check so that a flood of idle ones cannot take every descriptor: past
// `maxConnections` open at once the one idle the longest is closed to make room (a connection
// is idle while it is not being answered; one busy with a download is never closed for it);
// a connection must send its request's head within `headersMs`, and one whose download made no
// progress for `stallMs` is closed. A connection that sends more requests than
// `maxRequestsInFlight` before the answers to the earlier ones have gone (pipelining and
// reading nothing: no browser pipelines) is cut, so that the answers it does not take are not
// held here. Environment of the command: POJEDYNEK_SERVE_MAX_CONNECTIONS
// sets `maxConnections`.
//
// The same port carries the relay of the network duel (relay/relay.mjs, docs/relay.md): the
// page's WebSocket at ws://127.0.0.1:PORT/relay and the native programs' TCP, told apart from
// HTTP by their first byte. A connection the relay takes leaves the counts above for the
// relay's own limits; one that has not sent its first byte yet counts as idle.
import { createServer } from 'node:http';
import { isIP } from 'node:net';
import { constants } from 'node:fs';
import { open, realpath } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { pipeline } from 'node:stream/promises';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

export const defaults = {
  maxConnections: 256,
  headersMs: 10000,  // the whole head of a request, from the first byte
  keepAliveMs: 5000,  // an idle connection between two requests
  stallMs: 120000,  // no byte moved on a connection
  maxRequestsInFlight: 8,  // requests of one connection being answered at once (pipelined)
};

const allowed = 'GET, HEAD';

// The file that the path of a request names in `root` (a real path), or null: the folder's
// index.html for a folder; nothing whose real path leaves `root`, nothing but regular files.
// Opened without waiting, so that a named pipe cannot hold a thread of the server.
const readNow = constants.O_RDONLY | constants.O_NONBLOCK;
async function openInside(root, urlPath) {
  let path;
  try {
    path = decodeURIComponent(urlPath);
  } catch {
    return null;  // a broken escape
  }
  if (path.includes('\0')) return null;
  let file = normalize(join(root, path));
  if (file !== root && !file.startsWith(root + sep)) return null;
  try {
    file = await realpath(file);
    if (file !== root && !file.startsWith(root + sep)) return null;
    let handle = await open(file, readNow);
    let info = await handle.stat();
    if (info.isDirectory()) {
      await handle.close();
      file = await realpath(join(file, 'index.html'));
      if (!file.startsWith(root + sep)) return null;
      handle = await open(file, readNow);
      info = await handle.stat();
    }
    if (!info.isFile()) {
      await handle.close();
      return null;
    }
    return { file, handle, size: info.size };
  } catch {
    return null;  // not there, or not readable
  }
}

// Starts serving `folder`; resolves to the server once it listens (port 0: any free port).
// `options` overrides the limits of `defaults`; `options.relay` gives the relay's options
// (relay/relay.mjs `defaults`), or false for a server without the relay. The server's close()
// closes the relay's rooms too; `server.relay` is the relay.
export async function serve(folder, port = 8080, host = '127.0.0.1', options = {}) {
  const { relay: relayOptions = {}, ...ownOptions } = options;
  const limits = { ...defaults, ...ownOptions };
  const root = await realpath(resolve(folder));

  // Open connections: those not being answered, in the order in which they became idle, and
  // for each connection the number of its requests still being answered.
  const idle = new Set();
  const busy = new Map();
  const setIdle = (socket) => {
    busy.delete(socket);
    idle.delete(socket);
    if (!socket.destroyed) idle.add(socket);
  };

  const server = createServer({ connectionsCheckingInterval: Math.min(1000, limits.headersMs) },
    async (request, response) => {
      const socket = request.socket;
      idle.delete(socket);
      const answering = (busy.get(socket) || 0) + 1;
      if (answering > limits.maxRequestsInFlight) {
        socket.destroy();
        return;
      }
      busy.set(socket, answering);
      response.once('close', () => {
        const left = (busy.get(socket) || 1) - 1;
        if (left > 0) busy.set(socket, left);
        else setIdle(socket);
      });
      try {
        await answer(request, response);
      } catch {
        response.destroy();
      }
    });
  server.headersTimeout = limits.headersMs;
  server.requestTimeout = limits.headersMs;
  server.keepAliveTimeout = limits.keepAliveMs;
  server.timeout = limits.stallMs;

  // The relay sees each connection before the server's HTTP does (attached before the count
  // below, which it leaves for the connections it takes).
  let relay = null;
  if (relayOptions !== false) {
    const { createRelay } = await import('../relay/relay.mjs');
    relay = createRelay(relayOptions === true ? {} : relayOptions);
    relay.attach(server, { claimed: (socket) => {
      idle.delete(socket);
      busy.delete(socket);
    } });
    const close = server.close.bind(server);
    server.close = (callback) => {
      relay.close();
      return close(callback);
    };
    server.relay = relay;
  }

  server.on('connection', (socket) => {
    if (idle.size + busy.size >= limits.maxConnections) {
      const [oldest] = idle;
      if (oldest === undefined) {
        socket.destroy();  // every connection is being answered: no room
        return;
      }
      idle.delete(oldest);
      oldest.destroy();
    }
    idle.add(socket);
    socket.once('close', () => {
      idle.delete(socket);
      busy.delete(socket);
    });
  });

  async function answer(request, response) {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: allowed, 'Content-Type': 'text/plain' });
      response.end('only GET and HEAD\n');
      return;
    }
    let pathname;
    try {
      pathname = new URL(request.url, 'http://x').pathname;
    } catch {
      pathname = null;
    }
    const found = pathname === null ? null : await openInside(root, pathname);
    if (!found) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found\n');
      return;
    }
    const { file, handle, size } = found;
    response.writeHead(200, {
      'Content-Type': types[extname(file)] || 'application/octet-stream',
      'Content-Length': size,
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
    });
    if (request.method === 'HEAD' || size === 0) {
      await handle.close();
      response.end();
      return;
    }
    // Exactly the bytes counted above, even if the file grows meanwhile; a file that shrank
    // ends the connection short, so the client sees the download broken.
    const stream = handle.createReadStream({ start: 0, end: size - 1 });
    try {
      await pipeline(stream, response);
      if (stream.bytesRead !== size) response.destroy();
    } catch {
      response.destroy();
    }
  }

  // How many connections are open now, idle and busy: what the limit counts.
  server.openConnections = () => ({ idle: idle.size, busy: busy.size });

  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, host, () => done(server));
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const here = fileURLToPath(new URL('.', import.meta.url));
  // --listen ADDR:PORT (anywhere on the line) exposes the page and the relay on ADDR instead
  // of 127.0.0.1: 0.0.0.0:8080 for every IPv4 address, [::]:8080 for IPv6 too.
  const args = process.argv.slice(2);
  let host = '127.0.0.1';
  let listenPort;
  const at = args.indexOf('--listen');
  if (at >= 0) {
    const m = /^(?:\[([0-9A-Fa-f:.]+)\]|([0-9.]+)):([0-9]{1,5})$/.exec(args[at + 1] ?? '');
    if (!m || isIP(m[1] ?? m[2]) === 0) {
      console.error(`serve.mjs: --listen wants ADDR:PORT (an IPv4 address, or an IPv6 one in brackets), not ${JSON.stringify(args[at + 1] ?? '')}`);
      process.exit(2);
    }
    host = m[1] ?? m[2];
    listenPort = m[3];
    args.splice(at, 2);
  }
  const folder = args[0] || join(here, '..', 'build-web', 'site');
  const port = Number(listenPort ?? args[1] ?? process.env.PORT ?? 8080);
  const options = {};
  const cap = process.env.POJEDYNEK_SERVE_MAX_CONNECTIONS;
  if (cap !== undefined) options.maxConnections = Number(cap);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`serve.mjs: not a port: ${listenPort ?? args[1] ?? process.env.PORT}`);
    process.exit(2);
  }
  if (cap !== undefined && !(Number.isInteger(options.maxConnections) && options.maxConnections > 0)) {
    console.error(`serve.mjs: POJEDYNEK_SERVE_MAX_CONNECTIONS is not a positive whole number: ${cap}`);
    process.exit(2);
  }
  let server;
  try {
    server = await serve(folder, port, host, options);
  } catch (e) {
    console.error(`serve.mjs: ${e.message}`);
    process.exit(1);
  }
  // Ctrl+C (or a SIGTERM) is the way to stop it: it stops listening, drops its connections
  // (the relay's rooms closed in order) and ends with status 0, so that make does not take the
  // stop for a failure.
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.once(signal, () => {
      server.close(() => process.exit(0));
      server.closeAllConnections();
    });
  }
  const address = `${host.includes(':') ? `[${host}]` : host}:${server.address().port}`;
  console.log(`Pojedynek: open http://${address}/ (the duel's relay: ws://${address}/relay and TCP ${address}; Ctrl+C stops)`);
}
