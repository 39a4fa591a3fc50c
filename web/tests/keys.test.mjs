// The page's keys against the README: the legend's English column is the README's table of
// keys, and the gamepads' mapping is the README's table of pads (the window program's).
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { runInNewContext } from 'node:vm';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const readme = readFileSync(join(root, 'README.md'), 'utf8');

export function loadKeys(source = readFileSync(join(root, 'web', 'keys.js'), 'utf8')) {
  const sandbox = { self: {} };
  runInNewContext(source, sandbox);
  return JSON.parse(JSON.stringify(sandbox.self.pojedynekKeys));  // into this realm
}

// The rows of the Markdown table that follows `heading` (a line of its own) and starts with
// the header `first`, without the header, as arrays of trimmed cells.
export function tableRows(text, heading, first) {
  const lines = text.slice(text.indexOf(`\n${heading}\n`)).split('\n');
  const start = lines.findIndex((l) => l.startsWith(`| ${first} |`));
  assert.ok(start >= 0, `no table "${first}" under ${heading}`);
  const rows = [];
  for (const line of lines.slice(start + 2)) {
    if (!line.startsWith('|')) break;
    rows.push(line.split('|').slice(1, -1).map((c) => c.trim()));
  }
  return rows;
}

// The legend's rows in English, an empty `where` carried on from the row above.
function legendRows(keys) {
  let where = '';
  return keys.legend.map((r) => {
    where = r.where ? r.where.en : where;
    return [where, r.keys.en, r.what.en];
  });
}

function readmeKeyRows(text) {
  let where = '';
  return tableRows(text, '## Keys', 'Where').map(([w, k, what]) => {
    where = w || where;
    return [where, k, what];
  });
}

// The README's names of pad controls and of keys, as the page's controls and key codes.
const directions = ['Up', 'Down', 'Left', 'Right'];
const controlsOf = {
  'left stick': directions.map((d) => `Stick${d}`),
  'D-pad': directions.map((d) => `Dpad${d}`),
  A: ['A'], B: ['B'], X: ['X'], Y: ['Y'], Start: ['Start'], Back: ['Back'],
};
const codesOf = {
  arrows: directions.map((d) => `Arrow${d}`),
  Up: ['ArrowUp'], Left: ['ArrowLeft'], Right: ['ArrowRight'], Ctrl: ['ControlRight'], 'Caps Lock': ['CapsLock'], W: ['KeyW'], A: ['KeyA'],
  D: ['KeyD'], Enter: ['Enter'], Esc: ['Escape'], Space: ['Space'], 'Page Up': ['PageUp'],
  'Page Down': ['PageDown'], F11: ['F11'], F12: ['F12'],
};

// One cell of the pad table as groups (split at " / "), each a list of names; "shoulders"
// are the two groups left and right.
function groups(cell, names) {
  if (cell === 'shoulders') return [['LeftShoulder'], ['RightShoulder']];
  return cell.replace(/\s*\([^)]*\)/g, '').replace(/ together$/, '').split(' / ').map((g) =>
    g.split(/, | and /).flatMap((name) => {
      assert.ok(names[name], `README names "${name}", which the test does not know`);
      return names[name];
    }));
}

// The value of `constexpr int NAME = N;` in a header under src (the gamepad's in src/hosts).
function cppConstant(name) {
  for (const file of readdirSync(join(root, 'src'), { recursive: true })) {
    if (!file.endsWith('.h')) continue;
    const m = readFileSync(join(root, 'src', file), 'utf8').match(new RegExp(`\\b${name} = (\\d+);`));
    if (m) return Number(m[1]);
  }
  return null;
}

// What the touch buttons leave out of the README's table of keys: a key no button holds, or
// keys to be held together that no one button holds together. Empty when a finger can do all
// that the keyboard does.
function touchGaps(keys, text) {
  const buttons = Object.values(keys.touch).flat().map(([codes]) => codes);
  const gaps = [];
  for (const [, cell] of readmeKeyRows(text)) {
    if (cell === 'hold any key') continue;  // the intro: any button does
    const together = / together$/.test(cell);
    for (const group of groups(cell, codesOf)) {
      if (together) {
        if (!buttons.some((codes) => codes.join() === group.join())) gaps.push(`${cell}: no button holds them together`);
      } else {
        for (const code of group)
          if (!buttons.some((codes) => codes.length === 1 && codes[0] === code)) gaps.push(`${cell}: no button for ${code}`);
      }
    }
  }
  return gaps;
}

