// BRAMBLEFISH_EMS_PAGES: a whole number of pages, or an error naming the
// variable.
#include <gtest/gtest.h>

#include "platform/expanded_memory_setting.h"
#include "platform/fixed_environment.h"

namespace bf::platform {
namespace {

TEST(ExpandedMemorySettingTest, AWholeNumberOfPagesOrAnErrorNamingTheVariable) {
  struct Case {
    // An unset variable and an empty one differ: nullopt means zero pages and no error, while ""
    // is refused.
    std::optional<std::string_view> value;
    std::optional<std::uint32_t> pages;  // nullopt: refused
  };
  // The number is decimal even with leading zeros, so "0064" is 64. The largest accepted count is
  // 65535; one more is refused, and so is a value too large for 32 bits, which must not wrap to a
  // small count. Signs, blanks, units and fractions are refused too.
  const Case cases[] = {
      {std::nullopt, 0},   {"0", 0},    {"12", 12},  {"0064", 64}, {"65535", 65535}, {"65536", {}},
      {"99999999999", {}}, {"", {}},    {"-1", {}},  {"+5", {}},   {"12 ", {}},      {" 12", {}},
      {"1e3", {}},         {"16K", {}}, {"3.5", {}},
  };
  for (const Case& c : cases) {
    const EmsPagesSetting s = ParseEmsPages(c.value);
    SCOPED_TRACE(c.value ? std::string(*c.value) : "unset");
    if (c.pages) {
      EXPECT_EQ(s.pages, *c.pages);
      EXPECT_FALSE(s.error.has_value());
    } else {
      ASSERT_TRUE(s.error.has_value());
      EXPECT_NE(s.error->find("BRAMBLEFISH_EMS_PAGES"), std::string::npos) << *s.error;
      // A refused value leaves no pages, so a caller that ignores the error gets no expanded
      // memory.
      EXPECT_EQ(s.pages, 0u);
    }
  }
}

TEST(ExpandedMemorySettingTest, ReadFromTheEnvironment) {
  FixedEnvironment environment{{"BRAMBLEFISH_EMS_PAGES", "40"}};
  EXPECT_EQ(ReadEmsPagesSetting(environment).pages, 40u);
  environment.Unset("BRAMBLEFISH_EMS_PAGES");
  EXPECT_EQ(ReadEmsPagesSetting(environment).pages, 0u);
  environment.Set("BRAMBLEFISH_EMS_PAGES", "many");
  EXPECT_TRUE(ReadEmsPagesSetting(environment).error.has_value());
}

TEST(ExpandedMemorySettingTest, TheValueShownIsCutAndPrintable) {
  // The temporary string lives until the end of this statement, long enough for the parser to read
  // the view. The input is 65 characters, long enough to be cut.
  const EmsPagesSetting s = ParseEmsPages(std::string_view("1\x1b[2J" + std::string(60, '9')));
  ASSERT_TRUE(s.error.has_value());
  EXPECT_EQ(s.error->find('\x1b'), std::string::npos);
  // The escape character is shown as "?", so printing the message cannot send a control sequence
  // to a terminal.
  EXPECT_NE(s.error->find("1?[2J"), std::string::npos) << *s.error;
  EXPECT_NE(s.error->find("...\""), std::string::npos) << *s.error;
}

}  // namespace
}  // namespace bf::platform
