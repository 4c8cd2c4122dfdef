#include "host/copies_in_progress.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <vector>

#include "host/dos_path.h"
#include "host/host_context.h"
#include "host/message_reader.h"
#include "host/plain_dos_name.h"
#include "host/upper_case.h"
#include "platform/writer_lock.h"

namespace bf::host {
namespace {

constexpr std::string_view kListPrefix = "BF";
constexpr std::string_view kListExtension = ".PND";
constexpr int kListNumbers = 1'000'000;  // BF000000 to BF999999
// A list holds a line per copy and run: far below this. A bigger file is
// none of ours to read.
constexpr std::uint32_t kListLimit = 1u << 20;
constexpr std::uint8_t kListAccess = platform::kAccessReadWrite | platform::kShareDenyNone;

std::string ListName(int number) {
  std::string digits = std::to_string(number);
  digits.insert(0, 6 - digits.size(), '0');
  return std::string(kListPrefix) + digits + std::string(kListExtension);
}

// What an ended run's list says: the copies not settled, with their
// conference. nullopt when it is not a list as a run writes it.
std::optional<std::map<std::string, int>> UnsettledCopies(std::string_view text) {
  std::map<std::string, int> started;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string kind, first, second, more;
    fields >> kind >> first >> second >> more;
    if (!more.empty()) return std::nullopt;
    if (kind == "C" && !second.empty()) {
      int conference = 0;
      const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), conference);
      if (error != std::errc{} || end != first.data() + first.size() || conference < 0) return std::nullopt;
      started[UpperCase(second)] = conference;
    } else if (kind == "S" && second.empty() && !first.empty()) {
      started.erase(UpperCase(first));
    } else {
      return std::nullopt;
    }
  }
  return started;
}

// The whole of the open list; nullopt when it cannot be read or is too big.
std::optional<std::string> ReadList(platform::FileSystem& files, platform::DosHandle handle) {
  const platform::DosResult<std::uint32_t> end = files.Seek(handle, 0, platform::SeekFrom::kEnd);
  if (!end.ok() || end.value > kListLimit || !files.Seek(handle, 0, platform::SeekFrom::kStart).ok()) {
    return std::nullopt;
  }
  std::string text(end.value, '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const std::size_t chunk = std::min<std::size_t>(text.size() - done, 0x8000);
    const auto read = files.Read(handle, std::span(reinterpret_cast<std::uint8_t*>(text.data() + done), chunk));
    if (!read.ok() || read.value == 0) return std::nullopt;
    done += read.value;
  }
  return text;
}

// Deletes the unsettled copies of one ended run that no message names;
// true when the list is done with (every copy settled or deleted).
bool ClearCopies(HostContext& host, const std::map<std::string, int>& unsettled) {
  bool done = true;
  for (const auto& [copy, conference] : unsettled) {
    // Only a plain name joined to the attachment directory is ever deleted.
    if (!IsPlainDosName(copy) || IsCopiesListName(copy)) continue;
    const std::string path = JoinDirectory(host.attachDirectory, copy);
    const auto attributes = host.platform.files.GetAttributes(path);
    if (!attributes.ok() || !attributes.value.exists) continue;
    const std::optional<bool> named = MessageNamesCopy(host, conference, copy);
    if (!named) {
      done = false;  // that base cannot be read now: the next run looks again
      continue;
    }
    if (!*named && !host.platform.files.Delete(path).ok()) done = false;
  }
  return done;
}

// One list found in the attachment directory.
void ClearList(HostContext& host, const std::string& path) {
  platform::FileSystem& files = host.platform.files;
  const platform::DosResult<platform::DosHandle> opened = files.Open(path, kListAccess);
  if (!opened.ok()) return;
  const platform::DosHandle handle = opened.value;
  // Held: its run is still going.
  if (files.LockRange(handle, platform::kWriterLockOffset, platform::kWriterLockLength).ok()) {
    const std::optional<std::string> text = ReadList(files, handle);
    const std::optional<std::map<std::string, int>> unsettled =
        text ? UnsettledCopies(*text) : std::optional<std::map<std::string, int>>{};
    if (unsettled && ClearCopies(host, *unsettled)) files.Delete(path);
  }
  files.Close(handle);
}

}  // namespace

