// A blocking HTTP client: GET an address, get the reply body or an error.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace tw {

class IHttpClient {
 public:
  virtual ~IHttpClient() = default;
  // Returns the body of a 2xx reply. Throws PlatformError when the server
  // cannot be reached, answers with any other status, or does not finish
  // within the client's time-out.
  virtual std::string Get(const std::string& url) = 0;
};

inline constexpr std::chrono::milliseconds DefaultHttpTimeout{10000};

// libcurl. The time-out covers the whole request (connect, send, reply).
// Cookies are kept for the client's lifetime.
std::unique_ptr<IHttpClient> CreateCurlHttp(std::chrono::milliseconds timeout = DefaultHttpTimeout);

}  // namespace tw
