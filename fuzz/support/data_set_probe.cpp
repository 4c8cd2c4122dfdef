/*
 * Puts an open data set through the integrity check, then through a bounded walk and four searches
 * on each key number. The check comes first and must leave the error state reset. The lookups'
 * failures are accepted, since damaged files may refuse them. One record buffer, sized from the
 * data set's record length, serves the walks of all keys.
 */
#include "support/data_set_probe.h"

#include <algorithm>
#include <vector>

#include "isam/engine_api.h"
#include "isam/integrity_check.h"
#include "support/fuzz_world.h"

namespace bf::fuzz {
namespace {

constexpr int kKeyNumbers = 10;
constexpr int kWalkLimit = 200;

void WalkKey(isam::Engine& engine, isam::DataSet& ds, int key, std::vector<std::uint8_t>& record) {
  isam::EntryCount(engine, &ds, key);
  if (!isam::ResetCursor(engine, &ds, key)) return;
  isam::RecordRef recNo = 0;
  isam::KeyString keyStr;
  // Damaged pages may link in a circle, so the count ends the walk if NextKey does not.
  for (int i = 0; i < kWalkLimit && isam::NextKey(engine, &ds, key, recNo, keyStr); ++i) {
    isam::GetRecord(engine, &ds, recNo, record, false);
  }
}

void SearchKey(isam::Engine& engine, isam::DataSet& ds, int key, ConstBytes probe) {
  const isam::KeyView view = probe.first(std::min<std::size_t>(probe.size(), isam::kMaxKeyLength));
  isam::RecordRef recNo = 0;
  isam::FindKey(engine, &ds, key, recNo, view);
  isam::KeyString keyStr = isam::KeyString::From(view);
  isam::SearchKey(engine, &ds, key, recNo, keyStr);
  // Rebuilt before each search, so nothing the one before did to keyStr changes what is looked
  // for.
  keyStr = isam::KeyString::From(view);
  isam::SearchKeyAfter(engine, &ds, key, recNo, keyStr);
  keyStr = isam::KeyString::From(view);
  isam::SearchKeyBefore(engine, &ds, key, recNo, keyStr);
}

}  // namespace

void ProbeDataSet(isam::Engine& engine, isam::DataSet& ds, ConstBytes probe) {
  const isam::IntegrityReport report = isam::CheckIntegrity(engine, ds);
  Require(engine.error.ok, "the integrity check leaves the error state reset");
  (void)report.Text();
  std::vector<std::uint8_t> record(static_cast<std::size_t>(isam::RecordLength(ds)));
  for (int key = 1; key <= kKeyNumbers; ++key) {
    WalkKey(engine, ds, key, record);
    SearchKey(engine, ds, key, probe);
  }
}

}  // namespace bf::fuzz
