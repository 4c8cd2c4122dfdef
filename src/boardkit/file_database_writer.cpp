/*
 * Stores file descriptions as keyed records, and reads or checks such records again. Writing goes
 * from description to record to key, and WriteKeyedDataSet then takes the whole batch; reading and
 * checking first wrap the raw bytes in a FileRecord of the same length. ReadFiles and
 * CheckFileDatabase work on a data set the caller has already opened, while ReadFileDatabase puts
 * a session of its own around ReadFiles.
 */
#include "boardkit/file_database_writer.h"

#include <algorithm>
#include <utility>

#include "boardkit/engine_session.h"
#include "host/plain_dos_name.h"
#include "host/upper_case.h"
#include "isam/engine_api.h"

namespace bf::boardkit {
namespace {

// The record is sized from the bytes before the copy, so the copy fits whatever record length the
// database uses.
host::FileRecord FileOf(ConstBytes bytes) {
  host::FileRecord file(bytes.size());
  std::copy(bytes.begin(), bytes.end(), file.bytes.begin());
  return file;
}

std::vector<host::KeyString> FileKeys(const host::FileRecord& file) { return {host::FileNameKey(file.Name())}; }

std::vector<std::string> FileProblems(const host::FileRecord& file) {
  std::vector<std::string> problems;
  const std::string name = file.Name();
  // Case is tested first and at most one problem is reported: "readme.txt" yields the upper case
  // finding alone, and its 8.3 form is judged only once the name is in upper case.
  if (host::UpperCase(name) != name) {
    problems.push_back("the name is not in upper case, so the host never finds it");
  } else if (!host::IsPlainDosName(name)) {
    problems.push_back("the name is not a plain 8.3 name, so the file is never located");
  }
  return problems;
}

// A password without the flag is never asked for: the file goes to anyone.
std::vector<std::string> FileWarnings(const host::FileRecord& file) {
  if (file.Password().empty() || file.HasFlag(host::kFilePasswordProtected)) return {};
  return {"it has a stored password but not the password flag, so it is sent to anyone who asks"};
}

}  // namespace

std::vector<isam::KeySpec> FileDatabaseKeys() { return {{host::kFileNameKeyLength, true}}; }

host::FileRecord MakeFileRecord(const FileDescription& d, std::int32_t recordLength) {
  // A negative length becomes 0, since the cast alone would turn -1 into an enormous size.
  host::FileRecord file(static_cast<std::size_t>(std::max(recordLength, 0)));
  file.SetSize(d.recordedSize.value_or(static_cast<std::int32_t>(d.contents.size())));
  file.SetName(d.name);
  file.SetPassword(d.password);
  file.SetDescription(d.description);
  file.SetFlags(d.flags);
  file.SetDownloads(d.downloads);
  file.SetArea(d.area);
  return file;
}

bool WriteFileDatabase(isam::Engine& engine, std::string_view name, std::int32_t recordLength,
                       std::span<const FileDescription> files) {
  std::vector<KeyedRecord> records;
  records.reserve(files.size());
  for (const FileDescription& d : files) {
    host::FileRecord file = MakeFileRecord(d, recordLength);
    // Keys come from the stored record and not from the description, so a name cut to its field is
    // keyed as cut. They must be built before the next line moves file.bytes away.
    std::vector<host::KeyString> keys = FileKeys(file);
    records.push_back({std::move(file.bytes), std::move(keys)});
  }
  return WriteKeyedDataSet(engine, name, recordLength, FileDatabaseKeys(), records);
}

bool ReadFiles(isam::Engine& engine, isam::DataSet* ds, std::vector<StoredFile>& files) {
  std::vector<StoredRecord> records;
  const bool ok = ReadRecordsInKeyOrder(engine, ds, host::kFileNameKey, records);
  // Whatever was collected is appended even when the read failed, and files is not cleared first,
  // so callers must look at the result.
  for (const StoredRecord& r : records) files.push_back({r.recNo, FileOf(r.bytes)});
  return ok;
}

bool ReadFileDatabase(isam::Engine& engine, std::string_view name, std::vector<StoredFile>& files,
                      std::uint8_t lockMode) {
  // The session ends on return and ds with it; the records handed back stay valid because FileOf
  // copied their bytes.
  EngineSession session(engine, isam::kMinimalCache, lockMode);
  isam::DataSet* ds = nullptr;
  if (!session.Open(name, /*readOnly=*/true, ds)) return false;
  return ReadFiles(engine, ds, files);
}

std::vector<host::KeyString> FileRecordKeys(ConstBytes record) { return FileKeys(FileOf(record)); }

std::vector<RecordFinding> CheckFileDatabase(isam::Engine& engine, isam::DataSet* ds) {
  RecordRules rules;
  rules.keysOf = FileRecordKeys;
  rules.nameOf = [](ConstBytes record) { return "file " + FileOf(record).Name(); };
  rules.problemsOf = [](ConstBytes record) { return FileProblems(FileOf(record)); };
  rules.warningsOf = [](ConstBytes record) { return FileWarnings(FileOf(record)); };
  std::vector<RecordFinding> findings;
  const std::int32_t recordLength = isam::RecordLength(*ds);
  // The lengths differ in signedness, and cmp_less compares them by value. A record that is too
  // short adds a finding but does not end the check: the key rules below still run.
  if (std::cmp_less(recordLength, host::FileRecord::kFieldsSize)) {
    findings.push_back({0, 0, false,
                        "the record length " + std::to_string(recordLength) +
                            " does not hold the fields up to the area number (" +
                            std::to_string(host::FileRecord::kFieldsSize) + " bytes)"});
  }
  for (RecordFinding& f : CheckRecordKeys(engine, ds, rules)) findings.push_back(std::move(f));
  return findings;
}

}  // namespace bf::boardkit
