// The text of a message this program posts, as it is stored after the
// 247-byte header:
//
//   the reply's lines, each cut to 79 characters and ended by CR (0Dh)
//   "---" CR
//   the tag line CR
//   1Ah
//
// The header's text length counts all of it, the 1Ah included. A text built
// from a file is cut into parts, one message each: a part takes at most 147
// lines, and no further line once it holds 11,900 characters, so the text
// stays below the 12,001 bytes the host's readers accept.
//
// CR ends a line and 1Ah ends the text for every reader of the message, so
// no line may carry either: outside text (a caller's file name, a file's
// description, a user's fields) is made safe with MessageSafeText before it
// goes into a line, and the layout itself replaces any CR, LF or 1Ah left
// in a line. The sysop's own template text is kept as written.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/text_file.h"

namespace bf::host {

inline constexpr std::size_t kMessageLineLimit = 79;
inline constexpr std::size_t kMessagePartLineLimit = 147;
inline constexpr std::size_t kMessagePartTextLimit = 11900;

inline constexpr char kMessageLineEnd = '\x0D';
inline constexpr char kMessageTextEnd = '\x1A';
inline constexpr std::string_view kMessageTrailerRule = "---";
// A line list ends at this line; it and the lines after it are not stored.
inline constexpr std::string_view kEndOfMessageMarker = "*EOM*";

// value with every byte that would change the text's structure or reach a
// reader's terminal as a control replaced by "?": 00h, 0Ah, 0Dh, 1Ah, 1Bh.
std::string MessageSafeText(std::string_view value);

// Appends line cut to 79 characters, CR, LF and 1Ah in it replaced by "?",
// and a CR.
void AppendMessageLine(std::string& text, std::string_view line);

// Appends the trailer: "---" and CR, the tag line as a line (above), 1Ah.
void AppendMessageTrailer(std::string& text, std::string_view tagLine);

// The text of a reply built from a list of lines: the lines up to the first
// one that equals "*EOM*" (which and whatever follows it are left out), then
// the trailer.
std::string LineListText(std::span<const std::string> lines, std::string_view tagLine);

// A text file read as the parts of a reply, each part's text complete with
// its trailer. The file is read as the run time's text files are
// (platform/text_file.h: lines end at CR LF, LF or CR; 1Ah ends the text; a
// line is read as at most 255 characters).
class MessageTextParts {
 public:
  explicit MessageTextParts(platform::FileSystem& files) : reader_(files) {}

  // Opens the file and reads ahead its first line. Errors as
  // TextFileReader::Open, or the failed read.
  platform::DosStatus Open(std::string_view path);

  // The next part: lines while the file has more, fewer than 147 were taken
  // and the part holds fewer than 11,900 characters; then the trailer. A
  // file without lines gives one part that is only the trailer. After the
  // part that ends the file the file is closed and AtEnd() is true. The
  // failed read's status on a read error (the file is then closed too).
  // Called only after a successful Open and while !AtEnd().
  platform::DosResult<std::string> NextPart(std::string_view tagLine);

  // The part that ended the file has been read (or a read failed).
  bool AtEnd() const { return ended_; }

 private:
  platform::DosStatus ReadAhead();

  platform::TextFileReader reader_;
  std::optional<std::string> next_;
  bool ended_ = false;
};

}  // namespace bf::host
