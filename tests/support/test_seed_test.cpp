/*
 * Checks where TestSeed takes its seed from by changing BF_TEST_SEED around each call. A scoped
 * object sets or clears the variable for one case and restores it afterwards, so the cases do not
 * affect each other.
 */
#include "support/test_seed.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace bf::test {
namespace {

// BF_TEST_SEED as a case wants it, and back as it was (scripts/test sets it).
class SeedVariable {
 public:
  explicit SeedVariable(const char* value) {
    // The text is copied before the variable changes, since setenv and unsetenv may invalidate the
    // pointer getenv returned.
    if (const char* was = std::getenv(kName)) saved_ = was;
    if (value == nullptr) {
      ::unsetenv(kName);
    } else {
      ::setenv(kName, value, 1);
    }
  }
  ~SeedVariable() {
    if (saved_) {
      ::setenv(kName, saved_->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }
  SeedVariable(const SeedVariable&) = delete;
  SeedVariable& operator=(const SeedVariable&) = delete;

 private:
  static constexpr const char* kName = "BF_TEST_SEED";
  std::optional<std::string> saved_;
};

TEST(TestSeed, TheVariableOverridesATestsOwnSeedAndEmptyMeansUnset) {
  struct Case {
    const char* variable;
    std::optional<std::uint32_t> ownSeed;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"42", 7u, 42}, {"0", std::nullopt, 0}, {"4294967295", 7u, 4294967295u}, {"", 7u, 7}, {nullptr, 7u, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable == nullptr ? "unset" : c.variable);
    const SeedVariable variable(c.variable);
    EXPECT_EQ(TestSeed(c.ownSeed), c.expected);
  }
}

// A typo must not quietly run other cases than the ones asked for.
TEST(TestSeed, AValueThatIsNoSeedFailsTheTestAndTheOwnSeedRuns) {
  // The number must be the whole text: "12abc" and "0x10" parse as 12 and 0 but leave characters
  // over. An unsigned parse takes no minus sign or leading space, and 4294967296 is one above the
  // range.
  for (const char* text : {"12abc", "-1", "4294967296", " 5", "0x10"}) {
    SCOPED_TRACE(text);
    const SeedVariable variable(text);
    std::uint32_t seed = 0;
    EXPECT_NONFATAL_FAILURE(seed = TestSeed(7u), "is not a seed");
    EXPECT_EQ(seed, 7u);
  }
}

}  // namespace
}  // namespace bf::test
