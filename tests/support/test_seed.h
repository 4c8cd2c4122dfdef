// The seed of a randomized test, so that a failing run can be replayed.
// BF_TEST_SEED=<n> fixes it (scripts/test sets one, so CI runs the same cases
// every time); unset or empty, a test with a seed of its own takes that one
// and any other draws a fresh one. Either way the seed is printed and recorded
// with the test's result.
#pragma once

#include <cstdint>
#include <optional>

namespace bf::test {

// The seed for the running test: BF_TEST_SEED, else `ownSeed`, else a fresh one.
std::uint32_t TestSeed(std::optional<std::uint32_t> ownSeed = std::nullopt);

}  // namespace bf::test
