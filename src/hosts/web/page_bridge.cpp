/*
 * Joins the program to the page's JavaScript through Emscripten: the wrappers in the page
 * namespace hand numbers, pointers and byte counts to short JavaScript bodies, which reach into
 * the program's memory and call what the page put on Module. The page must have set those
 * functions before the program calls them. The exported functions at the end go the other way,
 * from the page to the Answers object last given to AnswerWith.
 */
#include "hosts/web/page_bridge.h"

#include <emscripten.h>

#include <array>

// clang-format off
EM_JS(void, pojedynek_present, (const uint32_t* rgba, int bytes, const int32_t* changed, int count), {
  Module.pojedynekPresent(HEAPU8.subarray(rgba, rgba + bytes),
                          HEAP32.subarray(changed >> 2, (changed >> 2) + count * 4));
});
// subarray is a view of the program's memory, not a copy: the page must use or copy the pixels
// before it returns, as the program may overwrite them afterwards.
EM_JS(void, pojedynek_present_text, (const uint32_t* rgba, int bytes), {
  Module.pojedynekPresentText(HEAPU8.subarray(rgba, rgba + bytes));
});
// The length goes along because a string_view need not end in a zero; UTF8ToString reads no
// further than that, and stops earlier at a zero byte.
EM_JS(void, pojedynek_console, (const char* text, int bytes), {
  Module.pojedynekConsole(UTF8ToString(text, bytes));
});
EM_JS(void, pojedynek_record, (const char* line, int bytes), {
  Module.pojedynekRecord(UTF8ToString(line, bytes));
});
EM_JS(void, pojedynek_frame_logged, (const char* line, int bytes), {
  Module.pojedynekFrameLogged(UTF8ToString(line, bytes));
});
EM_JS(void, pojedynek_room, (const char* code, int bytes), {
  Module.pojedynekRoom(UTF8ToString(code, bytes));
});
EM_JS(void, pojedynek_duel_line, (const char* line, int bytes), {
  Module.pojedynekDuelLine(UTF8ToString(line, bytes));
});
EM_JS(void, pojedynek_waiting, (int waiting), { Module.pojedynekStalled(waiting !== 0); });
EM_JS(void, pojedynek_duel_started, (const char* who, int bytes), {
  Module.pojedynekDuelStarted(UTF8ToString(who, bytes));
});
EM_JS(void, pojedynek_duel_ended, (const char* line, int bytes, int failed), {
  Module.pojedynekDuelEnded(UTF8ToString(line, bytes), failed !== 0);
});
// The program is suspended here until the page's promise settles, while the browser goes on
// running events. The exported functions below may therefore be called before this returns, and
// state they touch may have changed.
EM_ASYNC_JS(void, pojedynek_sleep, (double ms, int whileHidden), {
  await Module.pojedynekSleep(ms, whileHidden !== 0);
});
EM_JS(void, pojedynek_ended, (int status), { Module.pojedynekEnded(status); });
EM_JS(void, pojedynek_farewell_over, (), { Module.pojedynekFarewellOver(); });
EM_JS(int, pojedynek_replay_bytes, (), {
  return Module.pojedynekReplay ? Module.pojedynekReplay.length : 0;
});
EM_JS(void, pojedynek_replay_copy, (char* to), {
  HEAPU8.set(Module.pojedynekReplay, to);
});
EM_JS(void, pojedynek_socket_open, (int unreadLimit), {
  Module.pojedynekSocket.open(unreadLimit);
});
EM_JS(int, pojedynek_socket_state, (), { return Module.pojedynekSocket.state(); });
// slice makes a copy, so the page may keep the bytes after the program has reused its buffer.
EM_JS(int, pojedynek_socket_send, (const uint8_t* bytes, int count), {
  return Module.pojedynekSocket.send(HEAPU8.slice(bytes, bytes + count));
});
// Here the view is needed: the page writes through it into the program's buffer, which a copy
// would leave unchanged.
EM_JS(int, pojedynek_socket_take, (uint8_t* to, int capacity), {
  return Module.pojedynekSocket.take(HEAPU8.subarray(to, to + capacity));
});
// stringToUTF8 writes at most `capacity` bytes including the closing zero, cutting a longer
// address.
EM_JS(int, pojedynek_socket_address, (char* to, int capacity), {
  const address = Module.pojedynekSocket.address();
  stringToUTF8(address, to, capacity);
  return lengthBytesUTF8(address);
});
EM_JS(void, pojedynek_socket_close, (), { Module.pojedynekSocket.close(); });
// clang-format on

