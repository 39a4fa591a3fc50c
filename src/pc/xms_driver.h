// The extended-memory driver: a fixed amount of memory managed as real blocks by the kilobyte,
// a finite handle table, and functions 08h, 09h, 0Ah and 0Bh with the register conventions
// and error codes of the eXtended Memory Specification.
//
// Odd move lengths are allowed: the driver moves exactly the bytes asked for (the picture code
// moves rows of odd widths).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "pc/pc.h"

namespace pc {

namespace xms_error {
constexpr uint8_t kNoMemory = 0xA0;
constexpr uint8_t kNoHandle = 0xA1;
constexpr uint8_t kInvalidHandle = 0xA2;
constexpr uint8_t kInvalidSourceHandle = 0xA3;
constexpr uint8_t kInvalidSourceOffset = 0xA4;
constexpr uint8_t kInvalidDestHandle = 0xA5;
constexpr uint8_t kInvalidDestOffset = 0xA6;
constexpr uint8_t kInvalidLength = 0xA7;
}  // namespace xms_error

class XmsDriver {
 public:
  // Finds conventional memory for handle 0 in a move: the real-mode address and the length.
  using ConventionalResolver = std::function<uint8_t*(RealPtr address, uint32_t bytes)>;

  XmsDriver(uint32_t totalKb, uint16_t handles);

  // One driver call: AH holds the function; the reply comes in AX, BL and DX.
  // `moveRecord` is the 16-byte record DS:SI points at (function 0Bh).
  void Call(Registers& regs, const uint8_t* moveRecord, const ConventionalResolver& resolve);

  uint32_t LargestFreeKb() const;
  uint32_t TotalFreeKb() const;
  std::size_t BlocksInUse() const;
  // Blocks allocated since the driver was made, those freed since included: it grows by one at
  // each allocation that succeeds and at nothing else.
  uint64_t AllocationCount() const { return allocations_; }
  void FreeAll();

 private:
  struct Block {
    bool used = false;
    uint32_t startKb = 0;
    uint32_t sizeKb = 0;
  };
  uint8_t* BlockBytes(uint16_t handle, uint32_t offset, uint32_t length, uint8_t badHandle,
                      uint8_t badOffset, uint8_t& error);
  bool Allocate(uint32_t sizeKb, uint16_t& handle, uint8_t& error);
  bool Free(uint16_t handle, uint8_t& error);
  uint8_t Move(const uint8_t* record, const ConventionalResolver& resolve);

  uint32_t totalKb_;
  std::unique_ptr<uint8_t, decltype(&std::free)> memory_;
  std::vector<Block> handles_;  // index = handle − 1
  uint64_t allocations_ = 0;
};

}  // namespace pc
