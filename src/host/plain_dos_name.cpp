/*
 * Judges a file name by its characters alone, with no disk access: the strict test splits it at
 * the first dot and checks both parts, the looser one only searches for path syntax.
 */
#include "host/plain_dos_name.h"

namespace bf::host {
namespace {

constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kExtensionLength = 3;

bool IsNameCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) return false;
  switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    // The split at the first dot comes earlier, so A.B.C fails here on the dot in B.C.
    case '.': return false;
    default: return true;
  }
}

bool IsNamePart(std::string_view part, std::size_t maximum) {
  if (part.empty() || part.size() > maximum) return false;
  for (const char c : part) {
    if (!IsNameCharacter(c)) return false;
  }
  return true;
}

}  // namespace

bool IsPlainDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return IsNamePart(name, kBaseLength);
  // README. fails because its extension part is empty.
  return IsNamePart(name.substr(0, dot), kBaseLength) && IsNamePart(name.substr(dot + 1), kExtensionLength);
}

bool HasPathComponents(std::string_view name) {
  return name.find_first_of("\\/:") != std::string_view::npos || name.find("..") != std::string_view::npos;
}

}  // namespace bf::host
