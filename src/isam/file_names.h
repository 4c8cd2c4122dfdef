// Operations on data-set names: the name given to OpenDataSet, in DOS form
// ("C:\WC\MSGS\MSG001", or "MSG001;IDX\MSG001" with a separate index name),
// before the platform maps it to a host path.
//
// A data-set name holds at most 192 characters. A longer one is refused,
// never cut: a cut name opens a different data set. The names built from it
// (ForceExtension) are never cut either, whatever their length: the data,
// index and .DIA names of one data set must stay three distinct files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bf::isam {

inline constexpr std::size_t kMaxDataSetName = 192;

// Deletes every blank (20h) from s.
void RemoveBlanks(std::string& s);

struct SplitName {
  std::string first;  // the data name: the text before the first ";"
  std::string rest;   // the index name: the text between the first and second ";"
};

// Removes the blanks of s and splits it at its first ";". Without ";" both
// parts are the whole text ("ABC" gives ABC twice; "A B;C" gives AB and C).
// Anything from a second ";" on is ignored ("A;B;C" gives A and B).
// nullopt when s is longer than kMaxDataSetName (blanks included).
std::optional<SplitName> SplitAtSemicolon(std::string_view s);

// The same split of a name that holds no blanks, as views into it.
struct SplitNameView {
  std::string_view first;
  std::string_view rest;
};
SplitNameView SplitBlanklessAtSemicolon(std::string_view blankless);

// dotPos := the 1-based position of the last "." of name, 0 when there is
// none. True when dotPos > 0 and no directory separator ("\" or "/") follows
// it, so a dot in a directory name is no extension. The whole name is
// examined.
bool HasExtension(std::string_view name, std::size_t& dotPos);
bool HasExtension(std::string_view name);

// name with its extension replaced by ext (everything after its last "."),
// or, when it has none, name + "." + ext. "C:\DATA.DIR\USERS" gives
// C:\DATA.DIR\USERS.IX; "USERS.OLD" and "USERS." give USERS.IX.
// Nothing is cut.
std::string ForceExtension(std::string_view name, std::string_view ext);
// The same, made in into (whose memory serves again).
void ForceExtension(std::string_view name, std::string_view ext, std::string& into);

}  // namespace bf::isam
