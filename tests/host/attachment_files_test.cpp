/*
 * Checks the making of uniquely named files in a directory and the copying of another file into
 * one through its open handle. Results are read both from the handle, by its name and whether it
 * is open, and from the host directory that stands for drive C:. The file system between them
 * counts calls and injects failures. Its Reset comes after the file is made and before the copy,
 * so that only the copy is counted or made to fail.
 */
#include "host/attachment_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "isam/engine_error.h"
#include "platform/fault_injecting_file_system.h"
#include "support/host_fixture.h"

namespace bf::host {
namespace {

namespace code = isam::code;
using platform::FileCall;

class AttachmentFilesTest : public testing::HostFixture {
 protected:
  void SetUp() override { drive.dir.MakeDirectories("ATTACH"); }

  // The host path of a DOS path on drive C:.
  std::string HostOf(const std::string& dosPath) {
    const platform::DosResult<std::string> mapped = faults.HostPath(dosPath);
    // This has to be an EXPECT: a gtest ASSERT returns without a value, which a function returning
    // a string does not allow.
    EXPECT_TRUE(mapped.ok()) << dosPath;
    return mapped.value;
  }

  std::size_t FilesIn(std::string_view relative) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(drive.dir.PathOf(relative))) ++n;
    return n;
  }

  // A unique file in C:\ATTACH\, expected to be made.
  void MakeUnique(UniqueFileHandle& file) { ASSERT_EQ(CreateUniqueFile(host, "C:\\ATTACH\\", file), 0); }
};

