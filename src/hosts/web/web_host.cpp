#include "hosts/web/web_host.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "hosts/common/frame_log.h"
#include "hosts/common/physical_keys.h"
#include "hosts/net/duel_words.h"
#include "hosts/web/page_bridge.h"
#include "pc/vga.h"

namespace pc::web {

namespace {

// Sleeps shorter than this are not worth giving the browser a turn for: the clock runs ahead
// of real time by up to this much and then sleeps the whole way at once. Each turn costs the
// page a timer, an unwinding and a rewinding of the program's stack; a display frame (60 Hz)
// is as fine as the player can see, and keys that come meanwhile wait no longer than that.
constexpr uint64_t kShortestSleepUs = 16000;
constexpr double kShortestSleepMs = kShortestSleepUs / 1000.0;
// While the game has no waiting to do, the browser still gets a turn this often, so that the
// page keeps drawing and its keys keep coming.
constexpr double kLongestBusyMs = 50.0;
// In a duel, a wait looks at the connection and sends the page's keys this often: a display
// frame, as for the sleeps.
constexpr uint64_t kDuelLookUs = kShortestSleepUs;
constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;
uint64_t RealNowUs() { return static_cast<uint64_t>(emscripten_get_now() * 1000.0); }

using namespace std::string_view_literals;
constexpr std::array kGameKeys = {
    "Escape"sv, "KeyW"sv,        "KeyA"sv,    "KeyD"sv,      "ControlLeft"sv, "ControlRight"sv,
    "Space"sv,  "CapsLock"sv,    "ArrowUp"sv, "ArrowDown"sv, "ArrowLeft"sv,   "ArrowRight"sv,
    "Enter"sv,  "NumpadEnter"sv, "PageUp"sv,  "PageDown"sv,  "F11"sv,         "F12"sv,
};

EM_BOOL OnKeyDown(int, const EmscriptenKeyboardEvent* e, void* host) {
  if (!e->repeat) static_cast<WebHost*>(host)->Pressed();
  return static_cast<WebHost*>(host)->KeyDown(e->code, e->repeat != 0) ? EM_TRUE : EM_FALSE;
}
EM_BOOL OnKeyUp(int, const EmscriptenKeyboardEvent* e, void* host) {
  return static_cast<WebHost*>(host)->KeyUp(e->code) ? EM_TRUE : EM_FALSE;
}
EM_BOOL OnClick(int, const EmscriptenMouseEvent*, void* host) {
  static_cast<WebHost*>(host)->Pressed();
  return EM_FALSE;
}
EM_BOOL OnBlur(int, const EmscriptenFocusEvent*, void* host) {
  static_cast<WebHost*>(host)->FocusLost();
  return EM_FALSE;
}
EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* host) {
  if (e->hidden) static_cast<WebHost*>(host)->FocusLost();
  return EM_FALSE;
}

// A browser key by its code, as the feed names the keys of a keyboard.
std::optional<KeyFeed::Input> InputOf(std::string_view code) {
  for (const PhysicalKey& row : PhysicalKeys())
    if (row.code == code) return KeyFeed::KeyboardInput(row.hidUsage);
  return std::nullopt;
}

}  // namespace

bool GameReadsKey(std::string_view code) {
  return std::find(kGameKeys.begin(), kGameKeys.end(), code) != kGameKeys.end();
}

WebHost::WebHost(WebOptions options)
    : options_(options),
      clock_(RealNowUs(), options.speed > 0 ? options.speed : 1.0),
      picture_(std::size_t{kPictureWidth} * kPictureHeight) {
  lastYieldMs_ = emscripten_get_now();
  // Every key the PC takes from the page goes to the page's recording, until the session ends.
  input_.RecordTo([](std::string_view line) { page::Record(line); });
  page::AnswerWith(this);
  const char* window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
  emscripten_set_keydown_callback(window, this, EM_TRUE, &OnKeyDown);
  emscripten_set_keyup_callback(window, this, EM_TRUE, &OnKeyUp);
  emscripten_set_blur_callback(window, this, EM_TRUE, &OnBlur);
  emscripten_set_visibilitychange_callback(this, EM_TRUE, &OnVisibility);
}

