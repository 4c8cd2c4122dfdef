// The process environment and the DOS system facts the program asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bf::platform {

struct DosVersion {
  std::uint8_t major = 6;
  std::uint8_t minor = 22;
};

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> Get(std::string_view name) = 0;
  // Get into value, whose memory serves again; false, value left as it
  // was, when name is not set.
  virtual bool GetInto(std::string_view name, std::string& value) {
    std::optional<std::string> found = Get(name);
    if (!found) return false;
    value.assign(*found);
    return true;
  }
  virtual DosVersion Version() = 0;
  // The NetWare shell's file-server query (E3h/11h): the server name, or
  // empty when no shell answers.
  virtual std::string FileServerName() = 0;
};

}  // namespace bf::platform
