/*
 * Adds saved key entries again in the order they were taken; the guard comes first so that these
 * adds cannot replace the earlier failure.
 */
#include "host/key_entries.h"

#include "host/first_failure.h"
#include "isam/engine_api.h"
#include "platform/bytes.h"

namespace bf::host {

void RestoreEntries(HostContext& host, isam::DataSet* ds, isam::RecordRef recNo, const KeyEntries& entries) {
  const KeepFirstFailure keep(host.engine);
  for (const auto& [k, key] : entries) isam::AddKey(host.engine, ds, k, recNo, AsBytes(key));
}

}  // namespace bf::host
