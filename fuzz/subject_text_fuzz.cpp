// A request message from anywhere: the input is a stored message (its
// header and text, as the conference scan reads it from the base) and an
// alias file (InputParts: the message, then BRAMBIX.XRF's lines). The
// subject is split into a request as the scan does, the text goes through
// the message text layout as a reply's lines and as a text file. Checked:
// the request's fields stay within their capacity and the password holds no
// blank; keys stay within 30 bytes; the layout lets no byte through that
// would end a line or the text, and a part of a reply stays below what the
// host's readers accept.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/conference_scan.h"
#include "driver/cross_reference.h"
#include "driver/request_processor.h"
#include "driver/request_record.h"
#include "host/message_header.h"
#include "host/message_reader.h"
#include "host/message_text.h"
#include "support/fuzz_world.h"

namespace {

using namespace bf;

constexpr std::size_t kPartsLimit = 64;
// The header and the text the host's readers take.
constexpr std::size_t kReaderTextLimit = host::kMessageBufferSize - host::MessageHeader::kSize;

std::vector<std::string> Lines(std::string_view text, char end) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t at = text.find(end);
    lines.emplace_back(text.substr(0, at));
    text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
  }
  return lines;
}

std::vector<driver::CrossReferenceEntry> Aliases(std::string_view text) {
  std::vector<driver::CrossReferenceEntry> aliases;
  for (const std::string& line : Lines(text, '\n')) {
    if (aliases.size() == driver::kCrossReferenceSize) break;
    aliases.push_back(driver::ParseCrossReferenceLine(line));
  }
  return aliases;
}

void SplitSubject(const host::MessageHeader& header, const std::vector<driver::CrossReferenceEntry>& aliases) {
  const driver::RequestRecord request =
      driver::MakeRequest(header.Sender(), header.Subject(), aliases.data(), aliases.size());
  constexpr std::size_t kCapacity = driver::RequestRecord::kFieldCapacity;
  fuzz::Require(request.fromName.size() <= kCapacity && request.fileName.size() <= kCapacity &&
                    request.password.size() <= kCapacity,
                "a request's fields hold at most 35 characters");
  fuzz::Require(request.password.find(' ') == std::string::npos, "a password holds no blank");
  for (int k = 0; k <= 7; ++k) fuzz::Require(host::MessageKey(header, k).size() <= 30, "a message key fits 30 bytes");
}

// No line of the text may carry CR, LF or 1Ah: CR only ends lines, 1Ah only the text.
void RequireLaidOut(std::string_view text) {
  fuzz::Require(!text.empty() && text.back() == host::kMessageTextEnd, "a laid-out text ends with 1Ah");
  const std::string_view body = text.substr(0, text.size() - 1);
  fuzz::Require(body.find_first_of(std::string_view("\x0A\x1A", 2)) == std::string_view::npos,
                "a laid-out text carries no LF and no 1Ah but its end");
  for (const std::string& line : Lines(body, host::kMessageLineEnd)) {
    fuzz::Require(line.size() <= host::kMessageLineLimit, "a laid-out line holds at most 79 characters");
  }
}

void LayOutText(fuzz::FuzzWorld& world, std::string_view text, std::string_view tagLine) {
  const std::string safe = host::MessageSafeText(text);
  fuzz::Require(safe.size() == text.size() &&
                    safe.find_first_of(std::string_view("\x00\x0A\x0D\x1A\x1B", 5)) == std::string::npos,
                "MessageSafeText leaves no control that changes a text");
  const std::vector<std::string> lines = Lines(text, host::kMessageLineEnd);
  RequireLaidOut(host::LineListText(lines, tagLine));

  world.WriteFile("TX/TEXT.MSG", fuzz::AsBytes(text));
  host::MessageTextParts parts(world.platform.files);
  if (!parts.Open("C:\\TX\\TEXT.MSG").ok()) return;
  for (std::size_t n = 0; n < kPartsLimit && !parts.AtEnd(); ++n) {
    const platform::DosResult<std::string> part = parts.NextPart(tagLine);
    if (!part.ok()) break;
    RequireLaidOut(part.value);
    fuzz::Require(part.value.size() <= kReaderTextLimit, "a reply's part stays within what the host's readers take");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzWorld& world = fuzz::World();
  static const std::string tagLine = driver::BuildTagLine();
  fuzz::InputParts parts({data, size});
  const ConstBytes stored = parts.Next();
  const std::vector<driver::CrossReferenceEntry> aliases = Aliases(fuzz::AsText(parts.Rest()));

  const host::MessageBuffer message{{stored.begin(), stored.end()}};
  const host::MessageHeader header = message.Header();
  const std::string text = message.Text();
  fuzz::Require(text.size() <= header.TextLength(), "a message's text is at most its stated length");
  SplitSubject(header, aliases);
  const std::vector<std::uint8_t> composed = host::ComposeMessage(header, text);
  fuzz::Require(composed.size() == host::MessageHeader::kSize + text.size(), "a composed message is header and text");
  LayOutText(world, text, tagLine);
  return 0;
}