function padKeys(keys, seat, control) {
  return keys.pads.both[control] || keys.pads.seats[seat][control] || [];
}

describe('the keys of the page against the README', () => {
  const keys = loadKeys();

  test('the legend is the README table of keys, row for row, with Polish for every cell', () => {
    assert.deepEqual(legendRows(keys), readmeKeyRows(readme));
    for (const r of keys.legend)
      for (const part of [r.where, r.keys, r.what].filter(Boolean))
        assert.match(part.pl, /^[\x20-\x7e\u2190-\u2193]+$/, `Polish without diacritics: ${part.pl}`);
  });

  test('the pads press the keys of the README table of gamepads, seat by seat', () => {
    const rows = tableRows(readme, '## The window', 'Pad');
    assert.ok(rows.length >= 7, 'the pad table has fewer rows than the pads have controls');
    const named = new Set();
    for (const [controlsCell, ...seatCells] of rows) {
      const controls = groups(controlsCell, controlsOf);
      seatCells.forEach((cell, seat) => {
        const want = groups(cell, codesOf);
        assert.equal(controls.length, want.length, `${controlsCell}: ${cell}`);
        controls.forEach((group, i) => {
          const got = new Set(group.flatMap((c) => padKeys(keys, seat, c)));
          assert.deepEqual([...got].sort(), [...new Set(want[i])].sort(), `seat ${seat + 1}, ${controlsCell}`);
          group.forEach((c) => named.add(c));
        });
      });
    }
    // Every control the page maps is in the README.
    const mapped = [...Object.keys(keys.pads.both), ...keys.pads.seats.flatMap(Object.keys)];
    for (const c of mapped) assert.ok(named.has(c), `the page maps ${c}, which the README leaves out`);
    // The stick's thresholds are the window program's, read from its source.
    for (const [name, value] of [['kStickPushed', keys.pads.stickPushed], ['kStickReleased', keys.pads.stickReleased]]) {
      const found = cppConstant(name);
      assert.ok(found, `${name} not found in the headers under src`);
      assert.equal(Math.round(value * 32767), found, name);
    }
  });

  test('the touch buttons hold every key of the README table, F11 and F12 together on one, named in Polish', () => {
    assert.deepEqual(touchGaps(keys, readme), []);
    for (const [codes, label, pcKey] of Object.values(keys.touch).flat()) {
      assert.ok(codes.length > 0 && label, `a button without keys or a name: ${JSON.stringify([codes, label])}`);
      for (const text of [label, pcKey])
        assert.match(text, /^[\x20-\x7e\u2190-\u2193]*$/, `Polish without diacritics: ${text}`);
    }
  });

  test('a changed legend, pad mapping or touch button fails the check', () => {
    const source = readFileSync(join(root, 'web', 'keys.js'), 'utf8');
    const changed = loadKeys(source.replace("en: 'the left player guards'", "en: 'the left player ducks'"));
    assert.notDeepEqual(legendRows(changed), readmeKeyRows(readme));
    const missing = readmeKeyRows(readme.replace('| | Esc | shows how to leave |\n', ''));
    assert.notDeepEqual(legendRows(keys), missing);
    // The way out of a duel as two buttons, or a key without a button.
    const apart = loadKeys(source.replace("[['F11', 'F12'], 'Do menu', 'F11+F12']",
      "[['F11'], 'F11', ''], [['F12'], 'F12', '']"));
    assert.deepEqual(touchGaps(apart, readme), ['F11 and F12 together: no button holds them together']);
    const noPause = loadKeys(source.replace("[['Space'], 'Pauza', 'Spacja'], ", ''));
    assert.deepEqual(touchGaps(noPause, readme), ['Space: no button for Space']);
  });
});
