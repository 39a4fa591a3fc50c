/*
 * Checked writing to files and to standard output on top of C streams. The writers clear errno,
 * make the stream call and test its result; a failure goes to Fail for a file or to
 * StandardOutputFails for standard output, which prints it once. From then on writes return false
 * before they touch the stream. A file's failed state is its non-empty error_, so it outlasts
 * Close and travels with a move, while standard output has one flag for the whole process.
 */
#include "hosts/common/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace pc {

std::string WriteFailureLine(std::string_view doing, std::string_view what,
                             const std::filesystem::path& path, int error) {
  std::string line = "cannot ";
  line += doing;
  line += ' ';
  line += what;
  line += " '" + path.string() + "': ";
  // A stream call can fail without setting errno; since callers clear it first, 0 means no reason
  // is known, and strerror(0) would read like a success.
  line += error != 0 ? std::strerror(error) : "the system gave no reason";
  return line;
}

namespace {

bool standardOutputFailed = false;

bool StandardOutputFails(int error) {
  if (!standardOutputFailed) {
    standardOutputFailed = true;
    std::fprintf(stderr, "cannot write standard output: %s\n",
                 error != 0 ? std::strerror(error) : "the system gave no reason");
    std::fflush(stderr);
  }
  return false;
}

}  // namespace

bool WriteStandardOutput(std::string_view text) {
  if (standardOutputFailed) return false;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
    return StandardOutputFails(errno);
  return true;
}

bool FlushStandardOutput() {
  if (standardOutputFailed) return false;
  errno = 0;
  // The stream's error mark outlasts the write that set it, so ferror also finds a loss from a
  // direct printf when this flush itself succeeds.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) return StandardOutputFails(errno);
  return true;
}

int EndStandardOutput(int status) { return FlushStandardOutput() ? status : kWriteFailedStatus; }

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  // This compares the existing files themselves, so two hard links match although their paths
  // differ.
  if (std::filesystem::equivalent(a, b, ec)) return true;
  // One of them is not there yet: the same place once the folders' links are followed.
  const std::filesystem::path whereA = std::filesystem::weakly_canonical(a, ec);
  if (ec) return false;
  const std::filesystem::path whereB = std::filesystem::weakly_canonical(b, ec);
  return !ec && whereA == whereB;
}

void IgnoreClosedPipes() { std::signal(SIGPIPE, SIG_IGN); }

std::optional<OutputFile> OutputFile::Create(const std::filesystem::path& path, std::string what) {
  errno = 0;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "%s\n", WriteFailureLine("create", what, path, errno).c_str());
    return std::nullopt;
  }
  return OutputFile(file, path, std::move(what));
}

OutputFile::OutputFile(FILE* file, std::filesystem::path path, std::string what)
    : file_(file), path_(std::move(path)), what_(std::move(what)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      path_(std::move(other.path_)),
      what_(std::move(other.what_)),
      error_(std::move(other.error_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // Closing comes first, while path_ and what_ still describe the old file, so that a failure
    // names the right one; overwriting file_ unclosed would leak the stream.
    Close();
    file_ = std::exchange(other.file_, nullptr);
    path_ = std::move(other.path_);
    what_ = std::move(other.what_);
    error_ = std::move(other.error_);
  }
  return *this;
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Fail(const char* doing, int error) {
  if (error_.empty()) {
    error_ = WriteFailureLine(doing, what_, path_, error);
    std::fprintf(stderr, "%s\n", error_.c_str());
    std::fflush(stderr);
  }
  return false;
}

bool OutputFile::Write(std::span<const uint8_t> bytes) {
  if (Failed()) return false;
  // After Close or a move there is no stream, and such a write counts as a failure of its own.
  if (file_ == nullptr) return Fail("write", EBADF);
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    return Fail("write", errno);
  return true;
}

bool OutputFile::Write(std::string_view text) {
  return Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool OutputFile::WriteLine(std::string_view line) {
  if (Failed()) return false;
  if (file_ == nullptr) return Fail("write", EBADF);
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
      std::fputc('\n', file_) == EOF)
    return Fail("write", errno);
  return Flush();
}

bool OutputFile::Flush() {
  if (Failed()) return false;
  if (file_ == nullptr) return Fail("write", EBADF);
  errno = 0;
  if (std::fflush(file_) != 0) return Fail("write", errno);
  return true;
}

bool OutputFile::Close() {
  if (file_ == nullptr) return !Failed();
  errno = 0;
  // fclose ends the stream even when it fails, so the pointer is cleared beforehand and the
  // destructor cannot close it twice. Buffered bytes go out here, so a full disk may show only
  // now.
  const int result = std::fclose(std::exchange(file_, nullptr));
  if (result != 0) return Fail("close", errno);
  return !Failed();
}

}  // namespace pc