WebHost::~WebHost() {
  if (page::Answering() == this) page::AnswerWith(nullptr);
  const char* window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
  emscripten_set_keydown_callback(window, nullptr, EM_TRUE, nullptr);
  emscripten_set_keyup_callback(window, nullptr, EM_TRUE, nullptr);
  emscripten_set_blur_callback(window, nullptr, EM_TRUE, nullptr);
  emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, nullptr);
}

bool WebHost::KeyDown(std::string_view code, bool repeat) {
  const auto key = PcKeyOfCode(code);
  const auto input = InputOf(code);
  if (key && input && !repeat) {
    const PcKey keys[] = {*key};
    feed_.Press(*input, keys, transitions_);
  }
  return GameReadsKey(code);
}

bool WebHost::KeyUp(std::string_view code) {
  if (const auto input = InputOf(code)) feed_.Release(*input, transitions_);
  return GameReadsKey(code);
}

void WebHost::FocusLost() { feed_.ReleaseAll(transitions_); }

void WebHost::Hand(Machine& machine) {
  if (!replay_) input_.Hand(machine, clock_.NowUs(), transitions_);
  transitions_.clear();
  if (closePending_) {
    closePending_ = false;
    input_.Close(machine, clock_.NowUs());
  }
}

void WebHost::Sleep(double ms) {
  // The program unwinds to the browser and is resumed by the page's worker; the page's events
  // run in between. In a duel the sleep keeps its time while the page is hidden; alone, a
  // hidden page's game stands still until it is shown.
  page::Sleep(std::max(0.0, std::ceil(ms)), duel_ != nullptr);
  lastYieldMs_ = emscripten_get_now();
}

// Sleeps until the deadline comes in real time; the keys that came meanwhile reach the
// keyboard controller at the deadline, so the game sees them at its next look. Keys go to the
// PC only at the end of a wait that moved the clock: each key's moment is then one that the
// clock reached by waiting, where the headless host playing the recording stops too.
void WebHost::WaitUntil(uint64_t deadlineUs, Machine& machine) {
  if (duel_ != nullptr) {
    WaitInDuel(deadlineUs, machine);
    return;
  }
  const uint64_t start = clock_.NowUs();
  uint64_t target = std::max(deadlineUs, start);
  if (replay_) target = std::min(target, std::max(replay_->NextUs(), start));
  const double targetMs = static_cast<double>(clock_.BeginWait(target, RealNowUs())) / 1000.0;
  const double now = emscripten_get_now();
  if (targetMs - now >= kShortestSleepMs) {
    Sleep(targetMs - now);
  } else if (now - lastYieldMs_ > kLongestBusyMs) {
    Sleep(0);
  }
  clock_.MoveTo(target);
  if (target > start) Hand(machine);
  if (replay_) replay_->HandDue(input_, machine, clock_.NowUs());
}

void WebHost::PollInput(Machine& /*machine*/) {}

double WebHost::ClockMs() { return static_cast<double>(NowUs()) / 1000.0; }

void WebHost::PageClosed() {
  if (duel_ != nullptr) duel_->Leave("the other player closed the game");
}

// The page's keys, to the other machine at once, stamped with the clock's moment for real time
// now (the session keeps it within what the other machine allows). Once the duel has ended
// they go to the PC alone, at the end of the wait; a watcher's play no seat.
void WebHost::SendLocal() {
  if (transitions_.empty() || duel_->Ended()) return;
  duel_->Local(transitions_, clock_.VirtualUsOf(RealNowUs()));
  transitions_.clear();
}

void WebHost::SayStalled(bool stalled) {
  if (stalled == stalled_) return;
  stalled_ = stalled;
  page::Waiting(stalled);
}

