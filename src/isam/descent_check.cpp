#include "isam/descent_check.h"

#include <array>

#include "isam/engine.h"
#include "isam/page_cache.h"

namespace bf::isam {

namespace {

// base^(h-1) - 1 for h = 1..8: the items of a subtree of h - 1 levels with
// base - 1 items in every page.
constexpr std::array<std::int64_t, KeyCursor::kLevels + 1> SubtreeItems(std::int64_t base) {
  std::array<std::int64_t, KeyCursor::kLevels + 1> items{};
  std::int64_t power = 1;
  for (int h = 1; h <= KeyCursor::kLevels; ++h) {
    items[static_cast<std::size_t>(h)] = power - 1;
    power *= base;
  }
  return items;
}

constexpr auto kFewestBelow = SubtreeItems(2);            // one item in every page
constexpr auto kMostBelow = SubtreeItems(kMaxItems + 1);  // 62 items in every page

int CompareItems(ConstBytes a, ConstBytes b, bool duplicates) {
  return CompareKeys(ItemKey(a), ItemKey(b), ItemRef(a), ItemRef(b), duplicates);
}

}  // namespace

bool DescentBounds::Hold(const BTreePage& page, bool duplicates) const {
  if (lower.Present() && CompareItems(lower.Item(), page.Item(1), duplicates) >= 0) return false;
  return !upper.Present() || CompareItems(page.Item(page.Count()), upper.Item(), duplicates) < 0;
}

bool CountFitsShape(std::int64_t entryCount, int rootCount, int height) {
  if (height < 1 || height > KeyCursor::kLevels) return false;
  // The root's items and its rootCount + 1 subtrees of height - 1 levels.
  const std::int64_t subtrees = rootCount + 1;
  const auto h = static_cast<std::size_t>(height);
  return entryCount >= rootCount + subtrees * kFewestBelow[h] && entryCount <= rootCount + subtrees * kMostBelow[h];
}

bool DescentDamaged(Engine& engine) {
  engine.error.Fail(code::kRebuildIndex);
  return false;
}

}  // namespace bf::isam
