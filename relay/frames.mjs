// The frames of the duel's wire protocol as the relay sees them (docs/network.md): a type byte,
// a payload length of two bytes (big-endian) and at most 256 bytes of payload. The relay reads
// the header of every frame and the payload of its own frames only (Open, Enter); this file
// holds the constants (the same as src/hosts/net/protocol.h, which relay/tests/wire.test.mjs
// holds them to), writes the relay's own frames (Refuse, Room, Vacant, Seated) and reads
// frames out of bytes. The frames the relay never writes are built by frame_builders.mjs, for
// the tests and the load bench.

export const headerBytes = 3;
export const largestPayload = 256;
export const largestFrame = headerBytes + largestPayload;
export const protocolVersion = 1;
export const magic = Buffer.from('PJDK', 'latin1');
export const longestReason = 200;
export const codeLetters = 'ACEGHJKLMRSTUWZ';
export const codeLength = 7;

export const Type = {
  hello: 1,
  refuse: 2,
  ping: 3,
  pong: 4,
  start: 5,
  input: 6,
  horizon: 7,
  check: 8,
  bye: 9,
  open: 10,
  enter: 11,
  room: 12,
  vacant: 13,
  seated: 14,
  delay: 15,  // a seat's, passed to the other seat like its Pings (not given to watchers)
};
export const lastType = Type.delay;
// The name of a known type ("Hello"), else "type N".
const names = ['', 'Hello', 'Refuse', 'Ping', 'Pong', 'Start', 'Input', 'Horizon', 'Check', 'Bye',
  'Open', 'Enter', 'Room', 'Vacant', 'Seated', 'Delay'];
export const nameOf = (type) => names[type] || `type ${type}`;

// What Enter says the connection is.
export const Seat = { player: 0, watcher: 1 };

// Why a seat's Bye ends the duel (the relay reads no Bye's code; the tests and the bench
// write them).
export const ByeCode = { playerClosed: 0, gameEnded: 1, picturesDiffer: 2, protocolError: 3, timedOut: 4 };

// A frame of `type` around `payload` (a Buffer, or nothing).
export function frame(type, payload = Buffer.alloc(0)) {
  if (payload.length > largestPayload) throw new RangeError(`${nameOf(type)}: payload of ${payload.length} bytes`);
  const bytes = Buffer.allocUnsafe(headerBytes + payload.length);
  bytes[0] = type;
  bytes.writeUInt16BE(payload.length, 1);
  payload.copy(bytes, headerBytes);
  return bytes;
}

// Any text as a reason of Refuse or Bye: printable ASCII ('?' for any other byte), at most
// 200 bytes.
export function fitReason(text) {
  const bytes = Buffer.from(String(text), 'utf8').subarray(0, longestReason);
  for (let i = 0; i < bytes.length; ++i) if (bytes[i] < 0x20 || bytes[i] > 0x7e) bytes[i] = 0x3f;
  return bytes.toString('latin1');
}

// A text field: its length in a byte, then its bytes.
export function text(value) {
  const bytes = Buffer.from(value, 'latin1');
  return Buffer.concat([Buffer.from([bytes.length]), bytes]);
}

export const refuse = (reason) => frame(Type.refuse, text(fitReason(reason)));
export const room = (code) => frame(Type.room, text(code));
export const vacant = () => frame(Type.vacant);
// `count` Vacants in one buffer.
export function vacants(count) {
  const bytes = Buffer.alloc(count * headerBytes);
  for (let at = 0; at < bytes.length; at += headerBytes) bytes[at] = Type.vacant;
  return bytes;
}

// Seated: the seat and one whole frame of it (header and payload).
export function seated(seat, inner) {
  const bytes = Buffer.allocUnsafe(headerBytes + 1 + inner.length);
  bytes[0] = Type.seated;
  bytes.writeUInt16BE(1 + inner.length, 1);
  bytes[3] = seat;
  inner.copy(bytes, 4);
  return bytes;
}

// Reads the whole frames at the start of `bytes`: { frames: [{ type, payload, bytes }], rest }.
export function readFrames(bytes) {
  const frames = [];
  let at = 0;
  while (bytes.length - at >= headerBytes) {
    const length = bytes.readUInt16BE(at + 1);
    if (bytes.length - at < headerBytes + length) break;
    const whole = bytes.subarray(at, at + headerBytes + length);
    frames.push({ type: whole[0], payload: whole.subarray(headerBytes), bytes: whole });
    at += headerBytes + length;
  }
  return { frames, rest: bytes.subarray(at) };
}

// The text of a Refuse's payload (or a Room's).
export const textOf = (payload) => payload.subarray(1, 1 + payload[0]).toString('latin1');
