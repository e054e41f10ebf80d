// For tests: sets or removes environment variables and puts them back as they
// were when the guard goes out of scope.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/system.h"

namespace orvex::test {

class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  // nullopt removes the variable.
  void set(const std::string& name, std::optional<std::string> value) {
    if (!saved_.count(name)) saved_[name] = platform::env_get(name);
    if (value) platform::env_set(name, *value);
    else platform::env_unset(name);
  }
  ~EnvGuard() {
    for (auto& [name, value] : saved_) {
      if (value) platform::env_set(name, *value);
      else platform::env_unset(name);
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace orvex::test
