// A file that a program writes: the frame log, a captured picture, a recording. Creating,
// writing, flushing and closing are all checked. The first failure is said at once on standard
// error in one line naming the file and the system's reason; after it the file takes nothing
// more (what it holds ends where the failure came), the game goes on, and the program ends with
// kWriteFailedStatus.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pc {

// The exit status of a program that could not create or write one of its files. The game ends
// with 0 or its run-time error numbers, the runners with 2 on bad usage and 124 when stopped.
inline constexpr int kWriteFailedStatus = 74;

class OutputFile {
 public:
  // Creates the file, or empties it if it is there. A file that cannot be created is refused
  // at once: the line is said and the result is empty. `what` names the file in that line and
  // in later ones ("the frame log").
  static std::optional<OutputFile> Create(const std::filesystem::path& path, std::string what);

  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  // Closes the file if Close was not called; a failure then is said like any other.
  ~OutputFile();

  // Bytes as they come, kept in the stream's buffer until Flush, WriteLine or Close.
  bool Write(std::span<const uint8_t> bytes);
  bool Write(std::string_view text);
  // One line (the newline is added) written out at once, so that a program killed later
  // loses at most the line it was writing.
  bool WriteLine(std::string_view line);
  bool Flush();
  // Writes out what is left and closes the file. Later calls return the result of the first.
  bool Close();

  bool Failed() const { return !error_.empty(); }
  // The line said on the first failure, empty while there was none.
  const std::string& Error() const { return error_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  OutputFile(FILE* file, std::filesystem::path path, std::string what);
  bool Fail(const char* doing, int error);

  FILE* file_ = nullptr;
  std::filesystem::path path_;
  std::string what_;
  std::string error_;
};

// Standard output is checked as a file is: the console, the runners' tables and their usage.
// The first failure says "cannot write standard output: REASON" at once and standard output
// takes nothing more. WriteStandardOutput keeps the text in the stream's buffer.
bool WriteStandardOutput(std::string_view text);
bool FlushStandardOutput();
// At the end of a program: writes out what standard output still holds, also what was put
// there without WriteStandardOutput, and gives kWriteFailedStatus if any of it was lost, else
// `status`.
int EndStandardOutput(int status);

// Whether two paths name one file, existing or to be made ("log" and "./log", a link and its
// target): two outputs of a program must not write into one file.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// At the start of a program: a write to a pipe whose reader has gone (`| head`, a closed
// `>(...)`) fails with EPIPE, which the checked writers say in their one line, instead of
// ending the program by SIGPIPE without a word.
void IgnoreClosedPipes();

// The line said when `what` at `path` failed: "cannot write the frame log 'log': No space
// left on device".
std::string WriteFailureLine(std::string_view doing, std::string_view what,
                             const std::filesystem::path& path, int error);

}  // namespace pc
