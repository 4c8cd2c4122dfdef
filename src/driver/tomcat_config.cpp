/*
 * Reads the mail door's configuration and keeps one value of it, the ID, in the run state.
 * ReadTomCatConfig passes each line to ParseTomCatLine and looks for the ID key; since both halves
 * come back upper-cased, the case used in the file does not matter.
 */
#include "driver/tomcat_config.h"

#include <optional>

#include "driver/operator_lines.h"
#include "driver/run_state.h"
#include "host/failure_text.h"
#include "host/upper_case.h"
#include "platform/text_file.h"

namespace bf::driver {
namespace {

constexpr std::string_view kFileName = "TOMCAT.CFG";
constexpr std::string_view kIdKey = "ID";

}  // namespace

TomCatSetting ParseTomCatLine(std::string_view line) {
  // Tested before blanks are dropped: " ;ID=5" is no comment but a setting with the key ";ID",
  // which matches nothing.
  if (!line.empty() && line.front() == ';') return {};
  std::string key;
  std::string value;
  bool inValue = false;
  for (const char c : line) {
    if (c == ' ') continue;
    // "id = a=b 1" gives the key "ID" and the value "AB1".
    if (c == '=') {
      inValue = true;
      continue;
    }
    (inValue ? value : key).push_back(c);
  }
  return {host::UpperCase(key), host::UpperCase(value)};
}

bool ReadTomCatConfig(RunState& run) {
  const std::string path = run.host.homePath + std::string(kFileName);
  platform::TextFileReader file(run.platform.files);
  if (const platform::DosStatus opened = file.Open(path); !opened.ok()) {
    PrintOpenError(run.platform.console, path);
    run.diagnostics.Report("cannot read the mail door's configuration " +
                           host::DescribeFailure(run.platform.files, path, opened.error));
    return false;
  }
  for (;;) {
    const platform::DosResult<std::optional<std::string>> line = file.ReadLine();
    if (!line.ok() || !line.value) break;
    const TomCatSetting setting = ParseTomCatLine(*line.value);
    // A later ID line replaces an earlier one, even with nothing: "ID=5" followed by "ID=" leaves
    // the ID empty, and the result is false.
    if (setting.key == kIdKey) run.tomCatId = setting.value;
  }
  file.Close();
  if (run.tomCatId.empty()) {
    run.diagnostics.Report(host::PathOnThisMachine(run.platform.files, path) +
                           " has no ID line with a value: the mail door is not configured");
    return false;
  }
  return true;
}

}  // namespace bf::driver
