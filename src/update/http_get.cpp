/*
 * Runs one blocking GET through libcurl, with on_body gathering the answer while the transfer
 * runs. An HTTP error status is not a failure here: it comes back as an ordinary response for the
 * caller to judge.
 */
#include "update/http_get.hpp"

#include "net/ca_bundle.hpp"

#include <curl/curl.h>

#include <memory>

namespace tarrydex::update {
namespace {

struct CurlCloser {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistCloser {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
  std::string* body;
  const ProgressFn* progress;
};

// libcurl calls this for each piece that arrives. It must return the full byte count, as any other
// number aborts the transfer. An empty progress function is skipped.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  sink->body->append(data, size * count);
  if (*sink->progress) (*sink->progress)(sink->body->size());
  return size * count;
}

}  // namespace

Result<HttpResponse> http_get(const std::string& url, const ProgressFn& progress) {
  std::unique_ptr<CURL, CurlCloser> curl(curl_easy_init());
  if (!curl) return Error("failed to build HTTP client");
  // libcurl keeps the pointer to this list without copying it, so the list has to live until the
  // transfer is over.
  std::unique_ptr<curl_slist, SlistCloser> headers(curl_slist_append(nullptr, "User-Agent: tarrydex"));
  if (!headers) return Error("failed to build HTTP client");

  HttpResponse response;
  Sink sink{&response.body, &progress};
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // The same built-in public roots as the API client, not the system store.
  const std::string_view roots = builtin_root_certificates();
  // NOCOPY leaves the certificates where they are, so their bytes must stay valid through the
  // transfer. The const_cast just suits the C struct.
  curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  // Clears the default certificate directory, which libcurl could otherwise consult besides the
  // blob.
  curl_easy_setopt(c, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

  const CURLcode rc = curl_easy_perform(c);
  // Read before looking at `rc`, because the status tells the two kinds of failure apart; it stays
  // 0 when no response came.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  if (rc != CURLE_OK) {
    std::string message = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    // A status line arrived: the failure belongs to reading the body.
    if (response.status > 0) {
      response.body_error = std::move(message);
      return response;
    }
    return Error(std::move(message));
  }
  return response;
}

}  // namespace tarrydex::update
