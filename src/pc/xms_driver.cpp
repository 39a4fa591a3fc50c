/*
 * Serves extended-memory calls from one zeroed buffer, parcelled out in kilobytes through a fixed
 * table of handles. Call decodes the function in AH, hands the work to the private methods and
 * packs the result into the registers. The table is the sole record of what is taken: free space
 * is worked out from it on demand, so freeing a block just resets its entry. Moves turn both ends
 * into plain pointers, through the table or through the caller's resolver, before copying.
 */
#include "pc/xms_driver.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace pc {

namespace {
// Built byte by byte, low byte first, so the record needs no alignment and the host's byte order
// does not matter.
uint32_t Read32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint16_t Lo16(uint32_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
}  // namespace

// The buffer is at least 1 KB even for a total of 0, but totalKb_ keeps the real figure and limits
// what can be allocated.
XmsDriver::XmsDriver(uint32_t totalKb, uint16_t handles)
    : totalKb_(totalKb),
      memory_(static_cast<uint8_t*>(std::calloc(std::max<std::size_t>(totalKb, 1) * 1024u, 1)),
              &std::free),
      handles_(handles) {}

// Free ranges are what the used blocks leave between them; first fit, so that freeing a block
// in the middle leaves a hole that only a block of its size can fill.
uint32_t XmsDriver::LargestFreeKb() const {
  // Blocks of 0 KB hold a handle but no memory, so they are left out of the search for gaps.
  std::vector<const Block*> used;
  for (const Block& b : handles_)
    if (b.used && b.sizeKb > 0) used.push_back(&b);
  std::sort(used.begin(), used.end(),
            [](const Block* a, const Block* b) { return a->startKb < b->startKb; });
  uint32_t largest = 0, at = 0;
  for (const Block* b : used) {
    // With 1000 KB in all and blocks at 0 to 100 and 300 to 400, the gaps are 0 and 200, and the
    // tail after the loop is 600, the answer.
    largest = std::max(largest, b->startKb - at);
    at = b->startKb + b->sizeKb;
  }
  return std::max(largest, totalKb_ - at);
}

// The sum over all gaps, which may be more than a single block can get.
uint32_t XmsDriver::TotalFreeKb() const {
  uint32_t used = 0;
  for (const Block& b : handles_)
    if (b.used) used += b.sizeKb;
  return totalKb_ - used;
}

std::size_t XmsDriver::BlocksInUse() const {
  return static_cast<std::size_t>(
      std::count_if(handles_.begin(), handles_.end(), [](const Block& b) { return b.used; }));
}

// Handles given out before become invalid; the bytes in memory and the allocation count stay as
// they are.
void XmsDriver::FreeAll() {
  for (Block& b : handles_) b = Block{};
}

bool XmsDriver::Allocate(uint32_t sizeKb, uint16_t& handle, uint8_t& error) {
  handle = 0;
  // The table is checked before the memory, so when both are exhausted the error is kNoHandle.
  auto slot =
      std::find_if(handles_.begin(), handles_.end(), [](const Block& b) { return !b.used; });
  if (slot == handles_.end()) {
    error = xms_error::kNoHandle;
    return false;
  }
  std::vector<const Block*> used;
  for (const Block& b : handles_)
    if (b.used && b.sizeKb > 0) used.push_back(&b);
  std::sort(used.begin(), used.end(),
            [](const Block* a, const Block* b) { return a->startKb < b->startKb; });
  // `at` is the end of the last block passed, where the next gap begins. A request for 0 KB fits
  // even an empty gap, so it succeeds whenever a handle is free.
  uint32_t at = 0;
  std::optional<uint32_t> start;
  for (const Block* b : used) {
    if (b->startKb - at >= sizeKb) {
      start = at;
      break;
    }
    at = b->startKb + b->sizeKb;
  }
  if (!start && totalKb_ - at >= sizeKb) start = at;
  if (!start) {
    error = xms_error::kNoMemory;
    return false;
  }
  *slot = Block{true, *start, sizeKb};
  // Handles count from 1 because 0 stands for conventional memory in a move.
  handle = static_cast<uint16_t>(slot - handles_.begin() + 1);
  // Freed blocks leave their bytes behind, so a new block is cleared here.
  std::memset(memory_.get() + std::size_t{*start} * 1024u, 0, std::size_t{sizeKb} * 1024u);
  ++allocations_;
  return true;
}

bool XmsDriver::Free(uint16_t handle, uint8_t& error) {
  if (handle == 0 || handle > handles_.size() || !handles_[handle - 1u].used) {
    error = xms_error::kInvalidHandle;
    return false;
  }
  handles_[handle - 1u] = Block{};
  return true;
}

uint8_t* XmsDriver::BlockBytes(uint16_t handle, uint32_t offset, uint32_t length, uint8_t badHandle,
                               uint8_t badOffset, uint8_t& error) {
  if (handle == 0 || handle > handles_.size() || !handles_[handle - 1u].used) {
    error = badHandle;
    return nullptr;
  }
  const Block& b = handles_[handle - 1u];
  const uint64_t bytes = uint64_t{b.sizeKb} * 1024u;
  // Length is tested first: in a 4 KB block, 5000 bytes is a bad length at any offset, while 200
  // bytes at offset 4000 is a bad offset. The sum is taken in 64 bits so that a large offset
  // cannot wrap round to a small one.
  if (length > bytes) {
    error = xms_error::kInvalidLength;
    return nullptr;
  }
  if (uint64_t{offset} + length > bytes) {
    error = badOffset;
    return nullptr;
  }
  return memory_.get() + std::size_t{b.startKb} * 1024u + offset;
}

uint8_t XmsDriver::Move(const uint8_t* record, const ConventionalResolver& resolve) {
  if (record == nullptr) return xms_error::kInvalidLength;
  const uint32_t length = Read32(record + 0);
  const uint16_t srcHandle = Read16(record + 4);
  const uint32_t srcOffset = Read32(record + 6);
  const uint16_t dstHandle = Read16(record + 10);
  const uint32_t dstOffset = Read32(record + 12);
  uint8_t error = 0;
  uint8_t* src = nullptr;
  uint8_t* dst = nullptr;
  // With handle 0 the offset field is a real-mode address. The source is checked before the
  // destination, so its error wins, and a failed move has copied nothing.
  if (srcHandle == 0) {
    src = resolve(srcOffset, length);
    if (src == nullptr) return xms_error::kInvalidSourceOffset;
  } else {
    src = BlockBytes(srcHandle, srcOffset, length, xms_error::kInvalidSourceHandle,
                     xms_error::kInvalidSourceOffset, error);
    if (src == nullptr) return error;
  }
  if (dstHandle == 0) {
    dst = resolve(dstOffset, length);
    if (dst == nullptr) return xms_error::kInvalidDestOffset;
  } else {
    dst = BlockBytes(dstHandle, dstOffset, length, xms_error::kInvalidDestHandle,
                     xms_error::kInvalidDestOffset, error);
    if (dst == nullptr) return error;
  }
  // The two ranges may overlap within one block, which memmove allows.
  if (length > 0) std::memmove(dst, src, length);
  return 0;
}

void XmsDriver::Call(Registers& regs, const uint8_t* moveRecord,
                     const ConventionalResolver& resolve) {
  const uint8_t function = static_cast<uint8_t>(regs.ax >> 8);
  uint8_t error = 0;
  switch (function) {
    case 0x08: {
      const uint32_t largest = LargestFreeKb(), total = TotalFreeKb();
      // The registers hold 16 bits, so larger amounts are reported as 65535 KB instead of losing
      // their high bits.
      regs.ax = Lo16(std::min<uint32_t>(largest, 0xFFFF));
      regs.dx = Lo16(std::min<uint32_t>(total, 0xFFFF));
      regs.bx = static_cast<uint16_t>((regs.bx & 0xFF00) | (total == 0 ? xms_error::kNoMemory : 0));
      return;
    }
    case 0x09: {
      uint16_t handle = 0;
      // DX carries the size in and the handle out; after a failure it is 0. BL is written on
      // failure alone, and BH is kept.
      const bool ok = Allocate(regs.dx, handle, error);
      regs.ax = ok ? 1 : 0;
      regs.dx = handle;
      if (!ok) regs.bx = static_cast<uint16_t>((regs.bx & 0xFF00) | error);
      return;
    }
    case 0x0A: {
      const bool ok = Free(regs.dx, error);
      regs.ax = ok ? 1 : 0;
      if (!ok) regs.bx = static_cast<uint16_t>((regs.bx & 0xFF00) | error);
      return;
    }
    case 0x0B: {
      error = Move(moveRecord, resolve);
      regs.ax = error == 0 ? 1 : 0;
      if (error != 0) regs.bx = static_cast<uint16_t>((regs.bx & 0xFF00) | error);
      return;
    }
    default:
      regs.ax = 0;
      regs.bx = static_cast<uint16_t>((regs.bx & 0xFF00) | 0x80);  // function not implemented
      return;
  }
}

}  // namespace pc
