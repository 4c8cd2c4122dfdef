// One small host file (CONFDESC.DAT, NODEINFO.DAT, SECLEVEL.DAT,
// FILEAREA.DAT, ...) open for the length of one operation, through the
// engine's file primitives, and closed on every way out. A file that did
// not open is never read or closed, so the engine's error state keeps the
// open's code for the operator line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "isam/dos_file.h"
#include "platform/bytes.h"

namespace bf::isam {
struct Engine;
}

namespace bf::host {

class FlatFile {
 public:
  // Opens path: deny-none when shared (the host's other nodes have it open
  // too), compatibility mode otherwise.
  FlatFile(isam::Engine& engine, std::string_view path, isam::OpenMode mode);
  ~FlatFile() { Close(); }
  FlatFile(const FlatFile&) = delete;
  FlatFile& operator=(const FlatFile&) = delete;

  bool IsOpen() const { return file_.isOpen(); }

  void Close();

  // Reads the next record at the file position into the zeroed buffer: the
  // bytes delivered (0 at the end of the file); nullopt when the file is not
  // open or the read failed.
  std::optional<std::size_t> Read(Bytes record);

  // As Read, with a failure counted as nothing delivered.
  std::size_t ReadNext(Bytes record) { return Read(record).value_or(0); }

  // Record `number` (from 0) of records of the buffer's size, as ReadNext.
  std::size_t ReadRecord(Bytes record, std::int64_t number);

  bool WriteAt(std::int32_t position, ConstBytes bytes);

  // Takes the file's writer lock (platform/writer_lock.h), held until the
  // file is closed. False when it could not be had in its bounded wait.
  bool TakeWriterLock();

 private:
  isam::Engine& engine_;
  isam::EngineFile file_;
  bool writerLocked_ = false;
};

}  // namespace bf::host
