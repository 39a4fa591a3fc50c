// The `ws` package (WebSocket), found wherever it is: node's own resolution first (a
// node_modules folder, then NODE_PATH and node's global folders), then Debian's node-ws in
// /usr/share/nodejs, which node from elsewhere (NodeSource, nvm) does not search.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const places = ['ws', '/usr/share/nodejs/ws'];

async function load() {
  try {
    const found = await import('ws');
    if (found.WebSocketServer) return found;
  } catch {
    // not beside the relay: try the others
  }
  for (const place of places) {
    try {
      const ws = require(place);
      return { WebSocket: ws, WebSocketServer: ws.WebSocketServer || ws.Server };
    } catch {
      // not there
    }
  }
  const error = new Error('the ws package (WebSocket) is missing: apt-get install node-ws, or npm install ws');
  error.code = 'POJEDYNEK_NO_WS';
  throw error;
}

export const { WebSocket, WebSocketServer } = await load();
