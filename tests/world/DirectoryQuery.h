// A directory query ("a=1&b&c=") split into its arguments the way the HTTP
// layer hands them to the directory (no decoding needed by its users): for
// the directory's tests and its fuzz target.
#pragma once

#include <optional>
#include <string>

#include "SessionDirectory.h"

namespace tw::world {

inline DirectoryArgs ArgsOf(const std::string& query) {
  DirectoryArgs args;
  size_t start = 0;
  while (start <= query.size() && !query.empty()) {
    size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    const std::string item = query.substr(start, amp - start);
    const size_t eq = item.find('=');
    if (eq == std::string::npos)
      args.emplace_back(item, std::nullopt);
    else
      args.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    start = amp + 1;
  }
  return args;
}

}  // namespace tw::world
