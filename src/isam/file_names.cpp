/*
 * Takes a data-set name apart into its data and index names, and swaps or adds extensions. The
 * length limit is applied only in SplitAtSemicolon; the other functions work on whatever length
 * they get.
 */
#include "isam/file_names.h"

#include <algorithm>

namespace bf::isam {

void RemoveBlanks(std::string& s) { s.erase(std::remove(s.begin(), s.end(), ' '), s.end()); }

SplitNameView SplitBlanklessAtSemicolon(std::string_view blankless) {
  const std::size_t first = blankless.find(';');
  if (first == std::string_view::npos) return {blankless, blankless};
  const std::string_view rest = blankless.substr(first + 1);
  // Without a second ";" find gives npos and substr keeps all of rest. "ABC;" gives an empty index
  // name.
  return {blankless.substr(0, first), rest.substr(0, rest.find(';'))};
}

std::optional<SplitName> SplitAtSemicolon(std::string_view s) {
  if (s.size() > kMaxDataSetName) return std::nullopt;
  std::string name(s);
  RemoveBlanks(name);
  const SplitNameView split = SplitBlanklessAtSemicolon(name);
  // The views point into the local name, so they are copied into strings before it goes.
  return SplitName{std::string(split.first), std::string(split.rest)};
}

bool HasExtension(std::string_view name, std::size_t& dotPos) {
  // One pass from the end to the last dot.
  bool separatorAfterDot = false;
  for (std::size_t i = name.size(); i > 0; --i) {
    const char c = name[i - 1];
    if (c == '.') {
      // i is already the 1-based position, which equals the length of the text up to and including
      // the dot.
      dotPos = i;
      return !separatorAfterDot;
    }
    if (c == '\\' || c == '/') separatorAfterDot = true;
  }
  dotPos = 0;
  return false;
}

bool HasExtension(std::string_view name) {
  std::size_t dotPos = 0;
  return HasExtension(name, dotPos);
}

std::string ForceExtension(std::string_view name, std::string_view ext) {
  std::string result;
  ForceExtension(name, ext, result);
  return result;
}

void ForceExtension(std::string_view name, std::string_view ext, std::string& into) {
  std::size_t dotPos = 0;
  const bool replaced = HasExtension(name, dotPos);
  const std::string_view stem = replaced ? name.substr(0, dotPos) : name;  // with the dot, when it has one
  // "USERS.OLD" keeps the stem "USERS." and needs no extra dot; "USERS" needs one. Neither name
  // nor ext may point into into, which is resized before they are copied.
  into.resize(stem.size() + (replaced ? 0 : 1) + ext.size());
  char* out = std::copy(stem.begin(), stem.end(), into.data());
  if (!replaced) *out++ = '.';
  std::copy(ext.begin(), ext.end(), out);
}

}  // namespace bf::isam
