// Reply templates: a sysop's .MSG file whose macros, names written between
// two "@" (@FIRST@, @DOWNS@), stand for facts about the board, the caller
// and the requested file. ExpandTemplate copies a template line by line
// into a new work file with every known macro replaced by its value; the
// reply writer posts that file and the caller deletes it.
//
// The macros, in lookup order (numbers in decimal, dates and times in the
// host's formats from MAKEWILD.DAT):
//
//   VER, BBS, SYSOP           host version, board name, sysop's first and last name
//   TMSG, TUSER, TFILE,       the board's totals of messages, users, files
//   TCALLS                    and calls (NODEINFO.DAT)
//   USER, FIRST               the caller's stored name; its first word as John
//   PHONE, FROM, CPU          the caller's telephone, town, computer
//   CALLS, MEMO, SEC, SINCE,  calls, memo date, security profile, first call,
//   LASTON                    date and time of the last call
//   UPK, UPS, DOWNK, DOWNS    kilobytes and files uploaded and downloaded
//   MAXDL, MAXDK              downloads and kilobytes today
//   EXDATE, BDATE             expiry date, birth date
//   FILE, DESC                the requested file's name and description
//                             (macros only with file information)
//
// Values that come from callers or uploaders (USER, FIRST, PHONE, FROM,
// CPU, SEC, FILE, DESC) are made safe for a message text (MessageSafeText);
// the sysop's own text is kept as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/host_context.h"
#include "host/make_wild_config.h"
#include "host/node_info.h"
#include "host/user_record.h"

namespace bf::host {

// A template line's macro name is collected for at most this many
// characters; a longer run after an "@" is no name.
inline constexpr std::size_t kMacroNameLimit = 13;

// What the macros are taken from.
struct TemplateFacts {
  const MakeWildConfig& config;
  const UserRecord& user;
  const NodeInfoRecord& node;
  // FILE and DESC are macros only with file information.
  bool hasFileInfo = false;
  std::string_view fileName;
  std::string_view fileDescription;
};

// The value of the macro called name (compared exactly: give it in upper
// case); nullopt when name is no macro.
std::optional<std::string> MacroValue(std::string_view name, const TemplateFacts& facts);

// One template line expanded. The line is scanned from its start, with
// collecting off:
//   "@" while not collecting starts collecting a name (emptied first);
//   "@" while collecting ends it: a name that is a macro (in upper case)
//     replaces the "@name@" by its value, the line is cut to 255
//     characters, and the scan goes on after the value; any other name
//     leaves the line as it is and the scan goes on after the "@";
//   any other character while collecting is added to the name, unless the
//     name holds 13 already: collecting then stops and the name is dropped.
// So @SEC@@USER@ expands both, an unpaired "@" is copied as it stands, and
// a line of any bytes (NUL included) never reads outside itself.
std::string ExpandTemplateLine(std::string_view line, const TemplateFacts& facts);

// Expands the template file templateName into a new work file, made with
// CreateUniqueFile in the current directory: each template line (read as
// at most 255 characters; 1Ah ends the template) becomes one expanded line
// ended by CR LF. The work file is written through the handle it was
// created with. True: outName names the work file, which the caller owns
// (posts and deletes). False, with outName unchanged and no file left open
// or left behind: the template cannot be opened (missing, a directory,
// access denied), the work file cannot be created, or a read or write fails
// on the way (a full disk).
bool ExpandTemplate(HostContext& host, std::string_view templateName, std::string& outName, const UserRecord& user,
                    const NodeInfoRecord& node, bool hasFileInfo, std::string_view fileName,
                    std::string_view fileDescription);

}  // namespace bf::host
