/*
 * Turns a template file into a work file one line at a time. ExpandTemplate opens both files,
 * gathers the records into TemplateFacts and lets ExpandLines pass each line through
 * ExpandTemplateLine. That scanner asks MacroValue about each name it collects; MacroValue
 * searches a fixed table, then the two file macros, and filters outside text before returning it.
 * A failure after the work file exists removes it, and the output name is set only at the end.
 */
#include "host/template_expansion.h"

#include <array>

#include "host/attachment_files.h"
#include "host/date_time.h"
#include "host/message_text.h"
#include "host/upper_case.h"
#include "platform/text_file.h"

namespace bf::host {
namespace {

constexpr char kMacroMark = '@';

// The stored name up to its first blank, its first letter as stored and the
// letters A-Z after it in lower case: JOHN SMITH gives John.
std::string FirstName(std::string_view name) {
  // With no blank, find gives npos and substr takes the whole name.
  std::string first(name.substr(0, name.find(' ')));
  for (std::size_t i = 1; i < first.size(); ++i) {
    if (first[i] >= 'A' && first[i] <= 'Z') first[i] = static_cast<char>(first[i] - 'A' + 'a');
  }
  return first;
}

std::string DateText(std::uint16_t date, const TemplateFacts& f) { return FormatHostDate(date, f.config.DateFormat()); }

struct Macro {
  std::string_view name;
  // A plain function pointer, to which the captureless lambdas below convert, so the table can be
  // constexpr.
  std::string (*value)(const TemplateFacts&);
  // The value is outside text (a caller's or an uploader's).
  bool outside;
};

// The macro table in lookup order.
constexpr std::array kMacros{
    Macro{"VER", [](const TemplateFacts& f) { return f.config.VersionText(); }, false},
    Macro{"BBS", [](const TemplateFacts& f) { return f.config.BoardName(); }, false},
    Macro{"SYSOP", [](const TemplateFacts& f) { return f.config.SysopFirstName() + " " + f.config.SysopLastName(); },
          false},
    Macro{"TMSG", [](const TemplateFacts& f) { return std::to_string(f.node.TotalMessages()); }, false},
    Macro{"TUSER", [](const TemplateFacts& f) { return std::to_string(f.node.TotalUsers()); }, false},
    Macro{"TFILE", [](const TemplateFacts& f) { return std::to_string(f.node.TotalFiles()); }, false},
    Macro{"TCALLS", [](const TemplateFacts& f) { return std::to_string(f.node.TotalCalls()); }, false},
    Macro{"USER", [](const TemplateFacts& f) { return f.user.Name(); }, true},
    Macro{"FIRST", [](const TemplateFacts& f) { return FirstName(f.user.Name()); }, true},
    Macro{"PHONE", [](const TemplateFacts& f) { return f.user.Phone(); }, true},
    Macro{"FROM", [](const TemplateFacts& f) { return f.user.From(); }, true},
    Macro{"CPU", [](const TemplateFacts& f) { return f.user.Computer(); }, true},
    Macro{"CALLS", [](const TemplateFacts& f) { return std::to_string(f.user.Calls()); }, false},
    Macro{"MEMO", [](const TemplateFacts& f) { return DateText(f.user.MemoDate(), f); }, false},
    Macro{"SEC", [](const TemplateFacts& f) { return f.user.SecurityProfile(); }, true},
    Macro{"SINCE", [](const TemplateFacts& f) { return DateText(f.user.FirstCallDate(), f); }, false},
    Macro{"LASTON",
          [](const TemplateFacts& f) {
            return FormatHostDateTime(f.user.LastCall(), f.config.DateFormat(), f.config.TimeFormat());
          },
          false},
    Macro{"UPK", [](const TemplateFacts& f) { return std::to_string(f.user.KilobytesUploaded()); }, false},
    Macro{"UPS", [](const TemplateFacts& f) { return std::to_string(f.user.Uploads()); }, false},
    Macro{"DOWNK", [](const TemplateFacts& f) { return std::to_string(f.user.KilobytesDownloaded()); }, false},
    Macro{"DOWNS", [](const TemplateFacts& f) { return std::to_string(f.user.Downloads()); }, false},
    Macro{"MAXDL", [](const TemplateFacts& f) { return std::to_string(f.user.DownloadsToday()); }, false},
    Macro{"MAXDK", [](const TemplateFacts& f) { return std::to_string(f.user.KilobytesToday()); }, false},
    Macro{"EXDATE", [](const TemplateFacts& f) { return DateText(f.user.ExpiryDate(), f); }, false},
    Macro{"BDATE", [](const TemplateFacts& f) { return DateText(f.user.BirthDate(), f); }, false},
};

// The two macros that exist only with file information.
std::optional<std::string> FileMacroValue(std::string_view name, const TemplateFacts& f) {
  // Without file information FILE is an unknown name, so @FILE@ stays in the line as written.
  if (!f.hasFileInfo) return std::nullopt;
  // Filtered here because these two values do not pass through the table's outside flag.
  if (name == "FILE") return MessageSafeText(f.fileName);
  if (name == "DESC") return MessageSafeText(f.fileDescription);
  return std::nullopt;
}

// The directory the work file goes into: the current one, ending in "\".
std::string WorkFileDirectory(platform::FileSystem& files) {
  std::string directory = files.CurrentDirectory();
  // The empty test must come first, since back() needs at least one character.
  if (directory.empty() || (directory.back() != '\\' && directory.back() != '/')) directory.push_back('\\');
  return directory;
}

// Copies every line of the open template into the open work file.
bool ExpandLines(platform::TextFileReader& in, platform::TextFileWriter& out, const TemplateFacts& facts) {
  for (;;) {
    platform::DosResult<std::optional<std::string>> line = in.ReadLine();
    if (!line.ok()) return false;
    // A good result without a line is the end of the template, unlike the read error above.
    if (!line.value) return true;
    if (!out.WriteLine(ExpandTemplateLine(*line.value, facts)).ok()) return false;
  }
}

}  // namespace

std::optional<std::string> MacroValue(std::string_view name, const TemplateFacts& facts) {
  for (const Macro& macro : kMacros) {
    if (macro.name != name) continue;
    std::string value = macro.value(facts);
    return macro.outside ? MessageSafeText(value) : value;
  }
  return FileMacroValue(name, facts);
}

std::string ExpandTemplateLine(std::string_view line, const TemplateFacts& facts) {
  // A copy, because replacements change the text while it is scanned.
  std::string text(line.substr(0, platform::kTextLineLimit));
  if (text.find(kMacroMark) == std::string::npos) return text;

  bool collecting = false;
  std::string name;
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c != kMacroMark) {
      if (collecting) {
        // A name of 13 characters still counts; the fourteenth ends collecting, and the next "@"
        // then opens a new name.
        if (name.size() < kMacroNameLimit) {
          name.push_back(c);
        } else {
          collecting = false;
          name.clear();
        }
      }
      ++at;
      continue;
    }
    if (!collecting) {
      name.clear();
      collecting = true;
      ++at;
      continue;
    }
    collecting = false;
    // Folding lets @first@ match FIRST. It keeps the length, so name.size() still measures the
    // text in the line.
    const std::optional<std::string> value = MacroValue(UpperCase(name), facts);
    if (!value) {
      // The closing "@" is not reused as an opening one: in @NONE@USER@ the second mark ends NONE,
      // USER passes as plain text and the third mark starts a new name.
      ++at;
      continue;
    }
    // at is the closing "@"; the opening one stands name.size() + 1 before it.
    const std::size_t start = at - name.size() - 1;
    // In "Hi @USER@!" the closing mark is at 8 and the name has 4 characters, so start is 3 and 6
    // characters are replaced. After a value of 10 characters the scan resumes at 13, on the "!".
    text.replace(start, name.size() + 2, *value);
    if (text.size() > platform::kTextLineLimit) text.resize(platform::kTextLineLimit);
    // Skipping the value keeps an "@" inside it from being taken as a macro mark. If the cut above
    // shortened the value, at lies past the end and the loop stops.
    at = start + value->size();
  }
  return text;
}

