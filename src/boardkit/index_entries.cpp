#include "boardkit/index_entries.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"

namespace bf::boardkit {

bool ReadIndexEntries(isam::Engine& engine, isam::DataSet* ds, int k, std::vector<IndexEntry>& entries,
                      KeyOrder order) {
  if (!isam::ResetCursor(engine, ds, k)) return false;
  // Only the entries this walk appends are judged.
  const std::size_t first = entries.size();
  // NextKey is given back what it returned last: a cursor that another
  // node's change notice invalidated between two calls is re-found from
  // them (on a shared data set opened read-only, every call finds one).
  isam::RecordRef recNo = 0;
  isam::KeyString key;
  for (;;) {
    IndexEntry entry;
    if (!isam::NextKey(engine, ds, k, recNo, key)) {
      if (engine.error.code != isam::code::kEndOfIndex) return false;
      isam::ResetEngineError(engine.error);
      return true;
    }
    entry.recNo = recNo;
    entry.key = host::KeyString(key.Text());
    const bool inOrder = entries.size() == first ||
                         (order == KeyOrder::kKeysIncreasing ? entry.key > entries.back().key : entry > entries.back());
    if (!inOrder) {
      engine.error.Fail(isam::code::kRebuildIndex);
      return false;
    }
    entries.push_back(std::move(entry));
  }
}

IndexDifference CompareIndexEntries(std::vector<IndexEntry> held, std::vector<IndexEntry> wanted,
                                    const std::set<isam::RecordRef>& unjudged) {
  std::erase_if(held, [&](const IndexEntry& e) { return unjudged.contains(e.recNo); });
  std::ranges::sort(held);
  std::ranges::sort(wanted);
  IndexDifference difference;
  std::ranges::set_difference(wanted, held, std::back_inserter(difference.missing));
  std::ranges::set_difference(held, wanted, std::back_inserter(difference.extra));
  return difference;
}

std::string KeyHex(std::string_view key) {
  if (key.empty()) return "(empty)";
  std::string text;
  for (const char c : key) {
    std::array<char, 3> digits{};
    std::snprintf(digits.data(), digits.size(), "%02X", static_cast<unsigned>(static_cast<std::uint8_t>(c)));
    text += digits.data();
  }
  return text;
}

}  // namespace bf::boardkit
