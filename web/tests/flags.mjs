// The flags of every Chromium the tests start: headless, and kept off the network and out of
// its first-run business. Playwright adds --no-sandbox itself.
export const chromiumFlags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
