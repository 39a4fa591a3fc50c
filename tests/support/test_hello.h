// The Hello of a machine that the handshake tests make meet another: the released data files'
// sums, extended memory and a heap, a build of the tests' own and the start clock asked for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/data_files.h"
#include "hosts/net/protocol.h"

namespace test {

inline pc::net::Hello MachineHello(uint32_t startClockCs,
                                   pc::net::Role role = pc::net::Hello{}.role) {
  pc::net::Hello hello;
  hello.role = role;
  hello.build = "0.9 test";
  for (std::size_t i = 0; i < hello.sums.size(); ++i) hello.sums[i] = ExpectedSums[i].sum;
  hello.startClockCs = startClockCs;
  hello.xmsPresent = true;
  hello.xmsKb = 16384;
  hello.xmsHandles = 32;
  hello.heapBytes = 409'600;
  return hello;
}

}  // namespace test
