/*
 * Walks the index entries that share one key string, reading each record into the caller's buffer
 * until the predicate accepts one. The found string carries the position from one step to the
 * next, together with the record number. SearchFailure reads the engine's current error state, so
 * it has to be called before another engine call changes that.
 */
#include "host/keyed_record_search.h"

#include "host/lock_retry.h"
#include "isam/engine_api.h"
#include "isam/engine_error.h"

namespace bf::host {
namespace {

// The first entry to try: its record number, and its key string in found.
std::optional<isam::RecordRef> FirstEntry(HostContext& host, isam::DataSet* ds, int key, KeyStart start,
                                          const isam::KeyString& wanted, isam::KeyString& found) {
  isam::RecordRef ref = 0;
  found = wanted;
  const bool ok = RunUnderLockRetry(host, [&] {
    if (start == KeyStart::kEqual) {
      isam::FindKey(host.engine, ds, key, ref, wanted.View());
    } else {
      // The search overwrites found, so each retry has to start from the wanted string again.
      found = wanted;
      isam::SearchKey(host.engine, ds, key, ref, found);
    }
  });
  if (!ok) return std::nullopt;
  return ref;
}

// The entry after (found, ref) when it carries the same key string.
std::optional<isam::RecordRef> NextEqualEntry(HostContext& host, isam::DataSet* ds, int key,
                                              const isam::KeyString& wanted, isam::RecordRef current,
                                              isam::KeyString& found) {
  // A search may land on a different key string; that entry's record is still tried once, but the
  // walk ends here.
  if (!(found == wanted)) return std::nullopt;
  const isam::KeyString previous = found;
  isam::RecordRef ref = current;
  const bool ok = RunUnderLockRetry(host, [&] {
    // A retried step starts again from the entry the last one returned.
    found = previous;
    ref = current;
    isam::NextKey(host.engine, ds, key, ref, found);
  });
  if (!ok || !(found == wanted)) return std::nullopt;
  return ref;
}

}  // namespace

KeyedSearchResult FindRecordUnderKey(HostContext& host, isam::DataSet* ds, int key, KeyStart start,
                                     const KeyString& searchKey, Bytes record,
                                     const std::function<bool(ConstBytes)>& isWanted) {
  const isam::KeyString wanted = isam::KeyString::From(searchKey);
  isam::KeyString found;
  std::optional<isam::RecordRef> ref = FirstEntry(host, ds, key, start, wanted, found);
  while (ref) {
    const isam::RecordRef candidate = *ref;
    // One unreadable record ends the whole search; later entries with the same key are not tried.
    if (!RunUnderLockRetry(host, [&] { isam::GetRecord(host.engine, ds, candidate, record, false); })) {
      return {KeyedSearchOutcome::kReadFailed, 0};
    }
    // On success the buffer holds the accepted record; after a miss it may hold the last rejected
    // one.
    if (isWanted(record)) return {KeyedSearchOutcome::kFound, candidate};
    ref = NextEqualEntry(host, ds, key, wanted, candidate, found);
  }
  return {KeyedSearchOutcome::kNotFound, 0};
}

isam::EngineError SearchFailure(const HostContext& host, const KeyedSearchResult& result) {
  const isam::EngineError& error = host.engine.error;
  // kNotFound also results when positioning or stepping failed for another reason, such as a lock,
  // so the error class decides whether it was a plain miss.
  const bool missing = result.outcome == KeyedSearchOutcome::kNotFound &&
                       (error.ok || isam::ErrorClass(error.code) == isam::kClassNotFound);
  if (result.outcome == KeyedSearchOutcome::kFound || missing) return {};
  return error;
}

}  // namespace bf::host
