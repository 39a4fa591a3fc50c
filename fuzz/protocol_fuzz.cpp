// Arbitrary bytes as what the other machine of a network duel sends, fed to the frame reader in
// arbitrary pieces. Every frame read must be written again as exactly the bytes it was read
// from, the reader must never hold more than one incomplete frame once drained, and a refused
// stream must stay refused with the same line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "hosts/net/protocol.h"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "protocol_fuzz: %s %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> stream(data, size);
  // The lengths of the pieces are read off the input from its end (its own bytes, backwards):
  // mostly short, now and then longer than a frame, sometimes empty.
  std::size_t lengthsFrom = size;
  auto nextLength = [&]() -> std::size_t {
    if (lengthsFrom == 0) return size;
    const uint8_t b = data[--lengthsFrom];
    return (b & 0x80) != 0 ? std::size_t{b & 0x7fu} * 4 : std::size_t{b & 0x1fu};
  };

  pc::net::FrameReader reader;
  std::size_t fed = 0;
  std::size_t read = 0;  // bytes read as frames
  std::string error;
  while (fed < size) {
    const std::size_t piece = std::min(nextLength(), size - fed);
    reader.Feed(stream.subspan(fed, piece));
    fed += piece;
    for (;;) {
      const pc::net::FrameReader::Result result = reader.Next();
      if (result.Failed()) {
        if (result.frame) Finding("a frame with an error");
        if (!error.empty() && result.error != error) Finding("the error changed", result.error);
        for (char c : result.error) {
          if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) > 0x7e) {
            Finding("an error that is not one printable line");
          }
        }
        error = result.error;
        break;
      }
      if (!result.frame) break;
      if (!error.empty()) Finding("a frame after the stream was refused");
      if (!pc::net::FaultOf(*result.frame).empty()) Finding("a faulty frame read");
      const std::vector<uint8_t> bytes = pc::net::Encode(*result.frame);
      if (bytes.size() > pc::net::kLargestFrame) Finding("a frame larger than the largest");
      if (read + bytes.size() > fed ||
          !std::equal(bytes.begin(), bytes.end(), stream.begin() + read)) {
        Finding("a frame not written as it was read");
      }
      read += bytes.size();
    }
    // Drained: what is left is one incomplete frame at most, and it is all of what was fed
    // and not read.
    if (error.empty()) {
      if (reader.Buffered() >= pc::net::kLargestFrame) Finding("more than a frame held");
      if (reader.Buffered() != fed - read) Finding("bytes lost or made up");
    } else if (reader.Buffered() != 0) {
      Finding("a refused reader holding bytes");
    }
  }
  return 0;
}
