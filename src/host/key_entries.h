// The entries of one record in the keys of a data set, as a change takes
// them out: what a failed change puts back.
#pragma once

#include <utility>
#include <vector>

#include "host/host_context.h"
#include "host/key_encoding.h"
#include "isam/key_compare.h"

namespace bf::isam {
struct DataSet;
}

namespace bf::host {

// (key number, key string) of each entry, in the order they were taken.
using KeyEntries = std::vector<std::pair<int, KeyString>>;

// Puts entries taken from record recNo back into their keys, one attempt
// each, after a failure that stays in the engine's error state.
void RestoreEntries(HostContext& host, isam::DataSet* ds, isam::RecordRef recNo, const KeyEntries& entries);

}  // namespace bf::host
