// DOS paths to host paths: drives, relative and native paths, the
// case-insensitive lookup, creation spelling, ".." at the root, and the
// current directory in DOS form.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/drive_map.h"
#include "platform/fixed_environment.h"
#include "support/current_directory_guard.h"
#include "support/temp_dir.h"

namespace bf::platform {
namespace {

// Drive C: is mapped to a fresh directory tree whose names mix upper and lower case. The members
// are built in declaration order, so environment_ exists before map_ takes it, and the variable is
// set only afterwards, in the constructor body. The map therefore has to read the variables when
// it is asked, which the tests that remap a drive midway rely on too.
class DriveMapTest : public ::testing::Test {
 protected:
  DriveMapTest() {
    environment_.Set("BRAMBLEFISH_DRIVE_C", root_.path());
    root_.WriteFile("WC/MSGS/MSG001.DAT", "m");
    root_.WriteFile("board/files/ReadMe.txt", "r");
    // Two names that differ only in case need a case-sensitive host file system; elsewhere the
    // second write would replace the first.
    root_.WriteFile("twins/AB", "upper");
    root_.WriteFile("twins/ab", "lower");
  }

  std::string Host(std::string_view relative) const { return root_.PathOf(relative); }

  test::TempDir root_;
  FixedEnvironment environment_;
  DriveMap map_{environment_};
};

struct PathCase {
  const char* dos;
  const char* hostBelowRoot;  // nullptr: the root itself
};

TEST_F(DriveMapTest, MapsDrivePathsComponentByComponent) {
  const PathCase cases[] = {
      {"C:\\WC\\MSGS\\MSG001.DAT", "WC/MSGS/MSG001.DAT"},          // exact
      {"c:/wc/msgs/msg001.dat", "WC/MSGS/MSG001.DAT"},             // any case, either separator
      {"C:\\BOARD\\FILES\\README.TXT", "board/files/ReadMe.txt"},  // spelled as on disk
      {"C:\\WC\\NEWFILE.DAT", "WC/NEWFILE.DAT"},                   // a new file keeps the program's spelling
      {"C:\\wc\\NewDir\\Sub\\X.DAT", "WC/NewDir/Sub/X.DAT"},       // and so does everything below a new directory
      {"C:\\TWINS\\ab", "twins/ab"},                               // an exact match wins
      {"C:\\TWINS\\Ab", "twins/AB"},                               // else the first in byte order
      {"C:\\WC\\.\\MSGS\\..\\MSGS\\\\MSG001.DAT", "WC/MSGS/MSG001.DAT"},
      {"C:\\..\\..\\WC", "WC"},  // ".." stops at the drive root
      {"C:\\WC\\..\\..\\..\\etc\\passwd", "etc/passwd"},
      {"C:\\NEW\\..\\WC\\MSGS", "WC/MSGS"},
      {"C:\\", nullptr},
      {"C:\\WC\\MSGS\\", "WC/MSGS"},
  };
  for (const PathCase& c : cases) {
    const DosResult<std::string> host = map_.ToHost(c.dos);
    ASSERT_TRUE(host.ok()) << c.dos;
    // A path that names the root itself must come back without a trailing slash, so it is compared
    // with the bare root path.
    EXPECT_EQ(host.value, c.hostBelowRoot ? Host(c.hostBelowRoot) : root_.path()) << c.dos;
  }
}

// How much of a path the lookup did not find, whichever way it got there: a
// directory that exists as spelled, one in another case, a file or a link
// where a directory would be.
TEST_F(DriveMapTest, TellsHowManyLastComponentsAreMissing) {
  // LINKED leads to a real directory, DANGLING to a name that does not exist. The dangling link
  // itself still counts as found, so only X.DAT below it is missing.
  std::filesystem::create_directory_symlink(Host("WC/MSGS"), Host("LINKED"));
  std::filesystem::create_symlink(Host("NOWHERE"), Host("DANGLING"));
  const struct {
    const char* dos;
    const char* hostBelowRoot;
    // Counted from the end of the path: for C:\WC\NewDir\Sub\X.DAT the lookup finds WC and misses
    // NewDir, Sub and X.DAT, which makes 3.
    std::size_t missing;
  } cases[] = {
      {"C:\\WC\\MSGS\\MSG001.DAT", "WC/MSGS/MSG001.DAT", 0},
      {"C:\\WC\\MSGS\\msg001.dat", "WC/MSGS/MSG001.DAT", 0},
      {"C:\\WC\\MSGS\\NEW.DAT", "WC/MSGS/NEW.DAT", 1},
      {"C:\\wc\\MSGS\\NEW.DAT", "WC/MSGS/NEW.DAT", 1},
      {"C:\\WC\\NewDir\\Sub\\X.DAT", "WC/NewDir/Sub/X.DAT", 3},
      {"C:\\WC\\MSGS\\MSG001.DAT\\X", "WC/MSGS/MSG001.DAT/X", 1},
      {"C:\\LINKED\\MSG001.DAT", "LINKED/MSG001.DAT", 0},
      {"C:\\LINKED\\NEW.DAT", "LINKED/NEW.DAT", 1},
      {"C:\\DANGLING\\X.DAT", "DANGLING/X.DAT", 1},
      {"C:\\BOARD\\FILES\\README.TXT", "board/files/ReadMe.txt", 0},
      {"C:\\BOARD\\files\\NEW.TXT", "board/files/NEW.TXT", 1},
  };
  for (const auto& c : cases) {
    // Preset to a count that no case expects, so a lookup that leaves the variable unwritten fails
    // even where 0 is right.
    std::size_t missing = 99;
    const DosResult<std::string> host = map_.ToHost(c.dos, missing);
    ASSERT_TRUE(host.ok()) << c.dos;
    EXPECT_EQ(host.value, Host(c.hostBelowRoot)) << c.dos;
    EXPECT_EQ(missing, c.missing) << c.dos;
  }
}

TEST_F(DriveMapTest, RefusesUnmappedDrivesAndUnusablePaths) {
  environment_.Set("BRAMBLEFISH_DRIVE_E", "");
  const struct {
    // A std::string, because one case holds a NUL: with the explicit length 7 it keeps the "X"
    // after the NUL, where a plain C string would end after C:\WC and name a directory that
    // exists.
    std::string dos;
    DosError expected;
  } cases[] = {
      {"D:\\WC\\X.DAT", kDosInvalidDrive},
      {"E:\\X", kDosInvalidDrive},  // an empty mapping is no mapping
      {"", kDosPathNotFound},
      {std::string("C:\\WC\0X", 7), kDosPathNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(map_.ToHost(c.dos).status.error, c.expected) << c.dos;
}

TEST_F(DriveMapTest, RootWithTrailingSlashMapsTheSame) {
  // The slash must not be doubled when components are joined to the root, nor be left over when
  // there are none.
  environment_.Set("BRAMBLEFISH_DRIVE_C", root_.path() + "/");
  EXPECT_EQ(map_.ToHost("C:\\WC").value, Host("WC"));
  EXPECT_EQ(map_.ToHost("C:\\").value, root_.path());
}

TEST_F(DriveMapTest, NativePathsStartAtTheHostRoot) {
  // The first component here is a real host directory, not one below drive C:, so a path starting
  // with "/" is looked up from the host's root. The next line shows that this lookup ignores case
  // as well.
  EXPECT_EQ(map_.ToHost(Host("WC/MSGS/MSG001.DAT")).value, Host("WC/MSGS/MSG001.DAT"));
  EXPECT_EQ(map_.ToHost(Host("wc/msgs/msg001.dat")).value, Host("WC/MSGS/MSG001.DAT"));
  // HOMEPATH=/srv/bbs/WC with the host's "\" appended.
  EXPECT_EQ(map_.ToHost(Host("WC") + "\\MSGS\\MSG001.DAT").value, Host("WC/MSGS/MSG001.DAT"));
  // Both ".." components stay at the host's root, as they do at a drive's root, and the missing
  // name keeps its spelling.
  EXPECT_EQ(map_.ToHost("/../../bf-no-such-dir/X").value, "/bf-no-such-dir/X");
}

TEST_F(DriveMapTest, RelativePathsStartAtTheCurrentDirectoryAndStayOnItsDrive) {
  // The current directory belongs to the whole process, so the guard is taken before the test
  // changes it; otherwise the change could reach later tests.
  test::CurrentDirectoryGuard guard;
  std::filesystem::current_path(Host("WC"));
  // All cases start in C:\WC. In the fourth, the first ".." reaches the root of C: and the other
  // three have no effect, so BOARD is found there and not somewhere above the temporary directory.
  const PathCase cases[] = {
      {"MSGS\\MSG001.DAT", "WC/MSGS/MSG001.DAT"},
      {"msgs/msg001.dat", "WC/MSGS/MSG001.DAT"},
      {"..\\BOARD", "board"},
      {"..\\..\\..\\..\\BOARD", "board"},  // never above C:'s root
      {"\\BOARD", "board"},                // the current drive's root
      {"C:MSGS", "WC/MSGS"},               // C: is the current drive
      {"TEMPLATE.MSG", "WC/TEMPLATE.MSG"},
  };
  for (const PathCase& c : cases) {
    const DosResult<std::string> host = map_.ToHost(c.dos);
    ASSERT_TRUE(host.ok()) << c.dos;
    EXPECT_EQ(host.value, Host(c.hostBelowRoot)) << c.dos;
  }
}

TEST_F(DriveMapTest, DriveRelativePathOfAnotherDriveStartsAtItsRoot) {
  test::TempDir other;
  environment_.Set("BRAMBLEFISH_DRIVE_D", other.path());
  test::CurrentDirectoryGuard guard;
  std::filesystem::current_path(Host("WC"));
  // The current directory is on C:, so it has no bearing on D: and the name is joined to D:'s
  // root.
  EXPECT_EQ(map_.ToHost("D:X.DAT").value, other.PathOf("X.DAT"));
}

TEST_F(DriveMapTest, RelativePathsOutsideEveryDriveAreHostPaths) {
  test::TempDir outside;
  outside.WriteFile("Sub/File.Txt", "x");
  test::CurrentDirectoryGuard guard;
  std::filesystem::current_path(outside.path());
  // No drive holds the current directory, so the path is joined to the host directory itself.
  // Separators and case are still treated the DOS way.
  EXPECT_EQ(map_.ToHost("SUB\\FILE.TXT").value, outside.PathOf("Sub/File.Txt"));
  // With no current drive, a leading backslash means the host's root.
  EXPECT_EQ(map_.ToHost("\\bf-no-such-dir").value, "/bf-no-such-dir");
}

TEST_F(DriveMapTest, CurrentDirectoryInDosFormUnderTheLongestMapping) {
  test::CurrentDirectoryGuard guard;
  std::filesystem::current_path(Host("WC/MSGS"));
  EXPECT_EQ(map_.CurrentDirectory(), "C:\\WC\\MSGS");
  std::filesystem::current_path(root_.path());
  EXPECT_EQ(map_.CurrentDirectory(), "C:\\");

  // Now C: and M: both contain WC/MSGS. M:'s root is the longer one, so the answer is M:\MSGS and
  // not C:\WC\MSGS.
  environment_.Set("BRAMBLEFISH_DRIVE_M", Host("WC"));
  std::filesystem::current_path(Host("WC/MSGS"));
  EXPECT_EQ(map_.CurrentDirectory(), "M:\\MSGS");

  test::TempDir outside;
  std::filesystem::current_path(outside.path());
  // Outside every mapping there is no DOS form to give, so the host path comes back unchanged.
  EXPECT_EQ(map_.CurrentDirectory(), outside.path());
}

TEST_F(DriveMapTest, MappingThroughASymbolicLinkStillRecognisesTheCurrentDirectory) {
  test::TempDir links;
  std::filesystem::create_directory_symlink(root_.path(), links.PathOf("bbs"));
  environment_.Set("BRAMBLEFISH_DRIVE_C", links.PathOf("bbs"));
  test::CurrentDirectoryGuard guard;
  // The system reports the current directory with links resolved, while the variable names the
  // link. The map has to resolve its root before comparing the two, or C: would not be recognised.
  std::filesystem::current_path(Host("WC"));
  EXPECT_EQ(map_.CurrentDirectory(), "C:\\WC");
  // Resolving serves the comparison only: the host path is still built on the root as the variable
  // spells it.
  EXPECT_EQ(map_.ToHost("MSGS").value, links.PathOf("bbs/WC/MSGS"));
}

// A root is resolved once, but only for the value it was resolved for: a
// drive mapped elsewhere later is known by its new root, never the old.
TEST_F(DriveMapTest, ADriveMappedElsewhereIsResolvedAtItsNewRoot) {
  test::TempDir links;
  test::TempDir other;
  other.WriteFile("Elsewhere/File.Txt", "e");
  std::filesystem::create_directory_symlink(root_.path(), links.PathOf("bbs"));
  std::filesystem::create_directory_symlink(other.path(), links.PathOf("other"));
  test::CurrentDirectoryGuard guard;
  environment_.Set("BRAMBLEFISH_DRIVE_C", links.PathOf("bbs"));
  std::filesystem::current_path(Host("WC"));
  EXPECT_EQ(map_.CurrentDirectory(), "C:\\WC");

  environment_.Set("BRAMBLEFISH_DRIVE_C", links.PathOf("other"));
  // The directory has not changed, only the mapping. A resolved root remembered for the drive
  // letter alone would still answer C:\WC here.
  EXPECT_EQ(map_.CurrentDirectory(), Host("WC")) << "the old root no longer maps";
  std::filesystem::current_path(other.PathOf("Elsewhere"));
  EXPECT_EQ(map_.CurrentDirectory(), "C:\\Elsewhere");
  EXPECT_EQ(map_.ToHost("FILE.TXT").value, links.PathOf("other/Elsewhere/File.Txt"));

  environment_.Set("BRAMBLEFISH_DRIVE_C", links.PathOf("bbs"));
  // The same check in the other direction: the current directory lies in the second tree while C:
  // is back on the first.
  EXPECT_EQ(map_.CurrentDirectory(), other.PathOf("Elsewhere"));
  std::filesystem::current_path(Host("WC/MSGS"));
  EXPECT_EQ(map_.CurrentDirectory(), "C:\\WC\\MSGS") << "and the first root maps again";
}

TEST_F(DriveMapTest, ADriveRootThatAppearsLaterIsKnownOnceItIsThere) {
  test::TempDir links;
  test::CurrentDirectoryGuard guard;
  // The variable already names the link, which is created only further down. The first question
  // therefore finds no root to resolve, and that failure must not be remembered: the variable's
  // value stays the same, so nothing else would prompt a second try.
  environment_.Set("BRAMBLEFISH_DRIVE_C", links.PathOf("later"));
  std::filesystem::current_path(Host("WC"));
  EXPECT_EQ(map_.CurrentDirectory(), Host("WC")) << "no drive holds it yet";
  std::filesystem::create_directory_symlink(root_.path(), links.PathOf("later"));
  EXPECT_EQ(map_.CurrentDirectory(), "C:\\WC");
}

TEST(DriveMapVariableTest, NamesTheDriveInUpperCase) {
  EXPECT_EQ(DriveMap::VariableFor('c'), "BRAMBLEFISH_DRIVE_C");
  EXPECT_EQ(DriveMap::VariableFor('Z'), "BRAMBLEFISH_DRIVE_Z");
}

}  // namespace
}  // namespace bf::platform
