#include "boardkit/index_entries.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "isam/engine.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"

namespace bf::boardkit {

bool ReadIndexEntries(isam::Engine& engine, isam::DataSet* ds, int k, std::vector<IndexEntry>& entries,
                      KeyOrder order) {
  if (!isam::ResetCursor(engine, ds, k)) return false;
  // Only the entries this walk appends are judged.
  const std::size_t first = entries.size();
  for (;;) {
    IndexEntry entry;
    isam::KeyString key;
    if (!isam::NextKey(engine, ds, k, entry.recNo, key)) {
      if (engine.error.code != isam::code::kEndOfIndex) return false;
      isam::ResetEngineError(engine.error);
      return true;
    }
    entry.key = host::KeyString(key.Text());
    if (order == KeyOrder::kStrictlyIncreasing && entries.size() > first && entry.key <= entries.back().key) {
      engine.error.Fail(isam::code::kRebuildIndex);
      return false;
    }
    entries.push_back(std::move(entry));
  }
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
