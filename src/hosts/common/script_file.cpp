#include "hosts/common/script_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "cli/command_line.h"

namespace pc {

namespace {

// What a path that is no regular file is, for the refusal.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// Closes the file however the reading ends.
struct FileDescriptor {
  explicit FileDescriptor(int opened) : fd(opened) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&&) = delete;
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  int fd;
};

}  // namespace

std::optional<KeyScript> ReadKeyScriptFile(const std::string& path, std::string_view option,
                                           std::string& error) {
  const auto cannotRead = [&](const std::string& why) {
    error = cli::Printable(std::string(option) + ": cannot read '" + path + "': " + why);
    return std::nullopt;
  };
  const auto tooLarge = [&] {
    error = cli::Printable(std::string(option) + ": '" + path + "' is larger than " +
                           std::to_string(kLargestScriptBytes / (1024 * 1024)) +
                           " MB, more than any key script");
    return std::nullopt;
  };
  // Looked at before it is opened: opening a FIFO waits for a writer, and a device may never
  // end. A folder opens on some systems and reads as nothing.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return cannotRead(std::strerror(errno));
  if (!S_ISREG(named.st_mode))
    return cannotRead(std::string(KindOf(named.st_mode)) + ", not a regular file");
  if (static_cast<uint64_t>(named.st_size) > kLargestScriptBytes) return tooLarge();
  // Opened without waiting, in case the name was given to a FIFO in the meantime, and checked
  // again: what was opened must be the file looked at.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd < 0) return cannotRead(std::strerror(errno));
  struct stat opened {};
  if (::fstat(file.fd, &opened) != 0) return cannotRead(std::strerror(errno));
  if (!S_ISREG(opened.st_mode))
    return cannotRead(std::string(KindOf(opened.st_mode)) + ", not a regular file");
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
    return cannotRead("it was replaced while it was opened");
  if (static_cast<uint64_t>(opened.st_size) > kLargestScriptBytes) return tooLarge();
  std::string text;
  try {
    // The size is a guess: the file may grow while it is read, and a file of the system says
    // 0. The bound holds for what is read.
    text.reserve(static_cast<std::size_t>(opened.st_size));
    char block[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(file.fd, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return cannotRead(std::strerror(errno));
      if (got == 0) break;
      if (text.size() + static_cast<std::size_t>(got) > kLargestScriptBytes) return tooLarge();
      text.append(block, static_cast<std::size_t>(got));
    }
    std::string scriptError;
    std::optional<KeyScript> script = ParseKeyScript(text, scriptError);
    if (!script) error = cli::Printable(path + ": " + scriptError);
    return script;
  } catch (const std::bad_alloc&) {
    return cannotRead("not enough memory");
  }
}

std::optional<std::string> EndCutRecording(KeyScript& script, const std::string& path) {
  if (!CloseCutRecording(script)) return std::nullopt;
  return cli::Printable("'" + path + "' has no close line, cut short: the replay ends " +
                        std::to_string(kCutRecordingMarginMs / 1000) + " s after its last input");
}

}  // namespace pc
