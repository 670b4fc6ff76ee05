// IHttpClient over libcurl (easy interface, one handle per client).
#include <curl/curl.h>

#include "platform/Http.h"

namespace tw {
namespace {

constexpr std::size_t MaxBodyBytes = 1 << 20;  // replies here are small pages

// libcurl hands over the reply in pieces, and user is the string that Get set as
// CURLOPT_WRITEDATA.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t n = size * count;
  // Returning a count other than n makes curl_easy_perform fail, so Get throws rather than return
  // a truncated body. A body of exactly 1048576 bytes still passes; one byte more does not.
  if (body->size() + n > MaxBodyBytes) return 0;  // aborts the transfer
  body->append(data, n);
  return n;
}

class CurlHttp : public IHttpClient {
 public:
  explicit CurlHttp(std::chrono::milliseconds timeout) : timeout_(timeout) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw PlatformError("Can't start libcurl");
    handle_ = curl_easy_init();
    if (!handle_) {
      // The destructor does not run when a constructor throws, so the global init is undone here.
      curl_global_cleanup();
      throw PlatformError("Can't start libcurl");
    }
    headers_ = curl_slist_append(nullptr, "Accept: text/html, */*");
    CURL* h = handle_;
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // libcurl keeps the pointer, not a copy of the list, so headers_ has to live as long as the
    // handle uses it.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Tarnwick Multiplayer)");
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
    // Keeps libcurl from using signals for its time-outs, which would affect the whole process.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
  }
  ~CurlHttp() override {
    // The handle goes first because it still refers to the header list; the global cleanup comes
    // last.
    curl_easy_cleanup(handle_);
    curl_slist_free_all(headers_);
    curl_global_cleanup();
  }
  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  std::string Get(const std::string& url) override {
    std::string body;
    char error[CURL_ERROR_SIZE] = {};
    CURL* h = handle_;  // options set once; connections and cookies carry over
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);

    const CURLcode rc = curl_easy_perform(h);
    // The handle outlives this call but the error array does not, so the pointer is taken back
    // before any throw or return.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    if (rc != CURLE_OK) {
      throw PlatformError("HTTP GET " + url + ": " + (error[0] ? error : curl_easy_strerror(rc)));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed, since libcurl does so only on request: a 302 ends here as an
    // error.
    if (status < 200 || status > 299) {
      throw PlatformError("HTTP GET " + url + ": HTTP " + std::to_string(status));
    }
    return body;
  }

 private:
  std::chrono::milliseconds timeout_;
  CURL* handle_ = nullptr;
  curl_slist* headers_ = nullptr;
};

}  // namespace

std::unique_ptr<IHttpClient> CreateCurlHttp(std::chrono::milliseconds timeout) {
  return std::make_unique<CurlHttp>(timeout);
}

}  // namespace tw
