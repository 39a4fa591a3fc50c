// The page around the game: the canvas, the console text and the buttons. The program
// (pojedynek.js, built from src/apps/web_main.cpp) calls Module.pojedynekPresent with each new
// picture of graphics mode, Module.pojedynekPresentText with each new picture of the text
// screen, Module.pojedynekConsole with console text and Module.pojedynekEnded at its end; the
// last screen then stays (the farewell screen) until a key or a click on it, after which the
// program calls Module.pojedynekFarewellOver.
//
// Every session is recorded as it is played (Module.pojedynekRecord gets each line, the format
// of pojedynek-headless --keys): "Zapisz powtórkę" downloads the recording so far, which the
// headless runner and the window (--replay) play again picture for picture, and so does this
// page: "Odtwórz powtórkę" picks a file and plays it.
//
// The page's address may carry these settings:
//   ?clock=HH:MM:SS.CC  the time of day when the PC is switched on (default: the local time);
//                       the game seeds its random numbers from the clock, so this makes a run
//                       repeatable
//   ?speed=N            the clock runs N times as fast as real time (for tests)
//   ?replay=NAME        play the recording NAME, a file served beside the page (with
//                       &picked, the one picked with the button, kept for this tab); the
//                       page's keys are then ignored, and the clock is the recording's
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const screen = document.getElementById('screen');
  const box = document.getElementById('screen-box');
  const consoleText = document.getElementById('console');
  const status = document.getElementById('status');
  const restart = document.getElementById('restart');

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
  const screenContext = screen.getContext('2d', { alpha: false });
  let havePicture = false;
  let source = picture;  // the one the PC shows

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
      return window.Module._pojedynek_clock_ms ? window.Module._pojedynek_clock_ms() : 0;
    },
  };
  window.pojedynek = state;

  const replayName = params.get('replay');
  const args = [];
  if (params.has('clock') || !replayName) args.push('--clock', params.get('clock') || localClock());
  if (params.has('speed')) args.push('--speed', params.get('speed'));
  if (replayName) args.push('--replay', replayName);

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
    onAbort: (what) => {
      status.textContent = 'Błąd programu';
      console.error('pojedynek stopped:', what);
    },
    pojedynekPresent(pixels) {
      pictureContext.putImageData(new ImageData(new Uint8ClampedArray(pixels), 320, 200), 0, 0);
      havePicture = true;
      show(picture);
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
    pojedynekRecord(line) {
      state.recording.push(line);
    },
    pojedynekEnded(exitStatus) {
      state.ended = exitStatus;
      state.farewell = true;  // the words over the last screen wait until it goes
      restart.hidden = false;
    },
    pojedynekFarewellOver() {
      state.farewell = false;
      havePicture = false;
      draw();
      status.textContent = 'Koniec gry';
    },
  };

  // The button, or a double click on the picture, enters and leaves the full screen (the
  // browser also leaves it on Esc).
  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (box.requestFullscreen) {
      box.requestFullscreen().catch((e) => appendConsole(`Pełny ekran: ${e.message}\n`));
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
  } else {
    fetch(replayName).then(async (response) => {
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      window.Module.pojedynekReplay = new Uint8Array(await response.arrayBuffer());
      startProgram();
    }).catch((e) => refuseReplay(`cannot read it (${e.message})`));
  }
  new ResizeObserver(layOut).observe(screen);
  window.addEventListener('resize', layOut);
  layOut();
})();
