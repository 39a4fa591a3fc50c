// The frames a test or the load bench sends to the relay (bench/relay_load.mjs, relay/tests):
// the codec of frames.mjs, and the frames the relay itself never writes (Open and Enter, and
// the game's frames with the fields a test sets; the relay never reads those fields).
import { fitReason, frame, magic, protocolVersion, text, Type } from './frames.mjs';

export * from './frames.mjs';

function versioned(version) {
  const bytes = Buffer.alloc(6);
  magic.copy(bytes);
  bytes.writeUInt16BE(version, 4);
  return bytes;
}
export const open = (version = protocolVersion) => frame(Type.open, versioned(version));
export const enter = (seat, code, version = protocolVersion) =>
  frame(Type.enter, Buffer.concat([versioned(version), Buffer.from([seat]), text(code)]));

// The game's frames, with the fields a test or the bench sets.
const u64 = (value) => {
  const bytes = Buffer.alloc(8);
  bytes.writeBigUInt64BE(BigInt(value));
  return bytes;
};
export const horizon = (us) => frame(Type.horizon, u64(us));
export const input = (us, kind = 0, make = 0x1e, keyKind = 0) =>
  frame(Type.input, Buffer.concat([u64(us), Buffer.from([kind, make, keyKind])]));
export const delay = (fromUs, delayUs) => {
  const bytes = Buffer.alloc(4);
  bytes.writeUInt32BE(delayUs);
  return frame(Type.delay, Buffer.concat([u64(fromUs), bytes]));
};
export const check = (picture, us, crc = 0) => {
  const crcBytes = Buffer.alloc(4);
  crcBytes.writeUInt32BE(crc >>> 0);
  return frame(Type.check, Buffer.concat([u64(picture), u64(us), crcBytes]));
};
export const start = (delayUs = 60000) => {
  const bytes = Buffer.alloc(4);
  bytes.writeUInt32BE(delayUs);
  return frame(Type.start, bytes);
};
export const bye = (code, reason) => frame(Type.bye, Buffer.concat([Buffer.from([code]), text(fitReason(reason))]));
// A Hello of the right shape (its fields are the game's business): magic, version, role, build,
// twelve sums, start clock, XMS present, XMS KB, XMS handles, heap bytes.
export function hello(role = 0, build = 'relay-test') {
  const tail = Buffer.alloc(2 * 12 + 4 + 1 + 4 + 2 + 4);
  return frame(Type.hello, Buffer.concat([versioned(protocolVersion), Buffer.from([role]), text(build), tail]));
}

