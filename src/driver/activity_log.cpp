#include "driver/activity_log.h"

#include "driver/number_text.h"
#include "driver/printable_text.h"
#include "driver/run_state.h"
#include "driver/run_time_failure.h"
#include "platform/text_file.h"

namespace bf::driver {
namespace {

std::string TwoDigits(int v) { return ZeroPadded(v, 2); }

std::string LogPath(std::string_view homePath) { return std::string(homePath) + std::string(kLogFileName); }

[[noreturn]] void LogFailure() { throw RunTimeFailure(failure_number::kLogWrite, FailureSite::kLogWrite); }

// The directory part of homePath: what a new log would be created in.
std::string_view HomeDirectory(std::string_view homePath) {
  // A bare drive ("C:\") or the root stays as it is; otherwise the final
  // separator goes.
  if (homePath.size() > 1 && (homePath.back() == '\\' || homePath.back() == '/') &&
      !(homePath.size() == 3 && homePath[1] == ':'))
    homePath.remove_suffix(1);
  return homePath;
}

}  // namespace

std::string FormatLogLine(const platform::LocalDateTime& t, std::string_view text) {
  std::string line = TwoDigits(t.day) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.year % 100) + " " +
                     TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + "  " + ReplaceControlBytes(text);
  if (line.size() > kLogLineLimit) line.resize(kLogLineLimit);
  return line;
}

void WriteLogLine(RunState& run, std::string_view text) {
  const std::string line = FormatLogLine(run.platform.clock.Now(), text);
  platform::TextFileWriter log(run.platform.files);
  if (!log.Append(LogPath(run.host.homePath)).ok()) LogFailure();
  if (!log.WriteLine(line).ok()) LogFailure();
  if (!log.Close().ok()) LogFailure();
}

bool LogCanBeWritten(platform::FileSystem& files, std::string_view homePath) {
  const std::string path = LogPath(homePath);
  const platform::DosResult<platform::FileAttributes> log = files.GetAttributes(path);
  if (!log.ok()) return false;
  if (log.value.exists) {
    if (log.value.directory) return false;
    const platform::DosResult<platform::DosHandle> opened = files.Open(path, platform::kAccessReadWrite);
    if (!opened.ok()) return false;
    return files.Close(opened.value).ok();
  }
  const platform::DosResult<platform::FileAttributes> home = files.GetAttributes(HomeDirectory(homePath));
  return home.ok() && home.value.exists && home.value.directory && !home.value.readOnly;
}

}  // namespace bf::driver

