// A blocking HTTP client: GET an address, get the reply body or an error.
#pragma once

#include <chrono>
#include <deque>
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

// Records every address and answers from a script, in order: a scripted
// body is returned, a scripted failure (or an empty script) throws.
class RecordingHttp : public IHttpClient {
 public:
  struct Reply {
    bool Fails = false;
    std::string Body;
  };
  static Reply Body(std::string body) { return Reply{false, std::move(body)}; }
  static Reply Failure(std::string why = "connection refused") { return Reply{true, std::move(why)}; }

  std::string Get(const std::string& url) override {
    Urls.push_back(url);
    if (Script.empty()) throw PlatformError("HTTP GET " + url + ": no answer");
    Reply r = std::move(Script.front());
    Script.pop_front();
    if (r.Fails) throw PlatformError("HTTP GET " + url + ": " + r.Body);
    return r.Body;
  }

  std::deque<Reply> Script;
  std::vector<std::string> Urls;
};

}  // namespace tw
