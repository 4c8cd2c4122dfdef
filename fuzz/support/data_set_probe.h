// What the data set targets do with a data set that opened: the integrity
// check, then lookups through every key, each bounded, whatever the files
// hold.
#pragma once

#include "isam/engine.h"
#include "platform/bytes.h"

namespace bf::fuzz {

// Runs the integrity check and, on every key number 1..10 (those beyond the
// data set's keys must fail cleanly), a walk of at most 200 entries, reading
// the record of each, and the four searches for probe (cut to 30 bytes).
void ProbeDataSet(isam::Engine& engine, isam::DataSet& ds, ConstBytes probe);

}  // namespace bf::fuzz
