#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "platform/posix_error.h"

namespace bf::platform {
namespace {

constexpr DosHandle kFirstHandle = 5;
constexpr std::size_t kHandleCount = kNoHandle - kFirstHandle;  // 5 .. 0xFFFE
constexpr std::size_t kMaxTransfer = 0xFFFF;                    // what CX can ask for
constexpr std::int64_t kMaxPosition = 0x7FFFFFFF;
constexpr int kUniqueNameAttempts = 100;
constexpr std::size_t kSpareOpenFiles = 8;
constexpr mode_t kNewFileMode = 0666;  // the umask takes its part
constexpr mode_t kNewDirectoryMode = 0777;
// An open file's size that no status has told yet.
constexpr std::int64_t kUnknownSize = -1;

template <class T>
DosResult<T> Failed(DosStatus status) {
  return {status};
}

DosStatus Errno() { return DosStatusFromErrno(errno); }

// How an open makes sure it opened a plain file.
enum class TypeCheck : std::uint8_t {
  kAtOpen,        // its status, at once
  kAtFirstWrite,  // the caller reads and checks the file before writing it
};

// Opens hostPath without ever blocking on a FIFO or device, and accepts only
// regular files: DOS opens files, and a directory is access denied. The
// descriptor keeps O_NONBLOCK, which reads and writes of a regular file do
// not heed: clearing it would cost a call at every open. The failed open's
// errno is kept in openErrno (0 when it opened); a name that is not there is
// left to the caller, which looks further, when missingIsFinal is false. The
// file's size, as its status gave it, goes to size; with the check left to
// the first write, no status is asked for and size is kUnknownSize.
DosResult<int> OpenRegularFile(const std::string& hostPath, int flags, SystemCallCount& count, int& openErrno,
                               std::int64_t& size, bool missingIsFinal = true, TypeCheck check = TypeCheck::kAtOpen) {
  int fd;
  do {
    count.Add();
    fd = ::open(hostPath.c_str(), flags | O_CLOEXEC | O_NONBLOCK, kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  openErrno = fd < 0 ? errno : 0;
  if (fd < 0) {
    if (!missingIsFinal && (openErrno == ENOENT || openErrno == ENOTDIR)) {
      return Failed<int>(DosStatus::Fail(kDosFileNotFound));
    }
    if (openErrno == ENOENT) count.Add();  // the parent's status tells 2 from 3
    return Failed<int>(DosStatusFromPathErrno(openErrno, hostPath));
  }
  UniqueFd owned(fd);
  size = kUnknownSize;
  if (check == TypeCheck::kAtFirstWrite) return {DosStatus::Ok(), owned.Release()};
  struct stat info {};
  count.Add();
  if (::fstat(fd, &info) != 0) return Failed<int>(Errno());
  if (!S_ISREG(info.st_mode)) return Failed<int>(DosStatus::Fail(kDosAccessDenied));
  size = info.st_size;
  return {DosStatus::Ok(), owned.Release()};
}

DosResult<int> OpenRegularFile(const std::string& hostPath, int flags, SystemCallCount& count, std::int64_t& size,
                               TypeCheck check = TypeCheck::kAtOpen) {
  int openErrno = 0;
  return OpenRegularFile(hostPath, flags, count, openErrno, size, true, check);
}

struct flock Region(short type, std::int64_t offset, std::int64_t length) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(offset);
  region.l_len = static_cast<off_t>(length);
  region.l_pid = 0;  // required for open-file-description locks
  return region;
}

// True when another open file holds a lock on a byte of [offset, offset +
// length). A file system that cannot answer is taken as holding none: its
// lock calls fail on their own.
bool AnotherOpenFileLocks(int fd, std::int64_t offset, std::size_t length, SystemCallCount& count) {
  if (length == 0) return false;
  count.Add();
  struct flock probe = Region(F_WRLCK, offset, static_cast<std::int64_t>(length));
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

// The host offset of the byte done bytes after position.
off_t At(std::int64_t position, std::size_t done) {
  return static_cast<off_t>(position + static_cast<std::int64_t>(done));
}

DosStatus LockConflict() { return DosStatus::Fail(kDosLockViolation, CriticalError::kLockConflict); }

bool Overlap(std::uint64_t aStart, std::uint64_t aLength, std::uint64_t bStart, std::uint64_t bLength) {
  return aStart < bStart + bLength && bStart < aStart + aLength;
}

// The region a handle holds as exactly [offset, offset + length).
template <class Regions>
auto FindHeld(Regions& locks, std::uint32_t offset, std::uint32_t length) {
  return std::find_if(locks.begin(), locks.end(),
                      [&](const auto& region) { return region.offset == offset && region.length == length; });
}

// Whether a region the handle holds, other than `except`, meets [offset,
// offset + length): DOS refuses a lock over one of the handle's own.
template <class Regions>
bool MeetsOwnLock(const Regions& locks, std::uint32_t offset, std::uint32_t length, const void* except = nullptr) {
  return std::any_of(locks.begin(), locks.end(), [&](const auto& region) {
    return &region != except && Overlap(offset, length, region.offset, region.length);
  });
}

bool IsReadOnly(std::uint8_t access) { return (access & 0x07) == kAccessRead; }
bool IsWriteOnly(std::uint8_t access) { return (access & 0x07) == kAccessWrite; }

}  // namespace

PosixFileSystem::PosixFileSystem(Environment& environment, std::optional<std::uint32_t> uniqueNameSeed)
    : environment_(environment) {
  if (uniqueNameSeed) {
    uniqueNames_.seed(*uniqueNameSeed);
    return;
  }
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  uniqueNames_.seed(static_cast<std::uint32_t>(now.tv_nsec) ^ static_cast<std::uint32_t>(now.tv_sec) ^
                    (static_cast<std::uint32_t>(::getpid()) << 16));
}

PosixFileSystem::~PosixFileSystem() = default;

PosixFileSystem::HandleEntry* PosixFileSystem::Find(DosHandle handle) {
  if (handle < kFirstHandle) return nullptr;
  const std::size_t index = handle - kFirstHandle;
  if (index >= handles_.size() || !handles_[index]) return nullptr;
  return &*handles_[index];
}

bool PosixFileSystem::MeetsAnotherLock(int fd, const OpenFile& file, std::size_t length) {
  if (!file.shared || length == 0) return false;
  std::int64_t end = file.position + static_cast<std::int64_t>(length);
  std::int64_t start = std::max<std::int64_t>(file.position, file.lockFreeEnd);
  if (start >= file.lockFreeFrom && start < file.lockFreeTo) start = file.lockFreeTo;
  if (end > file.lockFreeFrom && end <= file.lockFreeTo) end = file.lockFreeFrom;
  if (start >= end) return false;
  if (file.descriptorWritable) {
    for (const LockedRegion& held : file.locks) {
      if (held.offset <= start && end <= std::int64_t{held.offset} + held.length) return false;
    }
  }
  return AnotherOpenFileLocks(fd, start, static_cast<std::size_t>(end - start), calls_);
}

std::shared_ptr<PosixFileSystem::OpenFile> PosixFileSystem::NewOpenFile() {
  if (spareFiles_.empty()) return std::make_shared<OpenFile>();
  std::shared_ptr<OpenFile> file = std::move(spareFiles_.back());
  spareFiles_.pop_back();
  return file;
}

void PosixFileSystem::KeepAsSpare(std::shared_ptr<OpenFile> file) {
  // Only an open file no other handle shares; a few are enough for the
  // files one operation has open at once.
  if (file.use_count() != 1 || spareFiles_.size() >= kSpareOpenFiles) return;
  // The list of locks keeps its memory: a node's .DIA file takes several.
  std::vector<LockedRegion> locks = std::move(file->locks);
  locks.clear();
  *file = OpenFile{};
  file->locks = std::move(locks);
  spareFiles_.push_back(std::move(file));
}

DosResult<DosHandle> PosixFileSystem::AddHandle(UniqueFd fd, std::shared_ptr<OpenFile> file) {
  // The lowest free handle, as DOS hands them out.
  auto slot = std::find_if(handles_.begin(), handles_.end(), [](const auto& entry) { return !entry; });
  if (slot == handles_.end()) {
    if (handles_.size() >= kHandleCount) return Failed<DosHandle>(DosStatus::Fail(kDosTooManyOpenFiles));
    slot = handles_.emplace(handles_.end());
  }
  slot->emplace(HandleEntry{std::move(fd), std::move(file)});
  return {DosStatus::Ok(), static_cast<DosHandle>(kFirstHandle + (slot - handles_.begin()))};
}

DosResult<int> PosixFileSystem::OpenExisting(std::string_view path, int flags, bool checkAtOpen, std::string& hostPath,
                                             std::int64_t& size) {
  const TypeCheck check = checkAtOpen ? TypeCheck::kAtOpen : TypeCheck::kAtFirstWrite;
  const bool exact = drives_.ExactHost(path, hostPath);
  int openErrno = 0;
  if (exact && drives_.KnownAbsent(hostPath)) {
    // A settled directory's kept listing has it in no spelling.
    return Failed<int>(DosStatus::Fail(kDosFileNotFound));
  }
  if (exact) {
    const DosResult<int> fd = OpenRegularFile(hostPath, flags, calls_, openErrno, size, false, check);
    if (fd.ok() || (openErrno != ENOENT && openErrno != ENOTDIR)) return fd;
  }
  std::size_t missing = 0;
  const DosResult<std::string> host =
      exact && openErrno == ENOENT ? drives_.ToHostOfAbsent(path, missing) : drives_.ToHost(path, missing);
  if (!host.ok()) return Failed<int>(host.status);
  // The lookup made after the open found the name in no spelling, and its
  // directory there: the answer of the open tried again.
  const bool triedAlready = exact && openErrno == ENOENT && missing == 1 && host.value == hostPath;
  hostPath = host.value;
  if (triedAlready) return Failed<int>(DosStatus::Fail(kDosFileNotFound));
  return OpenRegularFile(hostPath, flags, calls_, size, check);
}

DosResult<DosHandle> PosixFileSystem::OpenWithFlags(std::string_view path, int flags) {
  const DosResult<std::string> host = drives_.ToHost(path);
  if (!host.ok()) return Failed<DosHandle>(host.status);
  std::int64_t size = 0;
  const DosResult<int> fd = OpenRegularFile(host.value, flags, calls_, size);
  if (!fd.ok()) return Failed<DosHandle>(fd.status);
  std::shared_ptr<OpenFile> file = NewOpenFile();
  file->descriptorWritable = true;
  file->openedSize = size;
  return AddHandle(UniqueFd(fd.value), std::move(file));
}

DosResult<DosHandle> PosixFileSystem::Create(std::string_view path) {
  return OpenWithFlags(path, O_CREAT | O_TRUNC | O_RDWR);
}

DosResult<DosHandle> PosixFileSystem::CreateNew(std::string_view path) {
  return OpenWithFlags(path, O_CREAT | O_EXCL | O_RDWR);
}

DosResult<DosHandle> PosixFileSystem::Open(std::string_view path, std::uint8_t access) {
  return OpenExistingFile(path, access, true);
}

DosResult<DosHandle> PosixFileSystem::OpenCheckedAtFirstWrite(std::string_view path, std::uint8_t access) {
  return OpenExistingFile(path, access, false);
}

DosResult<DosHandle> PosixFileSystem::OpenExistingFile(std::string_view path, std::uint8_t access, bool checkAtOpen) {
  const TypeCheck check = checkAtOpen ? TypeCheck::kAtOpen : TypeCheck::kAtFirstWrite;
  const std::uint8_t readWrite = access & 0x07;
  const std::uint8_t sharing = (access >> 4) & 0x07;
  if (readWrite > kAccessReadWrite || sharing > (kShareDenyNone >> 4)) {
    return Failed<DosHandle>(DosStatus::Fail(kDosInvalidAccess));
  }
  const bool shared = (access & 0x70) == kShareDenyNone;
  // A write lock needs a descriptor open for writing, and DOS locks a range
  // whatever the access. A read-only open for sharing (a node's .DIA file)
  // therefore takes a read/write descriptor when the file allows it (this
  // layer refuses the writes). Any other read-only descriptor locks with
  // read locks, which still exclude every writer.
  DosResult<int> fd{DosStatus::Fail(kDosAccessDenied)};
  std::string& hostPath = openPath_;
  std::int64_t size = 0;
  bool writable = readWrite != kAccessRead;
  if (readWrite == kAccessRead && shared) {
    fd = OpenExisting(path, O_RDWR, checkAtOpen, hostPath, size);
    writable = fd.ok();
    if (!fd.ok() && fd.status.error == kDosAccessDenied) fd = OpenRegularFile(hostPath, O_RDONLY, calls_, size, check);
  } else if (readWrite == kAccessRead) {
    fd = OpenExisting(path, O_RDONLY, checkAtOpen, hostPath, size);
  } else {
    fd = OpenExisting(path, readWrite == kAccessWrite ? O_WRONLY : O_RDWR, checkAtOpen, hostPath, size);
  }
  if (!fd.ok()) return Failed<DosHandle>(fd.status);

  std::shared_ptr<OpenFile> file = NewOpenFile();
  file->access = readWrite;
  file->shared = shared;
  file->descriptorWritable = writable;
  file->plainFileKnown = checkAtOpen;
  file->openedSize = size;
  return AddHandle(UniqueFd(fd.value), std::move(file));
}

bool PosixFileSystem::IsPlainFile(int fd, OpenFile& file) {
  if (file.plainFileKnown) return true;
  struct stat info {};
  calls_.Add();
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  file.plainFileKnown = true;
  return true;
}

DosResult<std::int64_t> PosixFileSystem::CurrentSize(int fd, OpenFile& file) {
  struct stat info {};
  calls_.Add();
  if (::fstat(fd, &info) != 0) return Failed<std::int64_t>(Errno());
  // The status answers the plain-file question an open left open too.
  if (!file.plainFileKnown) {
    if (!S_ISREG(info.st_mode)) return Failed<std::int64_t>(DosStatus::Fail(kDosAccessDenied));
    file.plainFileKnown = true;
  }
  return {DosStatus::Ok(), info.st_size};
}

DosStatus PosixFileSystem::Close(DosHandle handle) {
  HandleEntry* entry = Find(handle);
  if (!entry) return DosStatus::Fail(kDosInvalidHandle);
  // When this was the open file's last descriptor, its locks go with it.
  calls_.Add();
  const int error = entry->fd.Close();
  KeepAsSpare(std::move(entry->file));
  handles_[handle - kFirstHandle].reset();
  return error == 0 ? DosStatus::Ok() : DosStatusFromErrno(error);
}

DosResult<std::uint16_t> PosixFileSystem::Read(DosHandle handle, std::span<std::uint8_t> into) {
  HandleEntry* entry = Find(handle);
  if (!entry) return Failed<std::uint16_t>(DosStatus::Fail(kDosInvalidHandle));
  OpenFile& file = *entry->file;
  if (IsWriteOnly(file.access)) return Failed<std::uint16_t>(DosStatus::Fail(kDosAccessDenied));
  const std::size_t wanted = std::min(into.size(), kMaxTransfer);
  const int fd = entry->fd.get();
  if (MeetsAnotherLock(fd, file, wanted)) return Failed<std::uint16_t>(LockConflict());
  std::size_t done = 0;
  while (done < wanted) {
    calls_.Add();
    const ssize_t count = ::pread(fd, into.data() + done, wanted - done, At(file.position, done));
    if (count > 0) {
      done += static_cast<std::size_t>(count);
      // A file's read comes back short only where the file ends: asking
      // again would answer nothing.
      if (done < wanted) break;
    } else if (count == 0) {
      break;  // end of file: a short count, no error
    } else if (errno != EINTR) {
      if (done > 0) break;
      // No plain file (opened with the check left to the first write): what
      // the open would have refused.
      if (errno == ESPIPE || errno == EISDIR) return Failed<std::uint16_t>(DosStatus::Fail(kDosAccessDenied));
      return Failed<std::uint16_t>(Errno());
    }
  }
  file.position += static_cast<std::int64_t>(done);
  return {DosStatus::Ok(), static_cast<std::uint16_t>(done)};
}

DosResult<std::uint16_t> PosixFileSystem::Write(DosHandle handle, std::span<const std::uint8_t> from) {
  HandleEntry* entry = Find(handle);
  if (!entry) return Failed<std::uint16_t>(DosStatus::Fail(kDosInvalidHandle));
  OpenFile& file = *entry->file;
  if (IsReadOnly(file.access)) return Failed<std::uint16_t>(DosStatus::Fail(kDosAccessDenied));
  const std::size_t wanted = std::min(from.size(), kMaxTransfer);
  const int fd = entry->fd.get();
  if (!IsPlainFile(fd, file)) return Failed<std::uint16_t>(DosStatus::Fail(kDosAccessDenied));
  if (wanted == 0) {
    // DOS truncates (or extends) the file at the position on an empty write.
    calls_.Add();
    if (::ftruncate(fd, static_cast<off_t>(file.position)) != 0) return Failed<std::uint16_t>(Errno());
    return {DosStatus::Ok(), 0};
  }
  if (MeetsAnotherLock(fd, file, wanted)) return Failed<std::uint16_t>(LockConflict());
  std::size_t done = 0;
  while (done < wanted) {
    calls_.Add();
    const ssize_t count = ::pwrite(fd, from.data() + done, wanted - done, At(file.position, done));
    if (count > 0) {
      done += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count == 0 || errno == ENOSPC || errno == EDQUOT || done > 0) {
      break;  // a full disk shows as a short count, as DOS reports it
    } else {
      return Failed<std::uint16_t>(Errno());
    }
  }
  file.position += static_cast<std::int64_t>(done);
  return {DosStatus::Ok(), static_cast<std::uint16_t>(done)};
}

DosResult<std::uint32_t> PosixFileSystem::Seek(DosHandle handle, std::int32_t offset, SeekFrom from) {
  HandleEntry* entry = Find(handle);
  if (!entry) return Failed<std::uint32_t>(DosStatus::Fail(kDosInvalidHandle));
  OpenFile& file = *entry->file;
  std::int64_t base = 0;
  if (from == SeekFrom::kCurrent) {
    base = file.position;
  } else if (from == SeekFrom::kEnd) {
    const DosResult<std::int64_t> size = CurrentSize(entry->fd.get(), file);
    if (!size.ok()) return Failed<std::uint32_t>(size.status);
    base = size.value;
  }
  const std::int64_t target = base + offset;
  if (target < 0 || target > kMaxPosition) return Failed<std::uint32_t>(DosStatusFromErrno(EINVAL));
  file.position = target;
  return {DosStatus::Ok(), static_cast<std::uint32_t>(target)};
}

DosResult<std::uint32_t> PosixFileSystem::OpenedSize(DosHandle handle) {
  HandleEntry* entry = Find(handle);
  if (!entry) return Failed<std::uint32_t>(DosStatus::Fail(kDosInvalidHandle));
  std::int64_t size = entry->file->openedSize;
  if (size == kUnknownSize) {
    const DosResult<std::int64_t> now = CurrentSize(entry->fd.get(), *entry->file);
    if (!now.ok()) return Failed<std::uint32_t>(now.status);
    size = now.value;
  }
  if (size > kMaxPosition) return Failed<std::uint32_t>(DosStatusFromErrno(EINVAL));
  return {DosStatus::Ok(), static_cast<std::uint32_t>(size)};
}

DosStatus PosixFileSystem::Delete(std::string_view path) {
  const DosResult<std::string> host = drives_.ToHost(path);
  if (!host.ok()) return host.status;
  calls_.Add();
  if (::unlink(host.value.c_str()) != 0) return DosStatusFromPathErrno(errno, host.value);
  return DosStatus::Ok();
}

DosStatus PosixFileSystem::Commit(DosHandle handle) {
  HandleEntry* entry = Find(handle);
  if (!entry) return DosStatus::Fail(kDosInvalidHandle);
  // The data and what reading it back needs (the size), not the times:
  // what a journal's order of writes relies on, at less cost than fsync.
  int result;
  do {
    calls_.Add();
    result = ::fdatasync(entry->fd.get());
  } while (result != 0 && errno == EINTR);
  return result == 0 ? DosStatus::Ok() : Errno();
}

DosResult<DosHandle> PosixFileSystem::Duplicate(DosHandle handle) {
  HandleEntry* entry = Find(handle);
  if (!entry) return Failed<DosHandle>(DosStatus::Fail(kDosInvalidHandle));
  calls_.Add();
  const int fd = ::fcntl(entry->fd.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Failed<DosHandle>(Errno());
  return AddHandle(UniqueFd(fd), entry->file);
}

std::string PosixFileSystem::UniqueName() {
  char name[9];
  std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(uniqueNames_()));
  return name;
}

DosResult<UniqueFile> PosixFileSystem::CreateUnique(std::string_view directory, const UniqueCandidateNote& note) {
  std::string prefix(directory);
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' && prefix.back() != ':') {
    prefix.push_back(prefix.front() == '/' ? '/' : '\\');
  }
  for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
    UniqueFile unique{kNoHandle, prefix + UniqueName()};
    const DosResult<std::string> host = drives_.ToHost(unique.path);
    if (!host.ok()) return Failed<UniqueFile>(host.status);
    if (note && !note(unique.path, UniqueCandidate::kAboutToCreate)) {
      return Failed<UniqueFile>(DosStatus::Fail(kDosAccessDenied));
    }
    // Exclusive and never through a link: the directory may be writable by others.
    std::int64_t size = 0;
    const DosResult<int> fd = OpenRegularFile(host.value, O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW, calls_, size);
    if (!fd.ok() && fd.status.error == kDosFileExists) {
      if (note && !note(unique.path, UniqueCandidate::kTaken)) {
        return Failed<UniqueFile>(DosStatus::Fail(kDosAccessDenied));
      }
      continue;
    }
    if (!fd.ok()) return Failed<UniqueFile>(fd.status);
    std::shared_ptr<OpenFile> file = NewOpenFile();
    file->descriptorWritable = true;
    const DosResult<DosHandle> added = AddHandle(UniqueFd(fd.value), std::move(file));
    if (!added.ok()) {
      ::unlink(host.value.c_str());
      return Failed<UniqueFile>(added.status);
    }
    unique.handle = added.value;
    return {DosStatus::Ok(), std::move(unique)};
  }
  return Failed<UniqueFile>(DosStatus::Fail(kDosAccessDenied));
}

DosResult<FileAttributes> PosixFileSystem::GetAttributes(std::string_view path) {
  // The name as spelled first, as an open does; the lookup only when that
  // is not there.
  struct stat info {};
  std::string hostPath;
  const bool exact = drives_.ExactHost(path, hostPath);
  if (exact) calls_.Add();
  if (!exact || ::stat(hostPath.c_str(), &info) != 0) {
    std::size_t missing = 0;
    const DosResult<std::string> host = drives_.ToHost(path, missing);
    if (!host.ok()) return Failed<FileAttributes>(host.status);
    // The lookup found no spelling of it: nothing is there.
    if (missing > 0) return {DosStatus::Ok(), FileAttributes{}};
    hostPath = host.value;
    calls_.Add();
    if (::stat(hostPath.c_str(), &info) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return {DosStatus::Ok(), FileAttributes{}};
      return Failed<FileAttributes>(DosStatusFromPathErrno(errno, hostPath));
    }
  }
  const std::string& found = hostPath;
  FileAttributes attributes;
  attributes.exists = true;
  attributes.directory = S_ISDIR(info.st_mode);
  calls_.Add();
  attributes.readOnly = ::faccessat(AT_FDCWD, found.c_str(), W_OK, AT_EACCESS) != 0;
  attributes.size =
      static_cast<std::uint32_t>(std::min<std::int64_t>(info.st_size, std::numeric_limits<std::uint32_t>::max()));
  return {DosStatus::Ok(), attributes};
}

DosStatus PosixFileSystem::MakeDirectory(std::string_view path) {
  const DosResult<std::string> host = drives_.ToHost(path);
  if (!host.ok()) return host.status;
  calls_.Add();
  if (::mkdir(host.value.c_str(), kNewDirectoryMode) == 0) return DosStatus::Ok();
  // DOS answers "access denied" for a name that is taken.
  if (errno == EEXIST) return DosStatus::Fail(kDosAccessDenied);
  return DosStatusFromPathErrno(errno, host.value);
}

DosResult<std::vector<std::string>> PosixFileSystem::ListFiles(std::string_view directory) {
  const DosResult<std::string> host = drives_.ToHost(directory);
  if (!host.ok()) return Failed<std::vector<std::string>>(host.status);
  calls_.Add(2);  // the open and its status
  DIR* dir = ::opendir(host.value.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return Failed<std::vector<std::string>>(DosStatus::Fail(kDosPathNotFound));
    return Failed<std::vector<std::string>>(DosStatusFromPathErrno(errno, host.value));
  }
  std::vector<std::string> names;
  calls_.Add(3);  // a batch of entries, the empty one after it, the close
  while (const dirent* entry = ::readdir(dir)) {
    calls_.Add();
    struct stat info {};
    // Never through a link: only what lies in the directory itself counts.
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  std::ranges::sort(names);
  return {DosStatus::Ok(), std::move(names)};
}

std::string PosixFileSystem::CurrentDirectory() { return drives_.CurrentDirectory(); }

DosStatus PosixFileSystem::SetCurrentDirectory(std::string_view path) {
  const DosResult<std::string> host = drives_.ToHost(path);
  if (!host.ok()) return host.status;
  calls_.Add();
  if (::chdir(host.value.c_str()) == 0) return DosStatus::Ok();
  // A directory that is not there is a path not found, never a file.
  if (errno == ENOENT) return DosStatus::Fail(kDosPathNotFound);
  return DosStatusFromErrno(errno);
}

DosStatus PosixFileSystem::LockRange(DosHandle handle, std::uint32_t offset, std::uint32_t length) {
  HandleEntry* entry = Find(handle);
  if (!entry) return DosStatus::Fail(kDosInvalidHandle);
  if (length == 0) return DosStatus::Ok();  // POSIX would read 0 as "to the end of the file"
  OpenFile& file = *entry->file;
  if (MeetsOwnLock(file.locks, offset, length)) return DosStatus::Fail(kDosLockViolation);
  struct flock region = Region(file.descriptorWritable ? F_WRLCK : F_RDLCK, offset, length);
  calls_.Add();
  if (::fcntl(entry->fd.get(), F_OFD_SETLK, &region) != 0) {
    return DosStatusFromErrno(errno, ErrnoSource::kLock);
  }
  file.locks.push_back({offset, length});
  return DosStatus::Ok();
}

DosStatus PosixFileSystem::UnlockRange(DosHandle handle, std::uint32_t offset, std::uint32_t length) {
  HandleEntry* entry = Find(handle);
  if (!entry) return DosStatus::Fail(kDosInvalidHandle);
  if (length == 0) return DosStatus::Ok();
  std::vector<LockedRegion>& locks = entry->file->locks;
  const auto held = FindHeld(locks, offset, length);
  if (held == locks.end()) return DosStatus::Fail(kDosLockViolation);
  struct flock region = Region(F_UNLCK, offset, length);
  calls_.Add();
  if (::fcntl(entry->fd.get(), F_OFD_SETLK, &region) != 0) {
    return DosStatusFromErrno(errno, ErrnoSource::kLock);
  }
  locks.erase(held);
  return DosStatus::Ok();
}

DosStatus PosixFileSystem::ResizeLock(DosHandle handle, std::uint32_t offset, std::uint32_t heldLength,
                                      std::uint32_t length) {
  HandleEntry* entry = Find(handle);
  if (!entry) return DosStatus::Fail(kDosInvalidHandle);
  OpenFile& file = *entry->file;
  const auto held = FindHeld(file.locks, offset, heldLength);
  if (heldLength == 0 || length == 0 || held == file.locks.end() || MeetsOwnLock(file.locks, offset, length, &*held)) {
    return DosStatus::Fail(kDosLockViolation);
  }
  if (length == heldLength) return DosStatus::Ok();
  // The kernel takes a longer region whole or refuses it leaving the held one.
  struct flock region = length > heldLength ? Region(file.descriptorWritable ? F_WRLCK : F_RDLCK, offset, length)
                                            : Region(F_UNLCK, offset + length, heldLength - length);
  calls_.Add();
  if (::fcntl(entry->fd.get(), F_OFD_SETLK, &region) != 0) {
    return DosStatusFromErrno(errno, ErrnoSource::kLock);
  }
  held->length = length;
  return DosStatus::Ok();
}

void PosixFileSystem::SetLockFreeStretch(DosHandle handle, std::uint32_t from, std::uint32_t to) {
  HandleEntry* entry = Find(handle);
  if (!entry) return;
  entry->file->lockFreeFrom = from;
  entry->file->lockFreeTo = to;
}

void PosixFileSystem::SetLockFreePrefix(DosHandle handle, std::uint32_t end) {
  HandleEntry* entry = Find(handle);
  if (entry) entry->file->lockFreeEnd = end;
}

DosResult<std::string> PosixFileSystem::HostPath(std::string_view path) { return drives_.ToHost(path); }

}  // namespace bf::platform