namespace pc::web::page {

namespace {

// The JavaScript side takes its counts as int, so a size must not exceed INT_MAX.
int Bytes(std::size_t n) { return static_cast<int>(n); }

// Not owned: it must be replaced or set to null before the object it points to is destroyed, or
// the page's next call would reach a dead one.
Answers* answering = nullptr;

}  // namespace

// `changed` holds four numbers an entry and the count passed is of entries: 12 numbers go as 3,
// and the JavaScript side multiplies by 4 again. It also shifts the address right by 2, from bytes
// to 32-bit elements, so byte 4096 is element 1024.
void Present(std::span<const uint32_t> rgba, std::span<const int32_t> changed) {
  pojedynek_present(rgba.data(), Bytes(rgba.size_bytes()), changed.data(),
                    Bytes(changed.size() / 4));
}

void PresentText(std::span<const uint32_t> rgba) {
  pojedynek_present_text(rgba.data(), Bytes(rgba.size_bytes()));
}

void Console(std::string_view text) { pojedynek_console(text.data(), Bytes(text.size())); }
void Record(std::string_view line) { pojedynek_record(line.data(), Bytes(line.size())); }
void FrameLogged(std::string_view line) { pojedynek_frame_logged(line.data(), Bytes(line.size())); }

void Room(std::string_view code) { pojedynek_room(code.data(), Bytes(code.size())); }
void DuelLine(std::string_view line) { pojedynek_duel_line(line.data(), Bytes(line.size())); }
void Waiting(bool waiting) { pojedynek_waiting(waiting ? 1 : 0); }
void DuelStarted(std::string_view who) { pojedynek_duel_started(who.data(), Bytes(who.size())); }
void DuelEnded(std::string_view line, bool failed) {
  pojedynek_duel_ended(line.data(), Bytes(line.size()), failed ? 1 : 0);
}

void Sleep(double ms, bool whileHidden) { pojedynek_sleep(ms, whileHidden ? 1 : 0); }

void Ended(int status) { pojedynek_ended(status); }
void FarewellOver() { pojedynek_farewell_over(); }

std::size_t ReplayBytes() { return static_cast<std::size_t>(pojedynek_replay_bytes()); }
// The span's size is not passed on and the whole recording is written, so `to` must have room for
// ReplayBytes() bytes. An empty span skips the call, which needs a recording to copy from.
void CopyReplay(std::span<char> to) {
  if (!to.empty()) pojedynek_replay_copy(to.data());
}

void SocketOpen(std::size_t unreadLimit) { pojedynek_socket_open(Bytes(unreadLimit)); }
int SocketState() { return pojedynek_socket_state(); }
int SocketSend(std::span<const uint8_t> bytes) {
  return pojedynek_socket_send(bytes.data(), Bytes(bytes.size()));
}
int SocketTake(std::span<uint8_t> to) { return pojedynek_socket_take(to.data(), Bytes(to.size())); }
std::string SocketAddress() {
  // Room for 255 bytes of address and the closing zero, where the returned string ends.
  std::array<char, 256> text{};
  pojedynek_socket_address(text.data(), Bytes(text.size()));
  return text.data();
}
void SocketClose() { pojedynek_socket_close(); }

void AnswerWith(Answers* answers) { answering = answers; }
Answers* Answering() { return answering; }

}  // namespace pc::web::page

// The functions the page calls (web/page.js), answered by the host that answers the page.
extern "C" EMSCRIPTEN_KEEPALIVE double pojedynek_clock_ms() {
  pc::web::page::Answers* answers = pc::web::page::Answering();
  // With no host answering, the page gets 0 rather than a call through null.
  return answers != nullptr ? answers->ClockMs() : 0.0;
}

extern "C" EMSCRIPTEN_KEEPALIVE void pojedynek_page_closed() {
  if (pc::web::page::Answers* answers = pc::web::page::Answering()) answers->PageClosed();
}