// What the session says, on the page and its console: a stall, and why the duel ended (beside
// the picture in the game's language, on the console in English). A game that ended plays on
// alone; the other player gone or the connection lost closes the game in order, as closing the
// page would; pictures apart stop it at once.
void WebHost::ShowDuelEvents() {
  while (std::optional<net::DuelEvent> event = duel_->TakeEvent()) {
    if (event->kind == net::DuelEvent::Kind::kStalled) SayStalled(true);
    if (event->kind == net::DuelEvent::Kind::kResumed) SayStalled(false);
    if (event->kind == net::DuelEvent::Kind::kDelay) {
      const net::Said said = net::DelayNow(event->delayUs, event->roundTripUs);
      std::fprintf(stderr, "pojedynek: %s\n", said.en.c_str());
      page::DuelLine(said.pl);
    }
    if (event->kind != net::DuelEvent::Kind::kEnded) continue;
    SayStalled(false);
    const bool failed = event->after != net::AfterDuel::kPlayOn;
    page::DuelEnded(net::EndWords(event->cause, event->watching, event->endSeat), failed);
    if (event->ending != net::Ending::kLeft)
      std::fprintf(stderr, "pojedynek: %s\n", event->line.c_str());
    if (!failed) continue;
    duelFailed_ = true;
    if (event->after == net::AfterDuel::kStopNow) throw HostStop{net::kConnectionStatus};
    closePending_ = true;
  }
}

void WebHost::PlayAlone() {
  if (duel_ != nullptr) ShowDuelEvents();
  duel_ = nullptr;
}

// The wait of a duel (hosts/net/duel_session.h): the session says how far the clock may go.
// The wait never ends early for a key: the key goes to the other machine stamped with the
// clock's moment for real time now, and the clock stops at that input's moment as the other
// machine's does. As in WaitUntil, a wait shorter than a display frame does not sleep; the page
// sleeps a display frame at most at a time, so that its keys go out, and where the other
// machine's horizon holds the clock it looks at the connection instead.
void WebHost::WaitInDuel(uint64_t deadlineUs, Machine& machine) {
  net::DuelSession& net = *duel_;
  const uint64_t startUs = clock_.NowUs();
  net.BeginWait(startUs, deadlineUs);
  net::WaitPlan plan;
  for (;;) {
    ShowDuelEvents();
    SendLocal();
    const uint64_t now = RealNowUs();
    plan = net.Plan(paced_ ? clock_.VirtualUsOf(now) : kNever);
    ShowDuelEvents();
    if (net.Ended()) break;
    // A watcher far behind runs the clock unpaced until it is close again.
    if (!plan.paced) {
      paced_ = false;
    } else if (!paced_) {
      clock_.PaceFrom(now);
      paced_ = true;
    }
    const uint64_t realStop = paced_ ? clock_.BeginWait(plan.stopUs, now) : now;
    if (plan.reachable && realStop < now + kShortestSleepUs) {
      // The browser still has its turn now and then while the clock runs on.
      if (emscripten_get_now() - lastYieldMs_ > kLongestBusyMs) Sleep(0);
      break;
    }
    uint64_t wakeAt = plan.reachable ? realStop
                      : plan.held    ? kNever
                                     : clock_.RealUsOf(plan.reachUs);
    if (plan.horizonDueUs != kNever && paced_)
      wakeAt = std::min(wakeAt, clock_.RealUsOf(plan.horizonDueUs));
    if (plan.wakeWithinUs != kNever) wakeAt = std::min(wakeAt, now + plan.wakeWithinUs);
    const uint64_t step = std::min(wakeAt - std::min(wakeAt, now), kDuelLookUs);
    if (plan.held) {
      // The other machine holds the clock: its frames end the look at once.
      net.AwaitFrames(step);
    } else {
      Sleep(static_cast<double>(step) / 1000.0);
    }
  }
  if (net.Ended()) {
    // The game goes on as without the duel (and closes, where the duel said so).
    PlayAlone();
    WaitUntil(deadlineUs, machine);
    return;
  }
  clock_.MoveTo(plan.stopUs);
  SendLocal();
  net.Arrive(clock_.NowUs(), input_, machine);
  ShowDuelEvents();
  if (clock_.NowUs() <= startUs) return;
  // The close, and the keys taken once the duel has ended.
  Hand(machine);
}

