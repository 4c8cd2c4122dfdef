#include "support/test_seed.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <string_view>

namespace bf::test {
namespace {

constexpr const char* kSeedVariable = "BF_TEST_SEED";

// The seed the environment fixes; a value that is no number fails the test
// rather than silently running other cases than the ones asked for.
std::optional<std::uint32_t> SeedFromEnvironment() {
  const char* text = std::getenv(kSeedVariable);
  if (text == nullptr || *text == '\0') return std::nullopt;
  const std::string_view given(text);
  std::uint32_t seed = 0;
  const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), seed);
  if (error != std::errc() || end != given.data() + given.size()) {
    ADD_FAILURE() << kSeedVariable << "=" << given << " is not a seed (0 to 4294967295)";
    return std::nullopt;
  }
  return seed;
}

}  // namespace

std::uint32_t TestSeed(std::optional<std::uint32_t> ownSeed) {
  std::optional<std::uint32_t> chosen = SeedFromEnvironment();
  if (!chosen) chosen = ownSeed;
  if (!chosen) chosen = std::random_device{}();
  const std::uint32_t seed = *chosen;
  std::cout << "[ seed     ] " << seed << " (" << kSeedVariable << "=" << seed << " repeats it)" << std::endl;
  ::testing::Test::RecordProperty("seed", std::to_string(seed));
  return seed;
}

}  // namespace bf::test
