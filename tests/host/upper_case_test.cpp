#include "host/upper_case.h"

#include <gtest/gtest.h>

#include <string>

namespace bf::host {
namespace {

TEST(UpperCase, FoldsOnlyAsciiLetters) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"filereq", "FILEREQ"},
      {"John Smith", "JOHN SMITH"},
      {"az AZ @[`{", "AZ AZ @[`{"},          // the neighbours of a..z stay
      {"m\x81ller \x84", "M\x81LLER \x84"},  // CP437 letters stay as they are
      {std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(UpperCase(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace bf::host
