#include "isam/key_compare.h"

#include <cstring>

namespace bf::isam {

int CompareKeys(KeyView a, KeyView b, RecordRef refA, RecordRef refB, bool duplicates) {
  const std::size_t common = std::min(a.size(), b.size());
  if (common > 0) {
    // memcmp compares as unsigned char, which is the key order.
    const int c = std::memcmp(a.data(), b.data(), common);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (!duplicates || refA == refB) return 0;
  return refA < refB ? -1 : 1;
}

}  // namespace bf::isam
