/*
 * Checks the handling of data set names as plain text, with no file touched. SplitAtSemicolon
 * strips blanks and parts the data name from the index name, HasExtension looks for a dot after
 * the last directory separator, and ForceExtension replaces or appends the extension on the same
 * rule. Both DOS and native separators count.
 */
#include "isam/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace bf::isam {
namespace {

// Only the space character goes; a tab stays in the name.
TEST(FileNamesTest, RemoveBlanks) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c :
       {Case{"USER S", "USERS"}, Case{"  A B  C ", "ABC"}, Case{"", ""}, Case{"   ", ""}, Case{"A\tB", "A\tB"}}) {
    std::string s = c.in;
    RemoveBlanks(s);
    EXPECT_EQ(s, c.out) << "from \"" << c.in << "\"";
  }
}

TEST(FileNamesTest, SplitAtSemicolon) {
  struct Case {
    std::string in;
    std::string first;
    std::string rest;
  };
  // Without a semicolon both halves are the whole name, so data and index share it. That differs
  // from "A;", where the index name is given but empty.
  const Case cases[] = {
      {"A B;C", "AB", "C"},
      {"ABC", "ABC", "ABC"},
      {"MSG001;IDX\\MSG001", "MSG001", "IDX\\MSG001"},
      {"A;B;C", "A", "B"},  // anything from a second ";" on is ignored
      {";B", "", "B"},
      {"A;", "A", ""},
      {"", "", ""},
      {"C:\\W C\\US ERS", "C:\\WC\\USERS", "C:\\WC\\USERS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const auto split = SplitAtSemicolon(c.in);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->first, c.first);
    EXPECT_EQ(split->rest, c.rest);
  }
}

TEST(FileNamesTest, ANameLongerThan192IsRefusedNotCut) {
  EXPECT_TRUE(SplitAtSemicolon(std::string(192, 'A')).has_value());
  EXPECT_EQ(SplitAtSemicolon(std::string(192, 'A'))->first.size(), 192u);
  EXPECT_FALSE(SplitAtSemicolon(std::string(193, 'A')).has_value());
  // The limit holds the name as given, blanks included.
  EXPECT_FALSE(SplitAtSemicolon(std::string(100, 'A') + std::string(100, ' ')).has_value());
}

TEST(FileNamesTest, HasExtension) {
  struct Case {
    std::string name;
    bool has;
    std::size_t dotPos;
  };
  // dotPos counts from 1 and is 0 when there is no dot. A dot in a directory is still reported,
  // yet it is no extension: "C:\\DATA.DIR\\USERS" gives false with position 8.
  const Case cases[] = {
      {"USERS", false, 0},
      {"USERS.DAT", true, 6},
      {"USERS.", true, 6},
      {"C:\\DATA.DIR\\USERS", false, 8},
      {"C:\\DATA.DIR\\USERS.OLD", true, 18},
      {"/srv/bbs.old/WC/USERS", false, 9},  // a native directory with a dot
      {"A.B.C", true, 4},
      {"", false, 0},
      {std::string(300, 'X') + ".DAT", true, 301},  // the whole name is examined
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 99 is no expected position, so a call that leaves dotPos unset fails even where 0 is wanted.
    std::size_t dotPos = 99;
    EXPECT_EQ(HasExtension(c.name, dotPos), c.has);
    EXPECT_EQ(dotPos, c.dotPos);
    EXPECT_EQ(HasExtension(c.name), c.has);
  }
}

TEST(FileNamesTest, ForceExtension) {
  struct Case {
    std::string name;
    std::string ext;
    std::string result;
  };
  // Only the part after the last dot is replaced, so "A.B.C" becomes "A.B.DAT", and a dot in a
  // directory name is left alone.
  const Case cases[] = {
      {"C:\\DATA.DIR\\USERS", "IX", "C:\\DATA.DIR\\USERS.IX"},
      {"USERS.OLD", "IX", "USERS.IX"},
      {"USERS.", "IX", "USERS.IX"},
      {"USERS", "DAT", "USERS.DAT"},
      {"C:\\WC.30\\USERS", "DAT", "C:\\WC.30\\USERS.DAT"},
      {"/srv/bbs.old/WC/USERS", "DIA", "/srv/bbs.old/WC/USERS.DIA"},
      {"A.B.C", "DAT", "A.B.DAT"},
  };
  for (const Case& c : cases) EXPECT_EQ(ForceExtension(c.name, c.ext), c.result) << c.name;
}

TEST(FileNamesTest, LongNamesKeepTheirThreeFilesApart) {
  // Cut to 64 characters, these three names would be one file.
  const std::string base = "C:\\" + std::string(61, 'M');
  // The base is 3 + 61 = 64 characters long, so each extension begins only at the 65th.
  const std::string data = ForceExtension(base, "DAT");
  const std::string index = ForceExtension(base, "IX");
  const std::string dia = ForceExtension(base, "DIA");
  EXPECT_EQ(data, base + ".DAT");
  EXPECT_EQ(index, base + ".IX");
  EXPECT_EQ(dia, base + ".DIA");
  EXPECT_NE(data, dia);
}

}  // namespace
}  // namespace bf::isam
