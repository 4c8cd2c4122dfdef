// A board description from anywhere: the input is the JSON text the board
// tool's create command reads. It is parsed into a description, or refused
// with one line naming the place; a text that is valid UTF-8 of code page
// 437 characters converts to CP437 and back unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "boardkit/board_description.h"
#include "boardkit/board_json.h"
#include "boardkit/json_text.h"
#include "support/fuzz_world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace bf;
  const std::string_view text = fuzz::AsText({data, size});
  boardkit::BoardDescription description;
  std::string error;
  if (!boardkit::ReadBoardDescription(text, description, error)) {
    fuzz::Require(!error.empty() && error.find('\n') == std::string::npos, "a refusal is one line");
  }
  const std::optional<std::string> cp437 = boardkit::Cp437FromUtf8(text);
  if (cp437) fuzz::Require(boardkit::Utf8FromCp437(*cp437) == text, "CP437 text converts back unchanged");
  return 0;
}
