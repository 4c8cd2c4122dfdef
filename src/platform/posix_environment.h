// The process environment, the DOS version this program reports and the
// NetWare shell's file-server query, on the host.
#pragma once

#include "platform/environment.h"

namespace bf::platform {

enum class NetWareShell : std::uint8_t { kPresent, kAbsent };

class PosixEnvironment final : public Environment {
 public:
  explicit PosixEnvironment(NetWareShell shell = NetWareShell::kPresent) : shell_(shell) {}

  std::optional<std::string> Get(std::string_view name) override;  // getenv
  bool GetInto(std::string_view name, std::string& value) override;
  DosVersion Version() override { return DosVersion{}; }  // 6.22
  // The host name, standing for the file server; empty when the shell is
  // absent or the host has no name.
  std::string FileServerName() override;

 private:
  NetWareShell shell_;
};

}  // namespace bf::platform
