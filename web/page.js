// The page around the game: the canvas, the console text and the buttons. The program
// (pojedynek.js, built from src/apps/web_main.cpp) calls Module.pojedynekPresent with each new
// picture of graphics mode, Module.pojedynekPresentText with each new picture of the text
// screen, Module.pojedynekConsole with console text and Module.pojedynekEnded at its end; the
// last screen then stays (the farewell screen) until a key or a click on it, after which the
// program calls Module.pojedynekFarewellOver.
// Keys come to the web host as the browser's keyboard events; gamepads and the on-screen
// buttons of touch screens hand it the same physical keys (the table of web/keys.js).
//
// Every session is recorded as it is played (Module.pojedynekRecord gets each line, the format
// of pojedynek-headless --keys): "Zapisz powtorke" downloads the recording so far, which the
// headless runner and the window (--replay) play again picture for picture, and so does this
// page: "Odtworz powtorke" picks a file and plays it.
//
// The page's address may carry these settings:
//   ?clock=HH:MM:SS.CC  the time of day when the PC is switched on (default: the local time);
//                       the game seeds its random numbers from the clock, so this makes a run
//                       repeatable
//   ?speed=N            the clock runs N times as fast as real time (for tests)
//   ?replay=NAME        play the recording NAME, a file served beside the page or elsewhere
//                       on its own site, never another site's or a data: address (with
//                       &picked, the one picked with the button, kept for this tab); the
//                       page's keys are then ignored, and the clock is the recording's
//   ?open               open a room on the relay of the page's site ("Graj przez siec") and
//                       play a duel over the network with whoever joins it
//   ?join=CODE          join the room CODE (the link the opener shares, or the code typed in)
//   ?watch=CODE         watch the duel of the room CODE, without a seat
//
// The program sleeps through Module.pojedynekSleep, woken by the page's worker (below).
//
// In a duel over the network the program tells the page the room's code
// (Module.pojedynekRoom), each line of the connection's state (Module.pojedynekDuelLine), when
// it waits for the other player (Module.pojedynekStalled), that the meeting is over and the
// duel starts (Module.pojedynekDuelStarted), the end of the duel (Module.pojedynekDuelEnded)
// and the frame log of its pictures (Module.pojedynekFrameLogged); it speaks to the relay
// through Module.pojedynekSocket. Until the duel starts the connection's screen stands in the
// picture's place (showMeeting).
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const screen = document.getElementById('screen');
  const box = document.getElementById('screen-box');
  const stage = document.getElementById('stage');
  const consoleText = document.getElementById('console');
  const status = document.getElementById('status');
  const restart = document.getElementById('restart');
  const duelPanel = document.getElementById('duel');
  const duelState = document.getElementById('duel-state');
  const duelStalled = document.getElementById('duel-stalled');

  // The picture as the PC shows it: 320x200, one canvas pixel per pixel.
  const picture = document.createElement('canvas');
  picture.width = 320;
  picture.height = 200;
  const pictureContext = picture.getContext('2d', { alpha: false });
  // The text screen as the VGA shows it: 720x400.
  const text = document.createElement('canvas');
  text.width = 720;
  text.height = 400;
  const textContext = text.getContext('2d', { alpha: false });
  // Desynchronized: Chromium then shows each picture of this canvas without the work of its
  // page's compositor thread (0.7 % of a core in the intro, by web/tests/measure.mjs); Firefox
  // takes the canvas as before.
  const screenContext = screen.getContext('2d', { alpha: false, desynchronized: true });
  let havePicture = false;
  let source = picture;  // the one the PC shows
  let programReady = false;  // its functions can be called

  function pad(n) {
    return String(n).padStart(2, '0');
  }
  function localClock() {
    const d = new Date();
    return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.` +
        pad(Math.floor(d.getMilliseconds() / 10));
  }

  // The screen canvas holds the picture enlarged by the smallest whole multiples that reach
  // its size on the page, without smoothing; the browser then smooths it to that size.
  function layOut() {
    const rect = screen.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(rect.width * ratio));
    const h = Math.max(1, Math.round(rect.height * ratio));
    const width = source.width * Math.max(1, Math.ceil(w / source.width));
    const height = source.height * Math.max(1, Math.ceil(h / source.height));
    if (screen.width !== width || screen.height !== height) {
      screen.width = width;
      screen.height = height;
      draw();
    }
  }

  function draw() {
    screenContext.imageSmoothingEnabled = false;
    if (!havePicture) {
      screenContext.fillStyle = '#000';
      screenContext.fillRect(0, 0, screen.width, screen.height);
      return;
    }
    screenContext.drawImage(source, 0, 0, screen.width, screen.height);
  }

  // Part of the picture, changed on the picture canvas, enlarged onto the screen canvas.
  function drawPart(x, y, w, h) {
    const kx = screen.width / 320;
    const ky = screen.height / 200;
    screenContext.imageSmoothingEnabled = false;
    screenContext.drawImage(picture, x, y, w, h, x * kx, y * ky, w * kx, h * ky);
  }

  function show(which) {
    state.showsText = which === text;
    if (which !== source) {
      source = which;
      layOut();
    }
    draw();
  }

  function appendConsole(text) {
    consoleText.textContent += text.replace(/\r\n?/g, '\n');
  }

  // What tests and curious players can look at. A page that defines
  // window.pojedynekWatch(pixels) before this script runs sees every picture as it comes.
  const state = {
    frames: 0,
    ended: null,
    picture: picture,
    pictureData() {
      return pictureContext.getImageData(0, 0, 320, 200);
    },
    // The text screen last shown (720x400), whether the PC shows it now, and whether the
    // farewell screen is up.
    textPictures: 0,
    showsText: false,
    farewell: false,
    textData() {
      return textContext.getImageData(0, 0, 720, 400);
    },
    // The lines of the recording of this session.
    recording: [],
    recordingText() {
      return state.recording.map((line) => line + '\n').join('');
    },
    // The time of the game's clock in ms since the PC was switched on.
    clockMs() {
      return programReady ? window.Module._pojedynek_clock_ms() : 0;
    },
    // A duel over the network: the room's code (the opener's), the lines of the connection's
    // state, whether the page waits for the other player (to enter the room, or in a stall of
    // a second and more), how the duel ended ({ line, failed }) and the frame log of every
    // picture shown ("MS SCREEN DAC", as pojedynek-headless --frame-log writes it).
    room: null,
    duelLines: [],
    duelWho: null,  // who this player is in the duel, once it has started
    stalled: false,
    duelEnd: null,
    frameLog: [],
  };
  window.pojedynek = state;

  const replayName = params.get('replay');
  const args = [];
  if (params.has('clock') || !replayName) args.push('--clock', params.get('clock') || localClock());
  if (params.has('speed')) args.push('--speed', params.get('speed'));
  if (replayName) args.push('--replay', replayName);
  if (params.has('open')) args.push('--open');
  for (const name of ['join', 'watch'])
    if (params.has(name)) args.push(`--${name}`, params.get(name));
  const overNetwork = params.has('open') || params.has('join') || params.has('watch');

  // The connection to the relay of the page's own site, for the program: it opens it, sends
  // whole frames (a message each) and takes what came in pieces of its choosing. More than
  // `unreadLimit` bytes waiting unread close the socket: the relay floods the page.
  const relaySocket = {
    socket: null,
    queue: [],  // messages received, the first read from `head` on
    head: 0,
    unread: 0,
    opened: false,
    closed: false,
    flooded: false,
    // Joining or watching, the code's first letter goes in the path (/relay/K), by which a
    // balancer in front of many relays sends it to the relay of that letter (docs/relay.md).
    address() {
      const code = params.get('join') || params.get('watch') || '';
      const letter = /^[A-Za-z]/.test(code) ? `/${code[0].toUpperCase()}` : '';
      return `${location.protocol === 'https:' ? 'wss:' : 'ws:'}//${location.host}/relay${letter}`;
    },
    open(unreadLimit) {
      this.close();
      Object.assign(this, { queue: [], head: 0, unread: 0, opened: false, closed: false, flooded: false });
      const socket = new WebSocket(this.address());
      socket.binaryType = 'arraybuffer';
      socket.onopen = () => {
        this.opened = true;
      };
      socket.onmessage = (e) => {
        if (this.socket !== socket) return;
        const bytes = typeof e.data === 'string' ? new TextEncoder().encode(e.data) : new Uint8Array(e.data);
        this.queue.push(bytes);
        this.unread += bytes.length;
        if (this.unread > unreadLimit) {
          this.flooded = true;
          this.close();
        }
      };
      socket.onclose = () => {
        if (this.socket === socket) this.closed = true;
      };
      this.socket = socket;
    },
    // 0 connecting, 1 open, 2 closed, 3 closed before it opened, 4 closed for a flood.
    state() {
      if (this.flooded) return 4;
      if (this.closed) return this.opened ? 2 : 3;
      return this.opened ? 1 : 0;
    },
    // The bytes still waiting in the browser after this message, or -1 when it cannot go.
    send(bytes) {
      if (this.state() !== 1) return -1;
      this.socket.send(bytes);
      return this.socket.bufferedAmount;
    },
    take(into) {
      let n = 0;
      while (n < into.length && this.queue.length > 0) {
        const first = this.queue[0];
        const part = first.subarray(this.head, this.head + into.length - n);
        into.set(part, n);
        n += part.length;
        this.head += part.length;
        if (this.head === first.length) {
          this.queue.shift();
          this.head = 0;
        }
      }
      this.unread -= n;
      return n;
    },
    // What came before is still read; nothing comes after.
    close() {
      if (!this.socket) return;
      const socket = this.socket;
      this.socket = null;
      this.closed = true;
      socket.onopen = socket.onmessage = socket.onclose = null;
      socket.close();
    },
  };

  // The program's sleeps (Module.pojedynekSleep) end on the page's own timer while the page is
  // shown, and on the timer of a dedicated worker while it is hidden: a browser slows down a
  // hidden page's own timers (Chromium to one wake a second, Firefox to less) but neither the
  // timers of its workers nor the messages they send it, so that a duel over the network keeps
  // real time while the player looks at another tab. A sleep under way when the page is hidden
  // goes over to the worker for the rest of its time. (The worker is not used all the time: its
  // round trip, a message each way and a wake of its thread, cost the page more than the sleep
  // itself.) Alone, the game of a hidden page stands still instead: its sleep lasts until the
  // page is shown again. Where no worker can be made, the page's own timer does.
  const sleeping = {
    wake: null,  // ends the program's sleep
    whileHidden: false,
    rung: false,  // its time has come while the page was hidden
    timer: 0,  // the page's own timer, while the page is shown
    until: 0,  // when its time comes (performance.now())
  };
  function endSleep() {
    const wake = sleeping.wake;
    sleeping.wake = null;
    wake();
  }
  function sleepOver() {
    sleeping.timer = 0;
    if (!sleeping.wake) return;
    if (document.hidden && !sleeping.whileHidden) sleeping.rung = true;
    else endSleep();
  }
  let waker = null;
  try {
    const code = 'onmessage = (e) => setTimeout(() => postMessage(0), e.data);';
    waker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
    waker.onmessage = sleepOver;
  } catch (e) {
    console.warn(`pojedynek: no worker for the clock (${e.message}); a hidden page keeps no time`);
  }
  document.addEventListener('visibilitychange', () => {
    if (document.hidden && sleeping.timer && waker) {
      clearTimeout(sleeping.timer);
      sleeping.timer = 0;
      waker.postMessage(Math.max(0, sleeping.until - performance.now()));
    } else if (!document.hidden && sleeping.wake && sleeping.rung) {
      endSleep();
    }
  });

  window.Module = {
    arguments: args,
    canvas: screen,
    print: (text) => appendConsole(text + '\n'),
    printErr: (text) => {
      appendConsole(text + '\n');
      console.warn(text);
    },
    setStatus: (text) => {
      status.textContent = text ? 'Wczytywanie…' : '';
    },
    monitorRunDependencies: (left) => {
      if (left === 0) status.textContent = '';
    },
    onRuntimeInitialized: () => {
      programReady = true;
    },
    onAbort: (what) => {
      status.textContent = 'Blad programu';
      console.error('pojedynek stopped:', what);
    },
    // The new picture and its rectangles that differ from the last one (x, y, width, height
    // in a row): only those are drawn, on both canvases.
    pojedynekPresent(pixels, changed) {
      const image = new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length), 320, 200);
      for (let i = 0; i < changed.length; i += 4)
        pictureContext.putImageData(image, 0, 0, changed[i], changed[i + 1], changed[i + 2], changed[i + 3]);
      if (havePicture && source === picture) {
        for (let i = 0; i < changed.length; i += 4) drawPart(changed[i], changed[i + 1], changed[i + 2], changed[i + 3]);
      } else {
        havePicture = true;
        show(picture);
      }
      ++state.frames;
      if (typeof window.pojedynekWatch === 'function') window.pojedynekWatch(pixels);
    },
    pojedynekPresentText(pixels) {
      textContext.putImageData(new ImageData(new Uint8ClampedArray(pixels), 720, 400), 0, 0);
      havePicture = true;
      ++state.textPictures;
      show(text);
    },
    pojedynekConsole: appendConsole,
    pojedynekSleep(ms, whileHidden) {
      return new Promise((wake) => {
        Object.assign(sleeping, { wake, whileHidden, rung: false, until: performance.now() + ms });
        if (waker && document.hidden) waker.postMessage(ms);
        else sleeping.timer = setTimeout(sleepOver, ms);
      });
    },
    pojedynekRecord(line) {
      state.recording.push(line);
    },
    pojedynekSocket: relaySocket,
    pojedynekRoom: showRoom,
    pojedynekDuelLine(line) {
      state.duelLines.push(line);
      duelState.textContent = line;
      showMeeting();
    },
    pojedynekStalled(stalled) {
      state.stalled = stalled;
      duelStalled.hidden = !stalled;
    },
    pojedynekDuelStarted(who) {
      meeting.over = true;
      state.duelWho = who;
      document.getElementById('duel-who').textContent = who;
      showMeeting();
    },
    pojedynekDuelEnded(line, failed) {
      state.duelEnd = { line, failed };
      duelState.textContent = line;
    },
    pojedynekFrameLogged(line) {
      state.frameLog.push(line);
    },
    pojedynekEnded(exitStatus) {
      state.ended = exitStatus;
      state.farewell = true;  // the words over the last screen wait until it goes
      restart.hidden = false;
      if (overNetwork && !meeting.over) meetingFailed();
    },
    pojedynekFarewellOver() {
      state.farewell = false;
      havePicture = false;
      draw();
      // A duel that could not start keeps its reason in the picture's place instead.
      if (!meeting.failed) status.textContent = 'Koniec gry';
    },
  };

  // The button, or a double click on the picture, enters and leaves the full screen (the
  // browser also leaves it on Esc). On a touch screen the picture goes with its buttons.
  function toggleFullScreen() {
    const target = document.body.classList.contains('touch') ? stage : box;
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (target.requestFullscreen) {
      target.requestFullscreen().catch((e) => appendConsole(`Pelny ekran: ${e.message}\n`));
    }
    box.focus();
  }
  document.getElementById('full-screen').addEventListener('click', toggleFullScreen);
  screen.addEventListener('dblclick', toggleFullScreen);
  restart.addEventListener('click', () => location.reload());

  // The recording as a file to download.
  const saveReplay = document.getElementById('save-replay');
  saveReplay.hidden = Boolean(replayName);
  saveReplay.addEventListener('click', () => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([state.recordingText()], { type: 'text/plain' }));
    link.download = 'pojedynek-powtorka.txt';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    box.focus();
  });
  // A recording picked from the disk is kept for this tab and played in a fresh page.
  const replayFile = document.getElementById('replay-file');
  document.getElementById('open-replay').addEventListener('click', () => replayFile.click());
  replayFile.addEventListener('change', async () => {
    const file = replayFile.files[0];
    if (!file) return;
    sessionStorage.setItem('pojedynek-replay', await file.text());
    location.search = `?replay=${encodeURIComponent(file.name)}&picked`;
  });

  // --- The duel over the network ---------------------------------------------------------

  // "Graj przez siec" opens a room in a fresh page; a code typed in joins one. The clock and
  // the speed of the address go along.
  function goTo(setting) {
    const next = [setting];
    for (const name of ['clock', 'speed'])
      if (params.has(name)) next.push(`${name}=${encodeURIComponent(params.get(name))}`);
    location.search = `?${next.join('&')}`;
  }
  document.getElementById('play-online').addEventListener('click', () => goTo('open'));
  const joinForm = document.getElementById('join-room');
  joinForm.addEventListener('submit', (e) => {
    e.preventDefault();
    const code = document.getElementById('join-code').value.trim();
    if (code) goTo(`join=${encodeURIComponent(code)}`);
  });
  // What is typed into the page's fields is not the game's: the keys stay out of the program
  // (this listener comes before the program's own, on the same target).
  for (const type of ['keydown', 'keyup'])
    window.addEventListener(type, (e) => {
      if (e.target instanceof HTMLInputElement) e.stopImmediatePropagation();
    }, true);

  // The connection's screen, over the picture until the duel starts, as the window program
  // shows it on its text screen: the connection's line (connecting, joining, watching), or the
  // opened room's code in big letters with its links while it waits for the other player. A
  // duel that cannot start leaves its reason there, with the way to try again focused. Beside
  // the picture the duel's state takes over once the duel runs.
  const meeting = {
    over: false,  // the duel started: the game's pictures take the picture's place
    failed: false,
  };
  const meetingScreen = document.getElementById('meeting');
  function showMeeting() {
    const shown = overNetwork && !meeting.over && (state.duelLines.length > 0 || state.room !== null);
    meetingScreen.hidden = !shown;
    duelPanel.hidden = !overNetwork || shown;
    const room = state.room !== null && !meeting.failed;
    document.getElementById('room').hidden = !room;
    const line = document.getElementById('meeting-line');
    line.hidden = room;
    line.textContent = state.duelLines.at(-1) || '';
    document.getElementById('meeting-retry').hidden = !meeting.failed;
  }
  // The retry: the code field (with the code that failed, to be mended) and "Dolacz", or
  // "Graj przez siec" for a room that could not be opened; all of them beside the picture.
  function meetingFailed() {
    meeting.failed = true;
    showMeeting();
    status.textContent = '';
    const code = params.get('join') || params.get('watch');
    const field = document.getElementById('join-code');
    if (code !== null) {
      field.value = code;
      field.focus();
      field.select();
    } else {
      document.getElementById('play-online').focus();
    }
  }

  // The opener's room: its code and the links to give, the other player's and the watchers'.
  function pageAddress(setting, code) {
    return `${location.origin}${location.pathname}?${setting}=${encodeURIComponent(code)}`;
  }
  function showRoom(code) {
    state.room = code;
    document.getElementById('room-code').textContent = code;
    const link = document.getElementById('room-link');
    link.value = pageAddress('join', code);
    const watch = document.getElementById('room-watch');
    watch.href = watch.textContent = pageAddress('watch', code);
    showMeeting();
  }
  document.getElementById('room-link').addEventListener('focus', (e) => e.target.select());
  document.getElementById('copy-link').addEventListener('click', async () => {
    const link = document.getElementById('room-link');
    const copied = document.getElementById('copied');
    try {
      await navigator.clipboard.writeText(link.value);
    } catch {
      link.select();  // an address without the clipboard: the player copies it by hand
      return;
    }
    copied.hidden = false;
    setTimeout(() => (copied.hidden = true), 2000);
  });
  showMeeting();
  // The page going away leaves the duel in order: the other machine is told at once, and the
  // connection is closed here, after the farewell, rather than torn down with the page (which
  // may drop what was still on its way).
  window.addEventListener('pagehide', () => {
    if (programReady) window.Module._pojedynek_page_closed();
    relaySocket.socket?.close(1000);
  });

  // The program starts once the recording to play, if any, is at hand.
  function startProgram() {
    const script = document.createElement('script');
    script.src = 'pojedynek.js';
    document.body.appendChild(script);
  }
  function refuseReplay(why) {
    appendConsole(`pojedynek: ${replayName}: ${why}\n`);
    status.textContent = '';
    state.ended = 2;
  }
  // The address of a recording named in the page's address, if it is one of the page's own
  // site (a name beside the page, a path, or a whole http(s) address of this origin); null
  // for any other site and any other kind of address (data:, blob:, javascript: ...).
  function ownAddress(name) {
    let url;
    try {
      url = new URL(name, location.href);
    } catch {
      return null;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    return url.origin === location.origin ? url.href : null;
  }
  if (!replayName) {
    startProgram();
  } else if (params.has('picked')) {
    const text = sessionStorage.getItem('pojedynek-replay');
    if (text === null) {
      refuseReplay('no recording was picked in this tab');
    } else {
      window.Module.pojedynekReplay = new TextEncoder().encode(text);
      startProgram();
    }
  } else if (!ownAddress(replayName)) {
    refuseReplay('refused: the page plays recordings of its own site only ' +
        '(a file of the disk is picked with "Odtworz powtorke")');
  } else {
    // Same-origin mode also refuses a redirect to another site.
    fetch(ownAddress(replayName), { mode: 'same-origin', credentials: 'same-origin' }).then(async (response) => {
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      window.Module.pojedynekReplay = new Uint8Array(await response.arrayBuffer());
      startProgram();
    }).catch((e) => refuseReplay(`cannot read it (${e.message})`));
  }
  new ResizeObserver(layOut).observe(screen);
  window.addEventListener('resize', layOut);

  // --- The keys of the page -------------------------------------------------------------

  const keys = window.pojedynekKeys;

  // The legend beside the picture: Polish, with the English under each line. It folds away
  // on a touch screen, where the picture and its buttons want the room, until the player
  // opens it.
  const legendFold = document.getElementById('legend-fold');
  let legendOpenedByHand = false;
  legendFold.querySelector('summary').addEventListener('click', () => {
    legendOpenedByHand = true;
  });
  function showLegend() {
    const table = document.createElement('table');
    const head = table.createTHead().insertRow();
    for (const [pl, en] of [['Gdzie', 'Where'], ['Klawisze', 'Keys'], ['Co robia', 'What they do']]) {
      const th = document.createElement('th');
      th.append(pl, lineInEnglish(en));
      head.append(th);
    }
    const body = table.createTBody();
    for (const row of keys.legend) {
      const tr = body.insertRow();
      if (row.where) tr.className = 'first';
      const where = document.createElement('th');
      where.scope = 'row';
      if (row.where) where.append(row.where.pl, lineInEnglish(row.where.en));
      const kbd = document.createElement('kbd');
      kbd.textContent = row.keys.pl;
      const keysCell = document.createElement('td');
      keysCell.append(kbd, lineInEnglish(row.keys.en));
      const what = document.createElement('td');
      what.append(row.what.pl, lineInEnglish(row.what.en));
      tr.append(where, keysCell, what);
    }
    legendFold.append(table);
  }
  function lineInEnglish(text) {
    const span = document.createElement('span');
    span.className = 'en';
    span.lang = 'en';
    span.textContent = text;
    return span;
  }

  // Keys held by the pads and the on-screen buttons, each by whichever inputs hold it: a key
  // goes down with the first of them and comes up with the last, as one key held by two hands
  // would. They reach the web host as the keyboard's keys do, by their physical codes.
  const holders = new Map();  // code -> Set of inputs
  function sendKey(code, down) {
    window.dispatchEvent(new KeyboardEvent(down ? 'keydown' : 'keyup', { code, bubbles: true, cancelable: true }));
  }
  function holdKeys(input, codes) {
    for (const code of codes) {
      let by = holders.get(code);
      if (!by) holders.set(code, (by = new Set()));
      if (by.has(input)) continue;
      by.add(input);
      if (by.size === 1) sendKey(code, true);
    }
  }
  function dropKeys(input, codes) {
    for (const code of codes) {
      const by = holders.get(code);
      if (!by || !by.delete(input)) continue;
      if (by.size === 0) {
        holders.delete(code);
        sendKey(code, false);
      }
    }
  }
  // The page lost the focus: the web host lets every key up by itself. Buttons still held
  // count as let go (a pad's button must be pressed again, as in the window program).
  function forgetHeldKeys() {
    holders.clear();
    for (const b of document.querySelectorAll('.touch-keys button')) {
      b.classList.remove('held');
      b.pointers.clear();
    }
    for (const pad of pads.values()) pad.stick = [0, 0];
  }
  window.addEventListener('blur', forgetHeldKeys);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) forgetHeldKeys();
  });

  // Gamepads, through the Gamepad API's standard mapping, read while any is connected. A pad
  // takes the lowest free seat when it comes and gives it back when it goes.
  const pads = new Map();  // Gamepad.index -> { seat, controls: Set, stick: [x, y] }
  let padTimer = 0;
  const padPollMs = 8;
  function padKeys(seat, control) {
    return keys.pads.both[control] || keys.pads.seats[seat][control] || [];
  }
  function stickDirection(previous, value) {
    const { stickPushed: pushed, stickReleased: released } = keys.pads;
    if (value >= pushed) return 1;
    if (value <= -pushed) return -1;
    if (previous > 0 && value > released) return 1;
    if (previous < 0 && value < -released) return -1;
    return 0;
  }
  function pollPads() {
    const present = new Map();
    for (const p of (navigator.getGamepads ? navigator.getGamepads() : []) || [])
      if (p && p.connected !== false) present.set(p.index, p);
    for (const [index, pad] of pads) {
      if (present.has(index)) continue;
      for (const control of pad.controls) dropKeys(`pad${index}:${control}`, padKeys(pad.seat, control));
      pads.delete(index);
    }
    for (const [index, p] of present) {
      let pad = pads.get(index);
      if (!pad) {
        const taken = new Set([...pads.values()].map((q) => q.seat));
        const seat = [0, 1].find((s) => !taken.has(s));
        if (seat === undefined) continue;  // two pads play; a third has no seat
        pad = { seat, controls: new Set(), stick: [0, 0] };
        pads.set(index, pad);
      }
      const now = new Set();
      for (const [button, control] of Object.entries(keys.pads.buttons)) {
        const b = p.buttons[button];
        if (b && (b.pressed || b.value > 0.5)) now.add(control);
      }
      keys.pads.stick.forEach((axis, i) => {
        pad.stick[i] = stickDirection(pad.stick[i], p.axes[i] || 0);
        if (pad.stick[i]) now.add(pad.stick[i] < 0 ? axis.negative : axis.positive);
      });
      for (const control of pad.controls)
        if (!now.has(control)) dropKeys(`pad${index}:${control}`, padKeys(pad.seat, control));
      for (const control of now)
        if (!pad.controls.has(control)) holdKeys(`pad${index}:${control}`, padKeys(pad.seat, control));
      pad.controls = now;
    }
    if (present.size > 0 && !padTimer) padTimer = setInterval(pollPads, padPollMs);
    if (present.size === 0 && padTimer) {
      clearInterval(padTimer);
      padTimer = 0;
    }
  }
  window.addEventListener('gamepadconnected', pollPads);
  window.addEventListener('gamepaddisconnected', pollPads);

  // Touch screens: buttons around the picture. A finger on a button holds its keys; lifted,
  // or slid off the button, it lets them go. Sliding onto a button presses it. A button of
  // two keys presses them in their order and lets them go in the same order.
  function makeTouchKeys(box, list) {
    for (const [codes, label, pcKey] of list) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      if (pcKey) {
        const small = document.createElement('small');
        small.textContent = pcKey;
        b.append(small);
        b.title = pcKey;
      }
      b.dataset.code = codes.join(' ');
      b.pointers = new Set();
      const input = `touch:${codes.join('+')}`;
      const press = (e) => {
        e.preventDefault();
        // A finger's events stay with the element it touched first; let them go, so that the
        // button hears the finger leave.
        if (b.hasPointerCapture(e.pointerId)) b.releasePointerCapture(e.pointerId);
        b.pointers.add(e.pointerId);
        b.classList.add('held');
        holdKeys(input, codes);
      };
      const release = (e) => {
        if (!b.pointers.delete(e.pointerId) || b.pointers.size > 0) return;
        b.classList.remove('held');
        dropKeys(input, codes);
      };
      b.addEventListener('pointerdown', press);
      b.addEventListener('pointerenter', (e) => {
        if (e.buttons & 1) press(e);
      });
      for (const type of ['pointerup', 'pointerleave', 'pointercancel']) b.addEventListener(type, release);
      b.addEventListener('contextmenu', (e) => e.preventDefault());
      box.append(b);
    }
  }
  const touchBoxes = ['left', 'right', 'below'].map((side) => {
    const box = document.getElementById(`touch-${side}`);
    makeTouchKeys(box, keys.touch[side]);
    return box;
  });
  const twoPlayers = document.getElementById('two-players');
  // Shown where touch is the input: a coarse pointer, or the first touch on the page.
  const coarse = window.matchMedia('(pointer: coarse)');
  function showTouch(on) {
    const two = on && twoPlayers.getAttribute('aria-pressed') === 'true';
    document.body.classList.toggle('touch', on);
    document.body.classList.toggle('two-players', two);
    touchBoxes[1].hidden = touchBoxes[2].hidden = !on;
    touchBoxes[0].hidden = !two;
    twoPlayers.hidden = !on;
    if (!legendOpenedByHand) legendFold.open = !on;
    layOut();
  }
  coarse.addEventListener('change', () => showTouch(coarse.matches));
  window.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'touch' && !document.body.classList.contains('touch')) showTouch(true);
  }, true);
  twoPlayers.addEventListener('click', () => {
    twoPlayers.setAttribute('aria-pressed', String(twoPlayers.getAttribute('aria-pressed') !== 'true'));
    showTouch(true);
  });

  showLegend();
  showTouch(coarse.matches);
  pollPads();
  layOut();
})();
