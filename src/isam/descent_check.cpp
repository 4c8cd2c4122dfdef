#include "isam/descent_check.h"

#include "isam/data_set.h"
#include "isam/engine.h"

namespace bf::isam {

namespace {

bool Damaged(Engine& engine) {
  engine.error.Fail(code::kRebuildIndex);
  return false;
}

// base^n for n = 0..7, the most a tree of 8 levels needs.
constexpr std::int64_t Power(std::int64_t base, int n) {
  std::int64_t p = 1;
  for (int i = 0; i < n; ++i) p *= base;
  return p;
}

// A page of the tree's bottom level holds no children; every level above
// holds one more child per page than it holds items.
bool LevelFits(KeyDescriptor& d, const BTreePage& page, int level) {
  const int height = d.shape.HeightUnder(d.root);
  if (page.IsLeaf()) {
    if (height == 0) {
      d.shape.Set(d.root, level);
      return true;
    }
    return level == height;
  }
  return height == 0 || level < height;
}

}  // namespace

bool DescentBounds::Hold(const BTreePage& page, bool duplicates) const {
  const int count = page.Count();
  if (lower.present && CompareKeys(lower.key.View(), page.Key(1), lower.ref, page.Ref(1), duplicates) >= 0) {
    return false;
  }
  return !upper.present || CompareKeys(page.Key(count), upper.key.View(), page.Ref(count), upper.ref, duplicates) < 0;
}

bool CountFitsShape(std::int64_t entryCount, int rootCount, int height) {
  if (height < 1 || height > KeyCursor::kLevels) return false;
  // Each of the root's rootCount + 1 subtrees has height - 1 levels: at
  // least one item per page, so 2^(h-1) - 1 items, at most 63^(h-1) - 1.
  const std::int64_t subtrees = rootCount + 1;
  const std::int64_t least = rootCount + subtrees * (Power(2, height - 1) - 1);
  const std::int64_t most = rootCount + subtrees * (Power(kMaxItems + 1, height - 1) - 1);
  return entryCount >= least && entryCount <= most;
}

bool CheckDescentPage(Engine& engine, KeyDescriptor& d, const BTreePage& page, int level, Descent& descent) {
  if (level == 1) descent.rootCount = page.Count();
  if (!LevelFits(d, page, level) || !descent.bounds.Hold(page, d.duplicates)) return Damaged(engine);
  if (page.IsLeaf() && descent.rootCount >= 0 && !CountFitsShape(d.entryCount, descent.rootCount, level)) {
    return Damaged(engine);
  }
  return true;
}

bool CheckEmptyTreeCount(Engine& engine, const KeyDescriptor& d) {
  return d.entryCount == 0 || Damaged(engine);
}

}  // namespace bf::isam