bool IsCopiesListName(std::string_view name) {
  const std::string upper = UpperCase(name);
  if (upper.size() != kListPrefix.size() + 6 + kListExtension.size()) return false;
  if (!upper.starts_with(kListPrefix) || !upper.ends_with(kListExtension)) return false;
  return std::all_of(upper.begin() + kListPrefix.size(), upper.end() - kListExtension.size(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

CopiesInProgress::~CopiesInProgress() { Finish(); }

void CopiesInProgress::Finish() {
  // A copy still unsettled (its post's outcome unknown) is the next run's
  // to look at: its list stays, its lock going with the handle.
  if (!unsettled_.empty()) Forget();
  else End();
}

bool CopiesInProgress::Create(std::string_view directory) {
  for (int number = 0; number < kListNumbers; ++number) {
    const std::string path = JoinDirectory(directory, ListName(number));
    const platform::DosResult<platform::DosHandle> created = files_.CreateNew(path);
    if (!created.ok()) {
      if (created.status.error == platform::kDosFileExists) continue;
      return false;
    }
    // A run clearing lists may have taken the new one's lock first: then
    // it is that run's to delete, and this run makes another.
    if (!files_.LockRange(created.value, platform::kWriterLockOffset, platform::kWriterLockLength).ok()) {
      files_.Close(created.value);
      continue;
    }
    // Deleted by such a run after all, before the lock was taken here.
    const auto attributes = files_.GetAttributes(path);
    if (!attributes.ok() || !attributes.value.exists) {
      files_.Close(created.value);
      continue;
    }
    handle_ = created.value;
    path_ = path;
    return true;
  }
  return false;
}

bool CopiesInProgress::Append(const std::string& line) {
  if (handle_ == platform::kNoHandle) return false;
  const std::string text = line + "\r\n";
  // Only this run writes the list, so its handle stands at the list's end.
  const auto written =
      files_.Write(handle_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return written.ok() && written.value == text.size();
}

bool CopiesInProgress::Ready(std::string_view directory) {
  if (handle_ != platform::kNoHandle && unsettled_.empty()) {
    // A list no longer in the directory would take the next lines where no
    // later run looks: it is made again.
    // (Not deleted by name: that name may be another run's list now.)
    const auto attributes = files_.GetAttributes(path_);
    if (attributes.ok() && !attributes.value.exists) Forget();
  }
  return handle_ != platform::kNoHandle || Create(directory);
}

bool CopiesInProgress::Started(int conference, std::string_view name) {
  if (handle_ == platform::kNoHandle) return false;
  if (!Append("C " + std::to_string(conference) + " " + std::string(name))) {
    EndIfIdle();
    return false;
  }
  unsettled_.insert(std::string(name));
  return true;
}

void CopiesInProgress::EndIfIdle() {
  // A list that names nothing in progress is no use.
  if (unsettled_.empty()) End();
}

bool CopiesInProgress::Taken(std::string_view name) {
  if (handle_ == platform::kNoHandle || unsettled_.erase(std::string(name)) == 0) return false;
  if (Append("S " + std::string(name))) return true;
  EndIfIdle();
  return false;
}

void CopiesInProgress::Settled(std::string_view name) {
  if (handle_ == platform::kNoHandle || unsettled_.erase(std::string(name)) == 0) return;
  // Nothing left in progress: the empty list says so, and the next copy's
  // line starts it again.
  if (!unsettled_.empty()) Append("S " + std::string(name));
  EmptyWhenIdle();
}

void CopiesInProgress::EmptyWhenIdle() {
  if (!unsettled_.empty() || handle_ == platform::kNoHandle) return;
  // An empty write cuts the file at the position.
  const bool emptied = files_.Seek(handle_, 0, platform::SeekFrom::kStart).ok() &&
                       files_.Write(handle_, std::span<const std::uint8_t>{}).ok();
  if (!emptied) End();
}

void CopiesInProgress::End() {
  if (handle_ == platform::kNoHandle) return;
  files_.Delete(path_);
  Forget();
}

void CopiesInProgress::Forget() {
  if (handle_ != platform::kNoHandle) files_.Close(handle_);
  handle_ = platform::kNoHandle;
  path_.clear();
  unsettled_.clear();
}

void ClearAbandonedCopies(HostContext& host) {
  if (host.attachDirectory.empty()) return;
  const auto names = host.platform.files.ListFiles(host.attachDirectory);
  if (!names.ok()) return;
  for (const std::string& name : names.value) {
    if (IsCopiesListName(name)) ClearList(host, JoinDirectory(host.attachDirectory, name));
  }
}

}  // namespace bf::host
