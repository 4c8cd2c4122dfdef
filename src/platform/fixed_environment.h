// An environment for tests: variables from a map, a settable DOS version
// and file-server name (empty: no NetWare shell).
#pragma once

#include <initializer_list>
#include <map>
#include <utility>

#include "platform/environment.h"

namespace bf::platform {

// Answers each environment query from its own members, so results do not depend on the host
// process. The setters and Unset take effect at the next query, and nothing here locks.
class FixedEnvironment final : public Environment {
 public:
  FixedEnvironment() = default;
  FixedEnvironment(std::initializer_list<std::pair<const std::string, std::string>> variables)
      : variables_(variables) {}

  std::optional<std::string> Get(std::string_view name) override;
  bool GetInto(std::string_view name, std::string& value) override;
  DosVersion Version() override { return version_; }
  std::string FileServerName() override { return serverName_; }

  void Set(std::string_view name, std::string_view value) { variables_[std::string(name)] = std::string(value); }
  void Unset(std::string_view name);
  void SetVersion(DosVersion version) { version_ = version; }
  void SetFileServerName(std::string_view name) { serverName_ = std::string(name); }

 private:
  // The transparent std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, std::string, std::less<>> variables_;
  DosVersion version_{};
  // Not empty, so a shell counts as present until SetFileServerName is given an empty name.
  std::string serverName_ = "TESTSERVER";
};

}  // namespace bf::platform
