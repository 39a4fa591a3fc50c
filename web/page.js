// The page around the game: the canvas, the console text and the buttons. The program
// (pojedynek.js, built from src/apps/web_main.cpp) calls Module.pojedynekPresent with each new
// picture, Module.pojedynekConsole with console text and Module.pojedynekEnded at its end.
//
// The page's address may carry two settings:
//   ?clock=HH:MM:SS.CC  the time of day when the PC is switched on (default: the local time);
//                       the game seeds its random numbers from the clock, so this makes a run
//                       repeatable
//   ?speed=N            the clock runs N times as fast as real time (for tests)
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
  const screenContext = screen.getContext('2d', { alpha: false });
  let havePicture = false;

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
    const width = 320 * Math.max(1, Math.ceil(w / 320));
    const height = 200 * Math.max(1, Math.ceil(h / 200));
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
    screenContext.drawImage(picture, 0, 0, screen.width, screen.height);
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
    // The time of the game's clock in ms since the PC was switched on.
    clockMs() {
      return window.Module._pojedynek_clock_ms ? window.Module._pojedynek_clock_ms() : 0;
    },
  };
  window.pojedynek = state;

  const args = ['--clock', params.get('clock') || localClock()];
  if (params.has('speed')) args.push('--speed', params.get('speed'));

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
      draw();
      ++state.frames;
      if (typeof window.pojedynekWatch === 'function') window.pojedynekWatch(pixels);
    },
    pojedynekConsole: appendConsole,
    pojedynekEnded(exitStatus) {
      state.ended = exitStatus;
      havePicture = false;
      draw();
      status.textContent = 'Koniec gry';
      restart.hidden = false;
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
  new ResizeObserver(layOut).observe(screen);
  window.addEventListener('resize', layOut);
  layOut();
})();
