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

// How long the directory is left alone before the lookups: not at all; a
// moment, longer than stamps in nanoseconds must lie back before a listing
// is kept; longer than stamps in whole seconds must.
enum class Age : std::uint8_t { kJustChanged, kMoment, kLong };
constexpr auto kMoment = std::chrono::milliseconds(120);
constexpr auto kLong = std::chrono::milliseconds(2200);
// Well below what stamps in nanoseconds must lie back.
constexpr auto kStillYoung = std::chrono::milliseconds(30);

class CaseInsensitiveLookupTest : public ::testing::TestWithParam<Age> {
 protected:
  CaseInsensitiveLookupTest() {
    environment_.Set("BRAMBLEFISH_DRIVE_C", root_.path());
    root_.WriteFile("BOARD/MSG001.DAT", "m");
    if (GetParam() == Age::kMoment) std::this_thread::sleep_for(kMoment);
    if (GetParam() == Age::kLong) std::this_thread::sleep_for(kLong);
  }

  // Whether the directory's file system keeps its stamps in nanoseconds
  // (a part of a second shows it).
  bool FineStamps() const {
    const auto stamp = fs::last_write_time(root_.PathOf("BOARD")).time_since_epoch();
    return stamp % std::chrono::seconds(1) != decltype(stamp)::zero();
  }

  // Whether a listing read now may be kept.
  bool Settled() const {
    switch (GetParam()) {
      case Age::kJustChanged: return false;
      case Age::kMoment: return FineStamps();
      case Age::kLong: return true;
    }
    return false;
  }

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
      {"C:\\BOARD\\x.DAT", "BOARD/x.DAT"}, {"C:\\board\\x.DAT", "BOARD/x.DAT"}, {"C:\\board\\X.dat", "BOARD/X.dat"},
      {"C:\\BOARD\\X.DAT", "BOARD/X.dat"}, {"C:\\board\\x.dat", "BOARD/X.dat"},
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
// costs fewer calls the second time, in a directory left alone. The kind
// of file system the directory is on is asked at the first scan only.
TEST_P(CaseInsensitiveLookupTest, AKeptListingSparesTheScanOnlyInASettledDirectory) {
  DosError error = 0;
  const auto callsOfALookup = [&] {
    const std::uint64_t start = files_.SystemCalls();
    OpenedAs("PLAIN.DIA", error);
    return files_.SystemCalls() - start;
  };
  // A just changed directory must still be young at its last lookup: on a
  // machine too busy for that, the directory is changed and tried again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (GetParam() == Age::kJustChanged) {
      ElsewhereDo([&] { root_.WriteFile("BOARD/NEW" + std::to_string(attempt) + ".DAT", "m"); });
    }
    const auto started = std::chrono::steady_clock::now();
    const std::uint64_t first = callsOfALookup();
    const std::uint64_t second = callsOfALookup();
    const std::uint64_t third = callsOfALookup();
    if (GetParam() == Age::kJustChanged && std::chrono::steady_clock::now() - started > kStillYoung) continue;
    EXPECT_EQ(third, second);
    if (Settled()) {
      EXPECT_LT(second + 1, first);
    } else {
      EXPECT_EQ(second + 1, first) << "scanned again, but the file system's kind is known";
    }
    return;
  }
  GTEST_SKIP() << "the machine was too busy to look up a name three times in " << kStillYoung.count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(Directories, CaseInsensitiveLookupTest,
                         ::testing::Values(Age::kJustChanged, Age::kMoment, Age::kLong), [](const auto& suite) {
                           switch (suite.param) {
                             case Age::kJustChanged: return "JustChanged";
                             case Age::kMoment: return "LeftAloneAMoment";
                             case Age::kLong: return "Settled";
                           }
                           return "";
                         });

}  // namespace
}  // namespace bf::platform
