/*
 * Pads decimal text in front to a minimum width, never cutting a longer number.
 */
#include "driver/number_text.h"

namespace bf::driver {
namespace {

std::string PaddedInFront(std::string digits, int width, char fill) {
  // A negative width becomes 0; cast directly it would wrap to a huge size.
  const auto wanted = static_cast<std::size_t>(width < 0 ? 0 : width);
  if (digits.size() < wanted) digits.insert(0, wanted - digits.size(), fill);
  return digits;
}

}  // namespace

std::string RightAligned(long v, int width) { return PaddedInFront(std::to_string(v), width, ' '); }

std::string ZeroPadded(long v, int width) {
  if (v < 0) return std::to_string(v);
  return PaddedInFront(std::to_string(v), width, '0');
}

}  // namespace bf::driver
