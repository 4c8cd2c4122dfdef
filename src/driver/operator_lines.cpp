/*
 * Sends each operator message through one function, so that control bytes in a file name are
 * replaced before the console gets them.
 */
#include "driver/operator_lines.h"

#include <string>

#include "driver/printable_text.h"
#include "platform/console.h"

namespace bf::driver {

void PrintOpenError(platform::Console& console, std::string_view name) {
  PrintOperatorLine(console, "ERROR: Cannot open file " + std::string(name));
}

void PrintOperatorLine(platform::Console& console, std::string_view text) {
  console.WriteLine(ReplaceControlBytes(text));
}

}  // namespace bf::driver