TEST_F(AttachmentFilesTest, CreatesAnEmptyOpenFileWithAFreshEightHexDigitName) {
  UniqueFileHandle first(faults);
  UniqueFileHandle second(faults);
  MakeUnique(first);
  MakeUnique(second);

  for (const UniqueFileHandle* file : {&first, &second}) {
    const std::string& name = file->Name();
    // The directory "C:\ATTACH\" is 10 characters, so the whole name is 18 and substr(10) is its
    // eight digits.
    ASSERT_EQ(name.size(), std::string("C:\\ATTACH\\").size() + 8) << name;
    EXPECT_EQ(name.substr(0, 10), "C:\\ATTACH\\");
    EXPECT_EQ(name.substr(10).find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
    EXPECT_TRUE(file->IsOpen());
    EXPECT_EQ(std::filesystem::file_size(HostOf(name)), 0u);
  }
  EXPECT_NE(first.Name(), second.Name());
  EXPECT_EQ(FilesIn("ATTACH"), 2u);
}

TEST_F(AttachmentFilesTest, ADirectoryWithoutItsBackslashIsTakenAsOne) {
  UniqueFileHandle file(faults);
  ASSERT_EQ(CreateUniqueFile(host, "C:\\ATTACH", file), 0);
  EXPECT_EQ(file.Name().substr(0, 10), "C:\\ATTACH\\");
  EXPECT_EQ(FilesIn("ATTACH"), 1u);
}

TEST_F(AttachmentFilesTest, FailuresCreateNothingAndLeaveNoName) {
  struct Case {
    const char* what;
    std::string directory;
    platform::DosVersion version;
    std::int16_t result;
  };
  // The DOS 2 case names a directory that exists, so only the version can be what refuses it.
  const Case cases[] = {
      {"missing directory", "C:\\NOWHERE\\", {6, 22}, 3},
      {"DOS 2", "C:\\ATTACH\\", {2, 11}, kUniqueFileNeedsDos3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drive.environment.SetVersion(c.version);
    UniqueFileHandle file(faults);
    EXPECT_EQ(CreateUniqueFile(host, c.directory, file), c.result);
    EXPECT_TRUE(file.Name().empty());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(FilesIn("ATTACH"), 0u);
  }
}

TEST_F(AttachmentFilesTest, RemoveDeletesTheFile) {
  UniqueFileHandle file(faults);
  MakeUnique(file);
  // The path is taken first because Remove empties the name.
  const std::string path = HostOf(file.Name());
  file.Remove();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(file.Name().empty());
}

TEST_F(AttachmentFilesTest, CopiesWholeFilesOfEverySizeThroughTheBuffer) {
  struct Case {
    std::size_t size;
    std::uint32_t reads;  // the source's reads: full blocks, the last part, the empty one
  };
  // The buffer holds 2048 bytes and the copy ends at a read that gives nothing: 5000 bytes take
  // 2048 + 2048 + 904 and the empty read, 4 in all, while 2048 bytes take one block and the empty
  // read.
  const Case cases[] = {{0, 1}, {1, 2}, {2047, 2}, {2048, 2}, {2049, 3}, {5000, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string contents(c.size, '\0');
    // The size is part of each byte, so the cases start differently: byte 0 is 0 for size 2048 and
    // 1 for size 2049.
    for (std::size_t i = 0; i < c.size; ++i) contents[i] = static_cast<char>((i * 7 + c.size) & 0xFF);
    drive.dir.WriteFile("FILES/SOURCE.ZIP", contents);

    UniqueFileHandle copy(faults);
    MakeUnique(copy);
    faults.Reset();
    EXPECT_TRUE(CopyFile(host, "C:\\FILES\\SOURCE.ZIP", copy)) << engine.error.code;
    EXPECT_EQ(faults.Calls(FileCall::kRead), c.reads);
    EXPECT_FALSE(copy.IsOpen());
    // The copy is closed but keeps its name, and substr(10) takes the directory off it.
    EXPECT_EQ(drive.dir.ReadFile("ATTACH/" + copy.Name().substr(10)), contents);
    copy.Remove();
  }
}

TEST_F(AttachmentFilesTest, AFailedCopyReportsTheEngineCodeAndClosesBothFiles) {
  // At 5000 bytes the source needs more than one block, so the second read, which one case makes
  // fail, comes after data has already been copied.
  drive.dir.WriteFile("FILES/SOURCE.ZIP", std::string(5000, 'x'));
  drive.dir.MakeDirectories("FILES/FOLDER");
  struct Case {
    const char* what;
    const char* source;
    // A function, because the fault must be set after Reset; one set while the table is built
    // would be cleared before the copy.
    std::function<void()> fault;
    std::int16_t code;
    std::uint32_t closes;  // the destination's, and the source's when it opened
  };
  const Case cases[] = {
      {"missing source", "C:\\FILES\\MISSING.ZIP", [] {}, code::kFileNotFound, 1},
      {"source is a directory", "C:\\FILES\\FOLDER", [] {}, code::kDosFailure, 1},
      {"disk full", "C:\\FILES\\SOURCE.ZIP", [this] { faults.FillDisk(2, 100); }, code::kShortWrite, 2},
      {"read error", "C:\\FILES\\SOURCE.ZIP", [this] { faults.Fail(FileCall::kRead, 2, platform::kDosGeneralFailure); },
       code::kDosFailure, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UniqueFileHandle copy(faults);
    MakeUnique(copy);
    faults.Reset();
    c.fault();
    EXPECT_FALSE(CopyFile(host, c.source, copy));
    EXPECT_EQ(engine.error.code, c.code);
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_EQ(faults.Calls(FileCall::kClose), c.closes);
    // The fault is cleared so that it cannot reach Remove or the next case, and only after the
    // closes have been compared, as Reset drops the counts too.
    faults.Reset();
    copy.Remove();
  }
}

TEST_F(AttachmentFilesTest, ACopyIntoAClosedFileIsRefused) {
  drive.dir.WriteFile("FILES/SOURCE.ZIP", "data");
  UniqueFileHandle copy(faults);
  MakeUnique(copy);
  copy.Close();
  // The name is still known after Close, but the copy needs the open handle and does not open the
  // file again by name.
  EXPECT_FALSE(CopyFile(host, "C:\\FILES\\SOURCE.ZIP", copy));
  EXPECT_EQ(engine.error.code, code::kInvalidHandle);
}

TEST_F(AttachmentFilesTest, TheCopyGoesThroughTheCreatedFileNeverThroughItsName) {
  // Someone who can write to AttachDirectory swaps the new name for a link
  // to another file between the creation and the copy.
  drive.dir.WriteFile("FILES/SOURCE.ZIP", "the requested file");
  drive.dir.WriteFile("PRIVATE/VICTIM.DAT", "not to be touched");
  UniqueFileHandle copy(faults);
  MakeUnique(copy);
  const std::string name = HostOf(copy.Name());
  std::filesystem::remove(name);
  std::filesystem::create_symlink(drive.dir.PathOf("PRIVATE/VICTIM.DAT"), name);

  // The handle still refers to the file first created, though its name now leads elsewhere, so the
  // copy succeeds. A copy that opened the name would follow the link and change VICTIM.DAT.
  EXPECT_TRUE(CopyFile(host, "C:\\FILES\\SOURCE.ZIP", copy));
  EXPECT_EQ(drive.dir.ReadFile("PRIVATE/VICTIM.DAT"), "not to be touched");
}

}  // namespace
}  // namespace bf::host
