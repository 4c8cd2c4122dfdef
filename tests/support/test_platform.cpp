/*
 * Gives the console ownership of its key source and keeps a plain pointer, through which a test
 * sets keys.
 */
#include "support/test_platform.h"

namespace bf::test {

std::unique_ptr<platform::SettableKeySource> TestPlatform::NewKeys(platform::SettableKeySource*& out) {
  auto keys = std::make_unique<platform::SettableKeySource>();
  out = keys.get();
  return keys;
}

TestPlatform::TestPlatform() : console(nullptr, NewKeys(keys_)), keys(*keys_) { clock.WatchBreakFlag(breakFlag); }

}  // namespace bf::test
