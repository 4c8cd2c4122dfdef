/*
 * Wraps an engine failure or a DOS error in parentheses with a leading blank, ready to append to a
 * message, and turns CP437 board text into UTF-8.
 */
#include "boardkit/tool_text.h"

#include "isam/engine_error_text.h"
#include "platform/cp437.h"
#include "platform/dos_error_text.h"

namespace bf::boardkit {

std::string CodeText(const isam::Engine& engine) { return " (" + isam::EngineFailureText(engine.error) + ")"; }

std::string DosErrorText(platform::DosError error) {
  return " (" + std::string(platform::DosErrorMeaning(error)) + " (DOS error " + std::to_string(error) + "))";
}

std::string Shown(std::string_view text) { return platform::Cp437ToUtf8(text); }

}  // namespace bf::boardkit