bool ExpandTemplate(HostContext& host, std::string_view templateName, std::string& outName, const UserRecord& user,
                    const NodeInfoRecord& node, bool hasFileInfo, std::string_view fileName,
                    std::string_view fileDescription) {
  platform::FileSystem& files = host.platform.files;
  platform::TextFileReader in(files);
  // Opened before the work file is created, so a missing template leaves nothing to delete.
  if (!in.Open(templateName).ok()) return false;

  UniqueFileHandle work(files);
  if (CreateUniqueFile(host, WorkFileDirectory(files), work) != 0) return false;
  platform::TextFileWriter out(files);
  // The writer takes over the handle, while work still knows the file's name for Remove and Name
  // below.
  out.Adopt(work.Release());

  // Holds references and views into the arguments, so it must not outlive this call.
  const TemplateFacts facts{host.makeWildConfig, user, node, hasFileInfo, fileName, fileDescription};
  const bool expanded = ExpandLines(in, out, facts);
  in.Close();
  // Closed even when expansion failed, so that the file is no longer open when it is removed. A
  // failed close also counts as a failed expansion.
  const bool closed = out.Close().ok();
  if (!expanded || !closed) {
    work.Remove();
    return false;
  }
  outName = work.Name();
  return true;
}

}  // namespace bf::host
