// The checked writer of the programs' files: every step that can fail (create, write, flush,
// close) is caught, said once in one line naming the file and the reason, and nothing written
// before it is lost.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "hosts/common/output_file.h"
#include "test_machine.h"

namespace {

static_assert(!std::is_copy_constructible_v<pc::OutputFile>);
static_assert(!std::is_copy_assignable_v<pc::OutputFile>);
static_assert(std::is_nothrow_move_constructible_v<pc::OutputFile>);
static_assert(std::is_nothrow_move_assignable_v<pc::OutputFile>);

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string kFullLine = "cannot write the log '/dev/full': No space left on device\n";

TEST(OutputFile, RefusesAtOnceAFileThatCannotBeCreated) {
  test::TempDir dir;
  dir.Write("plain", {1, 2, 3});
  const auto under = dir.path / "plain" / "log";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pc::OutputFile::Create(under, "the log").has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cannot create the log '" + under.string() + "': Not a directory\n");
}

// Each way of meeting a full disk: the step that fails says so, once, however many steps come
// after it.
struct FullDiskCase {
  const char* name;
  void (*steps)(pc::OutputFile& file);
  std::string line;
};

class OutputFileOnFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(OutputFileOnFullDisk, SaysTheFirstFailureOnce) {
  testing::internal::CaptureStderr();
  {
    auto file = pc::OutputFile::Create("/dev/full", "the log");
    ASSERT_TRUE(file.has_value());
    GetParam().steps(*file);
    EXPECT_TRUE(file->Failed());
    EXPECT_EQ(file->Error() + "\n", GetParam().line);
    EXPECT_FALSE(file->WriteLine("after the failure"));
    EXPECT_FALSE(file->Flush());
    EXPECT_FALSE(file->Close());
    EXPECT_FALSE(file->Close());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OutputFileOnFullDisk,
    ::testing::Values(
        // More than the stream's buffer: the write itself reaches the disk and fails.
        FullDiskCase{
            "Write",
            [](pc::OutputFile& f) { EXPECT_FALSE(f.Write(std::vector<uint8_t>(1 << 20, 0x55))); },
            kFullLine},
        FullDiskCase{"WriteLine", [](pc::OutputFile& f) { EXPECT_FALSE(f.WriteLine("0 1 2")); },
                     kFullLine},
        FullDiskCase{"Flush",
                     [](pc::OutputFile& f) {
                       EXPECT_TRUE(f.Write("kept in the buffer"));
                       EXPECT_FALSE(f.Flush());
                     },
                     kFullLine},
        FullDiskCase{"Close",
                     [](pc::OutputFile& f) {
                       EXPECT_TRUE(f.Write("kept in the buffer"));
                       EXPECT_FALSE(f.Close());
                     },
                     "cannot close the log '/dev/full': No space left on device\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(OutputFile, ADestructorThatCannotCloseSaysSo) {
  testing::internal::CaptureStderr();
  {
    auto file = pc::OutputFile::Create("/dev/full", "the log");
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->Write("kept in the buffer"));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cannot close the log '/dev/full': No space left on device\n");
}

TEST(OutputFile, EachLineIsInTheFileAsSoonAsItIsWritten) {
  test::TempDir dir;
  const auto path = dir.path / "log";
  dir.Write("log", {'o', 'l', 'd', '\n'});
  testing::internal::CaptureStderr();
  auto file = pc::OutputFile::Create(path, "the log");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(Contents(path), "");  // an old file is emptied
  EXPECT_TRUE(file->WriteLine("first"));
  EXPECT_EQ(Contents(path), "first\n");
  EXPECT_TRUE(file->WriteLine("second"));
  EXPECT_EQ(Contents(path), "first\nsecond\n");
  EXPECT_TRUE(file->Write("buffered"));
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(Contents(path), "first\nsecond\nbuffered");
  EXPECT_FALSE(file->Failed());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Two outputs of one program must not be one file, however the two paths name it.
TEST(OutputFile, SameFileSeesOneFileUnderEveryName) {
  test::TempDir dir;
  const std::filesystem::path root = dir.path;
  std::filesystem::create_directory(root / "folder");
  std::ofstream(root / "made") << "x";
  std::ofstream(root / "other") << "y";
  std::filesystem::create_symlink(root / "made", root / "link");
  std::filesystem::create_directory_symlink(root / "folder", root / "folder-link");
  struct Case {
    std::filesystem::path a, b;
    bool same;
  };
  const Case cases[] = {
      {root / "made", root / "made", true},
      {root / "made", root / "folder/../made", true},
      {root / "made", root / "link", true},
      {root / "made", root / "other", false},
      {root / "absent", root / "absent", true},
      {root / "absent", root / "./absent", true},
      {root / "folder/absent", root / "folder-link/absent", true},
      {root / "absent", root / "absent2", false},
      {root / "made", root / "made/under", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::SameFile(c.a, c.b), c.same) << c.a << " and " << c.b;
    EXPECT_EQ(pc::SameFile(c.b, c.a), c.same) << c.b << " and " << c.a;
  }
}

TEST(OutputFile, MovesKeepOneOwnerOfTheFile) {
  test::TempDir dir;
  testing::internal::CaptureStderr();
  auto first = pc::OutputFile::Create(dir.path / "a", "the first log");
  auto second = pc::OutputFile::Create(dir.path / "b", "the second log");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(second->Write("b, left in the buffer"));
  pc::OutputFile moved(std::move(*first));
  EXPECT_EQ(moved.Path(), dir.path / "a");
  EXPECT_TRUE(moved.WriteLine("a"));
  // Taking another file closes the one held, with what was still in its buffer.
  *second = std::move(moved);
  EXPECT_EQ(Contents(dir.path / "b"), "b, left in the buffer");
  EXPECT_TRUE(second->WriteLine("a again"));
  EXPECT_TRUE(second->Close());
  EXPECT_EQ(Contents(dir.path / "a"), "a\na again\n");
  // A full disk met after a move is said with the name the file had from the start.
  auto full = pc::OutputFile::Create("/dev/full", "the log");
  ASSERT_TRUE(full.has_value());
  pc::OutputFile owner(std::move(*full));
  EXPECT_FALSE(owner.WriteLine("x"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kFullLine);
}

}  // namespace
