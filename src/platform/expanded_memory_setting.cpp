/*
 * Turns the variable's text into either a page count or an error text that quotes it, cut to 40
 * characters.
 */
#include "platform/expanded_memory_setting.h"

#include <algorithm>

namespace bf::platform {

EmsPagesSetting ParseEmsPages(std::optional<std::string_view> value) {
  if (!value) return {};
  const bool digits =
      !value->empty() && std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; });
  std::uint32_t pages = 0;
  bool fits = digits;
  for (std::size_t i = 0; fits && i < value->size(); ++i) {
    pages = pages * 10 + static_cast<std::uint32_t>((*value)[i] - '0');
    // Testing after each digit stops at the first excess, so a long value cannot overflow: at most
    // 65535 before a digit gives at most 655359 after it.
    fits = pages <= kMaxEmsPages;
  }
  if (fits) return {pages, std::nullopt};
  // The value is shown as the variable held it, but only printable ASCII.
  std::string shown;
  for (const char c : value->substr(0, 40)) shown += c >= ' ' && c <= '~' ? c : '?';
  if (value->size() > 40) shown += "...";
  return {0, std::string(kEmsPagesVariable) + "=\"" + shown + "\" is not a whole number of 16 KB pages from 0 to " +
                 std::to_string(kMaxEmsPages)};
}

}  // namespace bf::platform