// The canvas's word of each colour register (the bytes red, green, blue, opaque in memory),
// made again only when the registers change.
const std::array<uint32_t, 256>& WebHost::Words(const DacRegisters& dac) {
  if (!haveWords_ || dac != wordsDac_) {
    const RgbColours colours = DacToRgb(dac);
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const uint32_t c = colours[i];
      words_[i] = 0xFF000000u | (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
    }
    wordsDac_ = dac;
    haveWords_ = true;
  }
  return words_;
}

// The new picture over the last one, and the rectangles of it that changed (x, y, width,
// height): bands of changed rows, each as wide as its changes; the whole picture the first
// time.
void WebHost::Present(const Frame& screen, const DacRegisters& dac, uint64_t refreshUs) {
  if (duel_ != nullptr) {
    duel_->Picture(refreshUs, net::PictureCheck(Crc32(screen), Crc32(dac)));
    const std::string line = FrameLogLine(screen, dac, refreshUs);
    page::FrameLogged(line);
  }
  const std::array<uint32_t, 256>& words = Words(dac);
  bands_.clear();
  columns_.clear();  // of each band: its first and last changed column
  for (int y = 0; y < kPictureHeight; ++y) {
    const uint8_t* in = screen.data() + std::size_t{kPictureWidth} * y;
    uint32_t* out = picture_.data() + std::size_t{kPictureWidth} * y;
    int first = kPictureWidth;
    int last = -1;
    for (int x = 0; x < kPictureWidth; ++x) {
      const uint32_t c = words[in[x]];
      if (out[x] != c) {
        out[x] = c;
        first = std::min(first, x);
        last = x;
      }
    }
    if (last < 0) continue;
    if (AddChangedRow(bands_, y)) {
      columns_.push_back({first, last});
    } else {
      columns_.back() = {std::min(columns_.back()[0], first), std::max(columns_.back()[1], last)};
    }
  }
  changed_.clear();
  if (!shownPicture_) {
    changed_ = {0, 0, kPictureWidth, kPictureHeight};
  } else {
    for (std::size_t i = 0; i < bands_.size(); ++i)
      changed_.insert(changed_.end(),
                      {columns_[i][0], bands_[i].first, columns_[i][1] - columns_[i][0] + 1,
                       bands_[i].end - bands_[i].first});
  }
  shownPicture_ = true;
  page::Present(picture_, changed_);
}

void WebHost::PresentText(const TextPicture& picture, const DacRegisters& dac,
                          uint64_t /*refreshUs*/) {
  const std::array<uint32_t, 256>& words = Words(dac);
  text_.resize(picture.size());
  std::transform(picture.begin(), picture.end(), text_.begin(),
                 [&words](uint8_t i) { return words[i]; });
  page::PresentText(text_);
}

void WebHost::HoldFinalScreen(Machine& machine) {
  emscripten_set_mousedown_callback("#screen", this, EM_TRUE, &OnClick);
  pressed_ = false;
  input_.RecordTo({});  // the session is over
  while (!pressed_) {
    machine.RefreshDisplay();
    const uint64_t next = machine.NextDisplayChangeUs();
    // A screen that never changes by itself still looks for a press now and then.
    WaitUntil(next != 0 ? next : clock_.NowUs() + 100000, machine);
  }
  emscripten_set_mousedown_callback("#screen", nullptr, EM_TRUE, nullptr);
}

void WebHost::Console(std::string_view text) { page::Console(text); }

}  // namespace pc::web
