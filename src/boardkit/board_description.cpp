/*
 * Turns the relative paths of a board description into paths below a given root, and joins message
 * lines into the stored form of a text. PlaceDirectoryList splits its list and hands each part to
 * PlaceDirectory, which builds on PlacePath, so the rules for absolute paths and separators are
 * kept in one place.
 */
#include "boardkit/board_description.h"

#include <cctype>

#include "host/message_text.h"

namespace bf::boardkit {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAbsolute(std::string_view path) {
  if (!path.empty() && IsSeparator(path.front())) return true;
  // A letter and a colon are enough, so "D:X" counts as absolute and is not joined to the root.
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 && path[1] == ':';
}

char SeparatorOf(std::string_view root) { return !root.empty() && root.front() == '/' ? '/' : '\\'; }

}  // namespace

std::string MessageTextOfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += host::kMessageLineEnd;
  }
  text += host::kMessageTextEnd;
  return text;
}

std::string PlacePath(std::string_view root, std::string_view path) {
  const char separator = SeparatorOf(root);
  std::string placed;
  if (!IsAbsolute(path)) {
    placed = root;
    if (!placed.empty() && !IsSeparator(placed.back())) placed += separator;
  }
  for (const char c : path) placed += IsSeparator(c) ? separator : c;
  return placed;
}

std::string PlaceDirectory(std::string_view root, std::string_view directory) {
  // An empty name must not turn into the root itself. Past this point placed holds at least one
  // character, which back() needs.
  if (directory.empty()) return {};
  std::string placed = PlacePath(root, directory);
  // "D:" stays as it is, since "D:\" would name the drive's root instead of its current directory.
  if (!IsSeparator(placed.back()) && placed.back() != ':') placed += SeparatorOf(root);
  return placed;
}

std::vector<std::string> SplitDirectoryList(std::string_view list) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= list.size()) {
    // Without a further ";" end becomes the list's size, and start then passes it and ends the
    // loop. "A;;B" gives "A" and "B".
    const std::size_t end = std::min(list.find(';', start), list.size());
    if (end > start) parts.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string PlaceDirectoryList(std::string_view root, std::string_view list) {
  std::string placed;
  for (const std::string& part : SplitDirectoryList(list)) {
    if (!placed.empty()) placed += ';';
    placed += PlaceDirectory(root, part);
  }
  return placed;
}

}  // namespace bf::boardkit
