// Closing data sets: one (CloseDataSet), or every one of an engine
// (CloseAllDataSets, used by EngineDone and the exit hook).
//
// An orderly close of a data set opened without journal mode and not
// read-only writes back its changed pages and headers and then the DataFile
// header, which clears the update-in-progress byte. An error there stops the
// close: the data set stays open, so nothing that is not on disk is lost and
// the close can be repeated. A discarding close writes nothing: the pages in
// the cache are dropped and the files keep what they hold on disk (the
// update-in-progress byte stays set if a change had begun, a journal stays
// for the next open to replay).
#pragma once

#include <cstdint>

namespace bf::isam {

struct Engine;
struct DataSet;

enum class CloseMode : std::uint8_t {
  kOrderly,  // write back, then close
  kAtExit,   // orderly, but discarding for a data set that is in the middle
             // of a change (the running operation's) or whose page write failed
  kDiscard,  // close without writing anything
};

// Closes ds and sets handle to nil (also when an error is reported, once
// the data set is released). REQUIRES: the error state was reset.
// Codes: 10080 ds is not open (nothing else happens); the write codes of an
// orderly close (the data set then stays open, handle unchanged); 10322,
// 10323 releasing the node's locks failed (stays open); 10160 releasing the
// node slot or closing a file failed (the data set is released anyway).
bool CloseDataSet(Engine& engine, DataSet*& handle, CloseMode mode = CloseMode::kOrderly);

// Closes every open data set, first opened first, each whatever happened to
// the ones before. Reports the first failure (or success); the data sets
// that failed to close stay open.
bool CloseAllDataSets(Engine& engine, CloseMode mode);

// The end of closing, shared with a failed open: drops the data set's pages
// without writing them, closes its IndexFile and DataFile, takes it off the
// open list, clears its tag and frees it with its descriptors. False when a
// close failed (the data set is freed anyway); the error state then tells
// the failed close.
bool FreeDataSet(Engine& engine, DataSet& ds);

}  // namespace bf::isam
