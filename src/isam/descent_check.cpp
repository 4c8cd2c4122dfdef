#include "isam/descent_check.h"

#include "isam/engine.h"

namespace bf::isam {

namespace {

// base^n for n = 0..7, the most a tree of 8 levels needs.
constexpr std::int64_t Power(std::int64_t base, int n) {
  std::int64_t p = 1;
  for (int i = 0; i < n; ++i) p *= base;
  return p;
}

}  // namespace

bool CountFitsShape(std::int64_t entryCount, int rootCount, int height) {
  if (height < 1 || height > KeyCursor::kLevels) return false;
  // Each of the root's rootCount + 1 subtrees has height - 1 levels: at
  // least one item per page, so 2^(h-1) - 1 items, at most 63^(h-1) - 1.
  const std::int64_t subtrees = rootCount + 1;
  const std::int64_t least = rootCount + subtrees * (Power(2, height - 1) - 1);
  const std::int64_t most = rootCount + subtrees * (Power(kMaxItems + 1, height - 1) - 1);
  return entryCount >= least && entryCount <= most;
}

bool DescentDamaged(Engine& engine) {
  engine.error.Fail(code::kRebuildIndex);
  return false;
}

}  // namespace bf::isam
