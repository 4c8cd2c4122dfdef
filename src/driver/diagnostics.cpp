/*
 * Keeps each reported text unconverted, and writes it as UTF-8 when an output is set.
 */
#include "driver/diagnostics.h"

#include "platform/cp437.h"

namespace bf::driver {

void Diagnostics::Report(std::string_view text) {
  lines_.emplace_back(text);
  if (output_) output_->Write(std::string(kDiagnosticPrefix) + platform::Cp437ToUtf8(text) + "\n");
}

}  // namespace bf::driver
