/*
 * Folds ASCII letters by byte range, so the result does not depend on a locale.
 */
#include "host/upper_case.h"

namespace bf::host {

std::string UpperCase(std::string_view s) {
  std::string result(s);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace bf::host
