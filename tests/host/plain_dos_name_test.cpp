/*
 * Pins down two name checks with tables of inputs and expected answers, printing the offending
 * name when a row fails.
 */
#include "host/plain_dos_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bf::host {
namespace {

TEST(PlainDosName, EightThreeNamesOnly) {
  // The embedded NUL needs the explicit length 3: built from a bare literal, the string would stop
  // at "A", which the table expects to pass.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"GAMES.ZIP", true},      {"A", true},           {"ABCDEFGH.ABC", true},
      {"README", true},         {"file-1.t_t", true},  {"", false},
      {"ABCDEFGHI.ZIP", false}, {"GAMES.ZIPX", false}, {".ZIP", false},
      {"GAMES.", false},        {".", false},          {"..", false},
      {"A.B.C", false},         {"..\\X", false},      {"C:X.ZIP", false},
      {"DIR\\X.ZIP", false},    {"DIR/X.ZIP", false},  {"*.ZIP", false},
      {"GAME?.ZIP", false},     {"A\tB", false},       {std::string("A\0B", 3), false},
      {"A\x7F", false},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(IsPlainDosName(name), plain) << name;
}

TEST(PlainDosName, PathComponentsInARequest) {
  // A name can fail the plain check yet hold no path part: "GAMES.ZIP PASS" expects false here,
  // while "A..B" expects true without any separator.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"GAMES.ZIP", false},  {"..", true},          {"..\\WC\\MAKEWILD.DAT", true}, {"A..B", true},
      {"/etc/passwd", true}, {"C:GAMES.ZIP", true}, {"DIR\\GAMES.ZIP", true},       {"GAMES.ZIP PASS", false},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(HasPathComponents(name), path) << name;
}

}  // namespace
}  // namespace bf::host
