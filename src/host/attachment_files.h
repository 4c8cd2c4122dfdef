// The two file operations behind an attached file: a new, empty file under a
// name of the system's choosing in a directory (the copy in AttachDirectory,
// the template expansion's work file), and the copy of one file's contents
// into such a file.
//
// The directories these files go into are shared with the host and its
// other nodes, and may be writable by others. So a unique file is created
// exclusively (it can never be an existing file or a link planted under the
// name) and stays open until its contents are written through that same
// handle: nothing ever opens it again by name in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host_context.h"
#include "platform/file_system.h"

namespace bf::host {

// CreateUniqueFile's result when the DOS version has no create-unique
// service (major version below 3).
inline constexpr std::int16_t kUniqueFileNeedsDos3 = -3;

// CopyFile moves the contents through one buffer of this size.
inline constexpr std::size_t kCopyBufferSize = 2048;

// A file made by CreateUniqueFile: its full DOS path and, until it is
// released or closed, its open handle. Closes the handle when it goes; the
// file itself stays unless Remove is called.
class UniqueFileHandle {
 public:
  explicit UniqueFileHandle(platform::FileSystem& files) : files_(files) {}
  ~UniqueFileHandle() { Close(); }
  UniqueFileHandle(const UniqueFileHandle&) = delete;
  UniqueFileHandle& operator=(const UniqueFileHandle&) = delete;

  // The full DOS path of the file; empty when none was made (or it was
  // removed).
  const std::string& Name() const { return name_; }
  bool IsOpen() const { return handle_ != platform::kNoHandle; }

  // Takes over a file the file system has just created (the one held before
  // is closed first).
  void Hold(platform::UniqueFile created);

  // Hands the open handle to the caller, who closes it; the name stays.
  // kNoHandle when none is open.
  platform::DosHandle Release();

  // Closes the handle if one is open (a failure to close is ignored: the
  // file's contents are the writer's to check).
  void Close();

  // Closes the file and deletes it; Name() is empty afterwards. A failed
  // delete is ignored (the file may already be gone).
  void Remove();

 private:
  platform::FileSystem& files_;
  std::string name_;
  platform::DosHandle handle_ = platform::kNoHandle;
};

// Creates a new, empty file with a fresh 8.3 name (eight hexadecimal
// digits, no extension) in directory, which ends in "\" (one is assumed when
// it does not). Returns 0 with file holding the file, open; kUniqueFileNeedsDos3
// when the DOS major version is below 3; otherwise the DOS error code of the
// failed creation (3 path not found for a missing directory, 5 access
// denied, ...). On every failure no file is created and file holds nothing.
// The directory is never cut, whatever its length. note, when given, hears
// each candidate name as the platform's unique create tells it (a false
// answer makes it fail with 5).
std::int16_t CreateUniqueFile(HostContext& host, std::string_view directory, UniqueFileHandle& file,
                              const platform::UniqueCandidateNote& note = {});

// Copies the whole contents of the file source into destination (open, as
// CreateUniqueFile leaves it), through the engine's file primitives and one
// buffer of 2048 bytes: the source opened read-only, deny-none, and read
// until a read delivers nothing. Both files are closed on every way out
// (destination keeps its name). True when everything was copied; false when
// the source cannot be opened or a read, write or close fails (the engine's
// error state tells the code: 9903 a missing source, 10075 a full disk, ...),
// or destination is not open (9904). The engine's error state is reset
// first. A failed copy leaves destination with what was written so far; the
// caller removes it.
bool CopyFile(HostContext& host, std::string_view source, UniqueFileHandle& destination);

}  // namespace bf::host
