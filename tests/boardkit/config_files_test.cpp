/*
 * Checks the text of the two configuration files as plain strings first, then as files written
 * through DOS paths onto a temporary drive.
 */
#include "boardkit/config_files.h"

#include <gtest/gtest.h>

#include "support/temp_drive.h"

namespace bf::boardkit {
namespace {

TEST(TomCatConfigText, CommentsThenSettingsInCrLfLines) {
  EXPECT_EQ(TomCatConfigText({}), ";QWK door configuration\r\nID=BRAMBLE\r\n");
  // A repeated key is written again in its place, and an empty value still gets its line.
  EXPECT_EQ(TomCatConfigText({{}, {{"ID", "A"}, {"NAME", "B B"}, {"ID", ""}}}), "ID=A\r\nNAME=B B\r\nID=\r\n");
  EXPECT_EQ(TomCatConfigText({{}, {}}), "");
}

TEST(CrossReferenceText, TargetCommaWordPerLine) {
  EXPECT_EQ(CrossReferenceText({{{"NEWFILES.ZIP", "NEWFILES"}, {"a.txt", "alias"}}}),
            "NEWFILES.ZIP,NEWFILES\r\na.txt,alias\r\n");
  EXPECT_EQ(CrossReferenceText({}), "");
}

TEST(ConfigFiles, WrittenWhereTheyAreNamedAndReplacedWhole) {
  test::TempDrive drive;
  drive.dir.MakeDirectories("WC");
  // The old file is longer than the new text, so any bytes left over from it would show in the
  // comparison.
  drive.dir.WriteFile("WC/TOMCAT.CFG", std::string(500, 'x'));
  ASSERT_TRUE(WriteTomCatConfigFile(drive.files, "C:\\WC\\TOMCAT.CFG", {{"door"}, {{"ID", "X"}}}).ok());
  EXPECT_EQ(drive.dir.ReadFile("WC/TOMCAT.CFG"), ";door\r\nID=X\r\n");
  ASSERT_TRUE(WriteCrossReferenceFile(drive.files, "C:\\WC\\BRAMBIX.XRF", {{{"F.ZIP", "F"}}}).ok());
  EXPECT_EQ(drive.dir.ReadFile("WC/BRAMBIX.XRF"), "F.ZIP,F\r\n");
  EXPECT_FALSE(WriteCrossReferenceFile(drive.files, "C:\\NOWHERE\\BRAMBIX.XRF", {}).ok());
}

}  // namespace
}  // namespace bf::boardkit
