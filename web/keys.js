// The keys of the page in one place: the legend beside the picture, the gamepads' mapping and
// the on-screen buttons of touch screens. Keys are named by KeyboardEvent.code, the physical
// key, as the page hands them to the web host.
//
// The legend's English column is the README's table of keys word for word and the pads'
// mapping is the README's table of gamepads, that is the window program's: web/tests/keys.test.mjs
// holds them against each other. Polish without diacritics, as the game writes it.
'use strict';

self.pojedynekKeys = {
  // [where, keys, what they do], each { pl, en }; a row without `where` belongs to the one above.
  legend: [
    { where: { pl: 'Wstep', en: 'Intro' },
      keys: { pl: 'przytrzymaj dowolny klawisz', en: 'hold any key' },
      what: { pl: 'pomija go', en: 'skips it' } },
    { where: { pl: 'Ekran opcji', en: 'Options screen' },
      keys: { pl: 'strzalki', en: 'arrows' }, what: { pl: 'przesuwaja kursor', en: 'move the cursor' } },
    { keys: { pl: 'Enter', en: 'Enter' },
      what: { pl: 'przelacza wybor lub naciska przycisk', en: 'switches a choice or presses a button' } },
    { keys: { pl: 'Page Up / Page Down', en: 'Page Up / Page Down' },
      what: { pl: 'zmieniaja liczbe lub suwak', en: 'change a number or a slider' } },
    { where: { pl: 'Pojedynek, jeden gracz', en: 'Duel, one player' },
      keys: { pl: '\u2192 / \u2190', en: 'Right / Left' }, what: { pl: 'krok', en: 'step' } },
    { keys: { pl: 'Ctrl', en: 'Ctrl' }, what: { pl: 'cios', en: 'strikes' } },
    { keys: { pl: '\u2191', en: 'Up' }, what: { pl: 'zaslona', en: 'guards' } },
    { where: { pl: 'Pojedynek, dwoch graczy', en: 'Duel, two players' },
      keys: { pl: 'A / D', en: 'A / D' }, what: { pl: 'krok lewego gracza', en: 'the left player steps' } },
    { keys: { pl: 'Caps Lock', en: 'Caps Lock' },
      what: { pl: 'cios lewego gracza', en: 'the left player strikes' } },
    { keys: { pl: 'W', en: 'W' }, what: { pl: 'zaslona lewego gracza', en: 'the left player guards' } },
    { keys: { pl: 'strzalki, Ctrl, \u2191', en: 'arrows, Ctrl, Up' },
      what: { pl: 'prawy gracz, jak jeden', en: 'the right player, as alone' } },
    { where: { pl: 'Pojedynek', en: 'Duel' },
      keys: { pl: 'Spacja', en: 'Space' },
      what: { pl: 'pauza (jeszcze raz: dalej)', en: 'pauses (press again to go on)' } },
    { keys: { pl: 'Esc', en: 'Esc' }, what: { pl: 'pokazuje, jak wyjsc', en: 'shows how to leave' } },
    { keys: { pl: 'F11 i F12 razem', en: 'F11 and F12 together' },
      what: { pl: 'powrot do ekranu opcji', en: 'go back to the options screen' } },
  ],

  // Gamepads as the window program has them: the first pad connected plays the right-hand
  // keys, the second the left-hand keys, further pads none. Controls are named as SDL names
  // them; the page reads pads of the Gamepad API's standard mapping.
  pads: {
    // Buttons of the standard mapping.
    buttons: { 0: 'A', 1: 'B', 2: 'X', 3: 'Y', 4: 'LeftShoulder', 5: 'RightShoulder', 8: 'Back',
      9: 'Start', 12: 'DpadUp', 13: 'DpadDown', 14: 'DpadLeft', 15: 'DpadRight' },
    // The left stick (axes 0 and 1, down and right positive) counts as pushed beyond this
    // much of its travel and as back in the middle below the second value: the window
    // program's 16000 and 12000 on SDL's scale of 32767.
    stickPushed: 16000 / 32767,
    stickReleased: 12000 / 32767,
    stick: [{ negative: 'StickLeft', positive: 'StickRight' }, { negative: 'StickUp', positive: 'StickDown' }],
    // The keys of each control, for both seats alike and then for each seat.
    both: { X: ['Enter'], Y: ['Escape'], Start: ['Space'], LeftShoulder: ['PageDown'],
      RightShoulder: ['PageUp'], Back: ['F11', 'F12'] },
    seats: [
      { A: ['ControlRight'], B: ['ArrowUp'], DpadUp: ['ArrowUp'], StickUp: ['ArrowUp'],
        DpadDown: ['ArrowDown'], StickDown: ['ArrowDown'], DpadLeft: ['ArrowLeft'],
        StickLeft: ['ArrowLeft'], DpadRight: ['ArrowRight'], StickRight: ['ArrowRight'] },
      { A: ['CapsLock'], B: ['KeyW'], DpadUp: ['KeyW'], StickUp: ['KeyW'], DpadLeft: ['KeyA'],
        StickLeft: ['KeyA'], DpadRight: ['KeyD'], StickRight: ['KeyD'] },
    ],
  },

  // The buttons of a touch screen: the right-hand player's keys right of the picture (with
  // Down, which the options screen's cursor needs), the left-hand player's left of it when
  // two play on one phone or tablet, and the keys of the menus, the pause and the way out of a
  // duel in a box of their own. Each is [keys it holds, what it does, the PC key in small
  // print]: a button named by what it does in the game, the arrows by their own signs. The
  // way out holds F11 and F12 together, the first before the second, as the game asks.
  touch: {
    right: [[['ArrowUp'], '\u2191 Zaslona', ''], [['ArrowLeft'], '\u2190 Krok', ''],
      [['ArrowRight'], 'Krok \u2192', ''], [['ArrowDown'], '\u2193', ''], [['ControlRight'], 'Cios', 'Ctrl']],
    left: [[['KeyW'], 'Zaslona', 'W'], [['KeyA'], '\u2190 Krok', 'A'], [['KeyD'], 'Krok \u2192', 'D'],
      [['CapsLock'], 'Cios', 'Caps Lock']],
    below: [[['PageDown'], 'Mniej', 'Page Down'], [['PageUp'], 'Wiecej', 'Page Up'],
      [['Enter'], 'Wybierz', 'Enter'], [['Space'], 'Pauza', 'Spacja'], [['Escape'], 'Jak wyjsc', 'Esc'],
      [['F11', 'F12'], 'Do menu', 'F11+F12']],
  },
};
