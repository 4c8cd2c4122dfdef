#include "isam/file_names.h"

#include <algorithm>

namespace bf::isam {

void RemoveBlanks(std::string& s) { s.erase(std::remove(s.begin(), s.end(), ' '), s.end()); }

std::optional<SplitName> SplitAtSemicolon(std::string_view s) {
  if (s.size() > kMaxDataSetName) return std::nullopt;
  std::string name(s);
  RemoveBlanks(name);
  const std::size_t first = name.find(';');
  if (first == std::string::npos) return SplitName{name, name};
  std::string rest = name.substr(first + 1);
  rest.erase(std::min(rest.find(';'), rest.size()));
  name.erase(first);
  return SplitName{std::move(name), std::move(rest)};
}

bool HasExtension(std::string_view name, std::size_t& dotPos) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    dotPos = 0;
    return false;
  }
  dotPos = dot + 1;
  return name.find_first_of("\\/", dot + 1) == std::string_view::npos;
}

bool HasExtension(std::string_view name) {
  std::size_t dotPos = 0;
  return HasExtension(name, dotPos);
}

std::string ForceExtension(std::string_view name, std::string_view ext) {
  std::size_t dotPos = 0;
  std::string result;
  if (HasExtension(name, dotPos)) {
    result.append(name.substr(0, dotPos));  // up to and including the dot
  } else {
    result.append(name).push_back('.');
  }
  result.append(ext);
  return result;
}

}  // namespace bf::isam
