// Case-insensitive lookups while another process creates, renames and
// deletes names in the directory between two of them: each lookup sees the
// directory as it is, whether its listing was just read or is kept from an
// earlier lookup (a directory left alone long enough for that).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/fixed_environment.h"
#include "platform/posix_file_system.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace bf::platform {
namespace {

namespace fs = std::filesystem;

// Longer than the time a directory's stamps must lie back before its
// listing is kept.
constexpr auto kSettleTime = std::chrono::milliseconds(2200);

class CaseInsensitiveLookupTest : public ::testing::TestWithParam<bool> {
 protected:
  CaseInsensitiveLookupTest() {
    environment_.Set("BRAMBLEFISH_DRIVE_C", root_.path());
    root_.WriteFile("BOARD/MSG001.DAT", "m");
    if (Settled()) std::this_thread::sleep_for(kSettleTime);
  }

  static bool Settled() { return GetParam(); }

  // What another node does, in a process of its own.
  void ElsewhereDo(const std::function<void()>& change) {
    ASSERT_EQ(test::RunInChild([&] {
                change();
                return 0;
              }),
              0);
  }

  std::string Board(std::string_view name) const { return root_.PathOf(std::string("BOARD/") + std::string(name)); }

  // Opens C:\BOARD\name: the host file it opened, or "" with the error.
  std::string OpenedAs(std::string_view name, DosError& error) {
    const std::string dos = std::string("C:\\BOARD\\") + std::string(name);
    const DosResult<DosHandle> opened = files_.Open(dos, kAccessReadWrite);
    error = opened.status.error;
    if (!opened.ok()) return "";
    files_.Close(opened.value);
    const DosResult<std::string> host = files_.HostPath(dos);
    return host.ok() ? host.value : "?";
  }

  test::TempDir root_;
  FixedEnvironment environment_;
  PosixFileSystem files_{environment_};
};

TEST_P(CaseInsensitiveLookupTest, AnotherProcessCreatesRenamesAndDeletesBetweenTwoLookups) {
  DosError error = 0;
  EXPECT_EQ(OpenedAs("PLAIN.DIA", error), "");
  EXPECT_EQ(error, kDosFileNotFound);

  ElsewhereDo([&] { root_.WriteFile("BOARD/plain.dia", "d"); });
  EXPECT_EQ(OpenedAs("PLAIN.DIA", error), Board("plain.dia")) << "created";

  ElsewhereDo([&] { fs::rename(Board("plain.dia"), Board("other.dia")); });
  EXPECT_EQ(OpenedAs("PLAIN.DIA", error), "") << "renamed away";
  EXPECT_EQ(error, kDosFileNotFound);
  EXPECT_EQ(OpenedAs("OTHER.DIA", error), Board("other.dia")) << "renamed to";

  ElsewhereDo([&] { fs::rename(Board("other.dia"), Board("pLaIn.DiA")); });
  EXPECT_EQ(OpenedAs("PLAIN.DIA", error), Board("pLaIn.DiA")) << "renamed back in another case";

  ElsewhereDo([&] { root_.WriteFile("BOARD/PLAIN.DIA", "e"); });
  EXPECT_EQ(OpenedAs("PLAIN.DIA", error), Board("PLAIN.DIA")) << "the exact name wins once it is there";
  ElsewhereDo([&] { fs::remove(Board("PLAIN.DIA")); });
  EXPECT_EQ(OpenedAs("PLAIN.DIA", error), Board("pLaIn.DiA")) << "exact name deleted";

  ElsewhereDo([&] { fs::remove(Board("pLaIn.DiA")); });
  EXPECT_EQ(OpenedAs("PLAIN.DIA", error), "") << "deleted";
  EXPECT_EQ(error, kDosFileNotFound);
  EXPECT_EQ(OpenedAs("msg001.dat", error), Board("MSG001.DAT"));
}

TEST_P(CaseInsensitiveLookupTest, TheDirectoryReplacedIsReadAgain) {
  DosError error = 0;
  ElsewhereDo([&] { root_.WriteFile("BOARD/plain.dia", "d"); });
  EXPECT_EQ(OpenedAs("PLAIN.DIA", error), Board("plain.dia"));
  ElsewhereDo([&] {
    fs::rename(root_.PathOf("BOARD"), root_.PathOf("OLD"));
    fs::create_directory(root_.PathOf("BOARD"));
    root_.WriteFile("BOARD/Plain.Dia", "n");
  });
  EXPECT_EQ(OpenedAs("PLAIN.DIA", error), Board("Plain.Dia"));
  ElsewhereDo([&] { fs::remove_all(root_.PathOf("BOARD")); });
  EXPECT_EQ(OpenedAs("PLAIN.DIA", error), "");
  EXPECT_EQ(error, kDosPathNotFound);
}

// A name is taken as spelled wherever it exists so, also in a directory
// found in another spelling; only a name absent as spelled is matched
// ignoring case (the first match in byte order).
TEST_P(CaseInsensitiveLookupTest, TheNameAsSpelledWinsOverItsOtherSpellings) {
  ElsewhereDo([&] {
    root_.WriteFile("BOARD/x.DAT", "1");
    root_.WriteFile("BOARD/X.dat", "2");
  });
  const struct {
    const char* dos;
    const char* host;
  } cases[] = {
      {"C:\\BOARD\\x.DAT", "BOARD/x.DAT"},
      {"C:\\board\\x.DAT", "BOARD/x.DAT"},
      {"C:\\board\\X.dat", "BOARD/X.dat"},
      {"C:\\BOARD\\X.DAT", "BOARD/X.dat"},
      {"C:\\board\\x.dat", "BOARD/X.dat"},
  };
  for (const auto& c : cases) {
    const DosResult<DosHandle> opened = files_.Open(c.dos, kAccessRead);
    ASSERT_TRUE(opened.ok()) << c.dos;
    std::uint8_t byte = 0;
    ASSERT_EQ(files_.Read(opened.value, {&byte, 1}).value, 1) << c.dos;
    files_.Close(opened.value);
    EXPECT_EQ(byte, c.host == std::string_view("BOARD/x.DAT") ? '1' : '2') << c.dos;
    EXPECT_EQ(files_.HostPath(c.dos).value, root_.PathOf(c.host)) << c.dos;
  }
}

// A kept listing spares the scan: a lookup of a name that is not there
// costs fewer calls the second time, in a directory left alone.
TEST_P(CaseInsensitiveLookupTest, AKeptListingSparesTheScanOnlyInASettledDirectory) {
  DosError error = 0;
  const std::uint64_t start = files_.SystemCalls();
  OpenedAs("PLAIN.DIA", error);
  const std::uint64_t first = files_.SystemCalls() - start;
  OpenedAs("PLAIN.DIA", error);
  const std::uint64_t second = files_.SystemCalls() - start - first;
  if (Settled()) {
    EXPECT_LT(second, first);
  } else {
    EXPECT_EQ(second, first);
  }
}

INSTANTIATE_TEST_SUITE_P(Directories, CaseInsensitiveLookupTest, ::testing::Values(false, true),
                         [](const auto& suite) { return suite.param ? "Settled" : "JustChanged"; });

}  // namespace
}  // namespace bf::platform
