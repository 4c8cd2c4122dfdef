/*
 * Builds the text of a message, either from a list of lines in memory or from a text file cut into
 * parts. Both ways pass each line through the same cut and replacement and finish with the same
 * trailer. The file reader keeps one line ahead of the part being built, so the end of the file is
 * known before a part is closed.
 */
#include "host/message_text.h"

namespace bf::host {
namespace {

constexpr char kReplacement = '?';

// Bytes that end a line or the text for a reader of the message.
constexpr std::string_view kStructureBytes{"\x0A\x0D\x1A", 3};
// Those, and the bytes that reach a reader's terminal as controls.
constexpr std::string_view kUnsafeBytes{"\x00\x0A\x0D\x1A\x1B", 5};

// One byte replaces one byte, so the length is unchanged and a line already cut stays within its
// limit.
std::string ReplaceBytes(std::string_view text, std::string_view bytes) {
  std::string safe(text);
  for (char& c : safe) {
    if (bytes.find(c) != std::string_view::npos) c = kReplacement;
  }
  return safe;
}

}  // namespace

std::string MessageSafeText(std::string_view value) { return ReplaceBytes(value, kUnsafeBytes); }

void AppendMessageLine(std::string& text, std::string_view line) {
  text += ReplaceBytes(line.substr(0, kMessageLineLimit), kStructureBytes);
  text.push_back(kMessageLineEnd);
}

void AppendMessageTrailer(std::string& text, std::string_view tagLine) {
  AppendMessageLine(text, kMessageTrailerRule);
  AppendMessageLine(text, tagLine);
  text.push_back(kMessageTextEnd);
}

std::string LineListText(std::span<const std::string> lines, std::string_view tagLine) {
  std::string text;
  for (const std::string& line : lines) {
    if (line == kEndOfMessageMarker) break;
    AppendMessageLine(text, line);
  }
  AppendMessageTrailer(text, tagLine);
  return text;
}

platform::DosStatus MessageTextParts::Open(std::string_view path) {
  next_.reset();
  ended_ = false;
  const platform::DosStatus opened = reader_.Open(path);
  if (!opened.ok()) {
    ended_ = true;
    return opened;
  }
  return ReadAhead();
}

// The end of the file is no error: the status is ok and next_ is left empty.
platform::DosStatus MessageTextParts::ReadAhead() {
  platform::DosResult<std::optional<std::string>> line = reader_.ReadLine();
  if (!line.ok()) {
    next_.reset();
    ended_ = true;
    reader_.Close();
    return line.status;
  }
  next_ = std::move(line.value);
  return platform::DosStatus::Ok();
}

platform::DosResult<std::string> MessageTextParts::NextPart(std::string_view tagLine) {
  std::string text;
  std::size_t lines = 0;
  // 147 full lines make 147 * 80 = 11,760 characters, so the line count ends a part first; the
  // longest trailer (85) brings it to 11,845.
  while (next_ && lines < kMessagePartLineLimit && text.size() < kMessagePartTextLimit) {
    AppendMessageLine(text, *next_);
    ++lines;
    const platform::DosStatus read = ReadAhead();
    if (!read.ok()) return {read, {}};
  }
  // Thanks to the line read ahead, a file of exactly 147 lines ends here instead of giving a
  // second part with only a trailer.
  if (!next_) {
    ended_ = true;
    reader_.Close();
  }
  AppendMessageTrailer(text, tagLine);
  return {platform::DosStatus::Ok(), std::move(text)};
}

}  // namespace bf::host
