// How the relay writes a time or a stranger's bytes into a line a person reads (a Refuse's
// reason, the docs' table of limits, --help).

// "10 minutes", "2 s", "300 ms".
export function say(ms) {
  if (ms >= 60000 && ms % 60000 === 0) return ms === 60000 ? '1 minute' : `${ms / 60000} minutes`;
  if (ms >= 1000 && ms % 1000 === 0) return `${ms / 1000} s`;
  return `${ms} ms`;
}

// "1 MiB", "32 KiB", "300 bytes".
export function sayBytes(bytes) {
  if (bytes >= 1 << 20 && bytes % (1 << 20) === 0) return `${bytes / (1 << 20)} MiB`;
  if (bytes >= 1024 && bytes % 1024 === 0) return `${bytes / 1024} KiB`;
  return `${bytes} bytes`;
}

// Bytes from outside as a short printable quote: \xNN for what is not printable ASCII.
export function quote(bytes, longest = 16) {
  let text = '';
  for (const byte of bytes.subarray(0, longest)) {
    text += byte >= 0x20 && byte <= 0x7e && byte !== 0x5c ? String.fromCharCode(byte)
      : `\\x${byte.toString(16).padStart(2, '0')}`;
  }
  return bytes.length > longest ? `${text}...` : text;
}
