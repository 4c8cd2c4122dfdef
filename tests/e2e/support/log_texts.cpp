/*
 * Reads the log whole and cuts it at each CR LF; a log that cannot be read gives an empty list.
 */
#include "support/log_texts.h"

namespace bf::test {

std::vector<std::string> LogTexts(const TempDir& driveC) {
  constexpr std::size_t kStampLength = 16;
  std::vector<std::string> texts;
  const std::string log = driveC.ReadFile("WC/BRAMBIX.LOG").value_or("");
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find("\r\n", at);
    // Bytes after the last CR LF are left out.
    if (end == std::string::npos) break;
    texts.push_back(log.substr(at + kStampLength, end - at - kStampLength));
    at = end + 2;
  }
  return texts;
}

}  // namespace bf::test
