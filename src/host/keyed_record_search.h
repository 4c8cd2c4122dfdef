// Finding a record of a host database by its key and the name it stores.
//
// The host's name keys are packed (key_encoding.h), so different names can
// share a key string: a user name with a blank where another has an accented
// letter, two file names that agree in their first ten characters. The
// record found under a key is therefore always checked against the name it
// stores, and when it is not the one wanted, the entries that follow with
// the same key string are tried in order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "host/host_context.h"
#include "host/key_encoding.h"
#include "isam/key_compare.h"
#include "platform/bytes.h"

namespace bf::isam {
struct DataSet;
}

namespace bf::host {

// Where the search starts: the first entry at or after the key (SearchKey),
// or the first entry equal to it (FindKey).
enum class KeyStart : std::uint8_t { kAtOrAfter, kEqual };

enum class KeyedSearchOutcome : std::uint8_t {
  kFound,       // the record is in the buffer
  kNotFound,    // no entry to try, or none whose record is wanted; also when
                // a search or step failed (the engine's error state tells)
  kReadFailed,  // a record could not be read (GetRecord failed)
};

struct KeyedSearchResult {
  KeyedSearchOutcome outcome = KeyedSearchOutcome::kNotFound;
  isam::RecordRef ref = 0;  // the record's number when found
};

// Searches key `key` of the open data set ds for searchKey and reads the
// record of each entry tried into record (at least the DataSet's record
// length), until isWanted(record) accepts one. The entries tried: the first
// one the start finds, then each following entry while its key string
// equals searchKey. Every engine call runs under the lock-retry policy.
// record holds the last record read (also when it was not wanted).
KeyedSearchResult FindRecordUnderKey(HostContext& host, isam::DataSet* ds, int key, KeyStart start,
                                     const KeyString& searchKey, Bytes record,
                                     const std::function<bool(ConstBytes)>& isWanted);

// Why a search did not find its record, for telling a record that is not
// there from a database that cannot be read: ok when it was found, or when
// the key or record is simply missing (the engine's not-found class); the
// engine's failure when a search, step or read failed otherwise.
isam::EngineError SearchFailure(const HostContext& host, const KeyedSearchResult& result);

}  // namespace bf::host
