#include "platform/http.h"

#include <curl/curl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/http_trace.h"
#include "platform/text.h"
#include "platform/url.h"

namespace platform {

namespace {

struct Transfer {
  HttpResponse response;
  const std::function<void(std::string_view)>* sink = nullptr;
  std::size_t sunk = 0;
  std::size_t maxBody = 0;
  bool tooLarge = false;
  bool headersDone = false;
};

// A body of many megabytes is filled once from start to end: large pages
// spare one page fault per 4 KiB, and the pages the body is announced to
// fill are made at once, in one call, instead of one fault each (the parts
// before and after the large pages above all). Both are only hints.
void prepareLargeBody(std::string& buffer) {
  constexpr std::uintptr_t kPage = 4u << 10;
  constexpr std::uintptr_t kLargePage = 2u << 20;
  auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  auto end = begin + buffer.capacity();
  std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  std::uintptr_t last = end & ~(kLargePage - 1);
  if (last <= first) return;
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  std::uintptr_t pages = (begin + kPage - 1) & ~(kPage - 1);
  madvise(reinterpret_cast<void*>(pages), (end & ~(kPage - 1)) - pages, MADV_POPULATE_WRITE);
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t->sink != nullptr) {
    t->tooLarge = n > t->maxBody - t->sunk;
    if (t->tooLarge) return 0;
    t->sunk += n;
    (*t->sink)(std::string_view(data, n));
    return n;
  }
  std::size_t room = t->maxBody + 1 - t->response.body.size();
  t->response.body.append(data, std::min(n, room));
  if (t->response.body.size() > t->maxBody) {
    t->tooLarge = true;
    return 0;  // stop reading: one byte over the bound is enough to know
  }
  return n;
}

// Header lines end in CR LF, and values may be padded with blanks.
bool isHeaderSpace(unsigned c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after an interim answer): start over.
    t->response.headers.clear();
    t->headersDone = false;
    return n;
  }
  if (trim(line, isHeaderSpace).empty()) {
    t->headersDone = true;
    return n;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string name = line.substr(0, colon);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name == "content-length" && t->sink == nullptr) {
    // Room for the announced body up front, so a large answer is not copied
    // while it grows; never more than the bound allows.
    unsigned long long announced = std::strtoull(line.c_str() + colon + 1, nullptr, 10);
    t->response.body.reserve(std::min<unsigned long long>(announced, t->maxBody + 1));
    prepareLargeBody(t->response.body);
  }
  bool seen = std::any_of(t->response.headers.begin(), t->response.headers.end(),
                          [&](const auto& h) { return h.first == name; });
  if (!seen) t->response.headers.emplace_back(name, trim(std::string_view(line).substr(colon + 1), isHeaderSpace));
  return n;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// libcurl's default of 16 KiB costs a poll and a receive for every 16 KiB
// of a large answer; a larger buffer takes what the socket holds at once.
constexpr long kReceiveBuffer = 512L << 10;

bool configure(CURL* easy, const HttpRequest& request, curl_slist* headers, Transfer& transfer) {
  bool ok = curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    curl_easy_setopt(easy, CURLOPT_CAINFO, file);
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
    curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
  }
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    // libcurl reads the body during the transfer, so it must point into the
    // request itself, never into a temporary.
    const char* data = request.body ? request.body->data() : "";
    std::size_t size = request.body ? request.body->size() : 0;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, data);
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return ok;
}

bool validMethod(const std::string& method) {
  if (method.empty()) return false;
  return std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

namespace {

// How the transfer loop ended.
struct Ending {
  CURLcode code = CURLE_OK;
  bool done = false;
  bool cancelled = false;
  bool timedOut = false;
};

// Runs the transfer until it is done, the run is interrupted or the deadline
// passes; an interrupt wakes the wait at once.
Ending drive(CURLM* multi, const HttpRequest& request, const Cancellation& cancel) {
  Ending ending;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) return ending;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        ending.code = message->data.result;
        ending.done = true;
      }
    }
    if (ending.done) return ending;
    if (cancel.cancelled()) {
      ending.cancelled = true;
      return ending;
    }
    auto left = request.deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      ending.timedOut = true;
      return ending;
    }
    long waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    curl_waitfd wake{};
    wake.fd = cancel.fd();
    wake.events = CURL_WAIT_POLLIN;
    unsigned extra = wake.fd >= 0 ? 1 : 0;
    curl_multi_poll(multi, extra ? &wake : nullptr, extra, static_cast<int>(std::min(waitMs, 1000L)), nullptr);
  }
}

// Why an exchange failed, in the transport's own words where it has them;
// empty when it did not fail.
std::string failureCause(CURL* easy, const Ending& ending, const Transfer& transfer, const char* errorText) {
  if (transfer.tooLarge) return "response body larger than " + std::to_string(transfer.maxBody) + " bytes";
  if (ending.cancelled) return "cancelled";
  if (ending.timedOut) return "deadline passed";
  if (!ending.done) return "transfer stopped";
  if (ending.code == CURLE_OK) return std::string();
  std::string cause = *errorText != '\0' ? errorText : curl_easy_strerror(ending.code);
  long osError = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
  if (osError != 0) cause += std::string(" (") + std::strerror(static_cast<int>(osError)) + ")";
  return cause;
}

const char* variable(const char* lower, const char* upper) {
  const char* value = std::getenv(lower);
  if (value == nullptr || *value == '\0') value = upper != nullptr ? std::getenv(upper) : nullptr;
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// True when no_proxy exempts `host`: "*", the host itself, or a domain it lies in.
bool exempt(const std::string& host) {
  const char* list = variable("no_proxy", "NO_PROXY");
  if (list == nullptr) return false;
  for (std::string_view entry : split(list, ',')) {
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    if (entry == "*" || host == entry ||
        (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.')) {
      return true;
    }
  }
  return false;
}

// True when the usual environment variables send this URL through a proxy,
// read as libcurl reads them.
bool proxied(const std::string& text) {
  std::optional<url::Url> parsed = url::parse(text);
  if (!parsed || exempt(url::lowerHost(url::hostName(parsed->host)))) return false;
  if (parsed->scheme == "https" && variable("https_proxy", "HTTPS_PROXY") != nullptr) return true;
  if (parsed->scheme == "http" && variable("http_proxy", nullptr) != nullptr) return true;
  return variable("all_proxy", "ALL_PROXY") != nullptr;
}

// The class of a transfer that got no answer, from libcurl's code and the
// system's error number. A connection that fails while a proxy is set is
// the proxy's, for that is where the connection went.
HttpFailure failureClass(CURL* easy, const Ending& ending, const std::string& url) {
  if (ending.timedOut || ending.code == CURLE_OPERATION_TIMEDOUT) return HttpFailure::Timeout;
  long osError = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
  switch (ending.code) {
    case CURLE_COULDNT_RESOLVE_HOST: return HttpFailure::NameLookup;
    case CURLE_COULDNT_RESOLVE_PROXY: case CURLE_PROXY: return HttpFailure::Proxy;
    case CURLE_COULDNT_CONNECT:
      if (proxied(url)) return HttpFailure::Proxy;
      return osError == ECONNREFUSED ? HttpFailure::ConnectionRefused : HttpFailure::Other;
    case CURLE_SSL_CONNECT_ERROR: case CURLE_PEER_FAILED_VERIFICATION: case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER: case CURLE_SSL_CACERT_BADFILE: case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: case CURLE_SSL_INVALIDCERTSTATUS: case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE: case CURLE_SSL_SHUTDOWN_FAILED: case CURLE_USE_SSL_FAILED:
      return HttpFailure::Tls;
    case CURLE_GOT_NOTHING: return HttpFailure::ConnectionReset;
    case CURLE_RECV_ERROR: case CURLE_SEND_ERROR:
      return osError == ECONNRESET || osError == EPIPE ? HttpFailure::ConnectionReset : HttpFailure::Other;
    default: return HttpFailure::Other;
  }
}

}  // namespace

HttpResponse NetworkExchange::perform(const HttpRequest& request, const Cancellation& cancel) const {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  HttpResponse failed;
  if (!initialised) return failed;
  Transfer transfer;
  transfer.maxBody = request.maxBody;
  if (request.bodySink) transfer.sink = &request.bodySink;
  CURLU* parsed = curl_url();
  bool urlOk = curl_url_set(parsed, CURLUPART_URL, request.url.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(parsed);
  if (!urlOk || !validMethod(request.method)) {
    failed.outcome = HttpOutcome::BadRequest;
    return failed;
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  curl_slist* list = nullptr;
  for (const std::string& h : request.headers) list = curl_slist_append(list, h.c_str());
  // libcurl would otherwise add "Expect: 100-continue" to larger bodies.
  list = curl_slist_append(list, "Expect:");
  std::unique_ptr<curl_slist, ListDeleter> headers(list);
  if (!easy || !multi || !configure(easy.get(), request, list, transfer)) {
    failed.outcome = HttpOutcome::BadRequest;
    return failed;
  }
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, errorText);
  std::optional<HttpTracer> tracer;
  if (request.trace != nullptr) tracer.emplace(*request.trace, request).attach(easy.get());
  curl_multi_add_handle(multi.get(), easy.get());
  Ending ending = drive(multi.get(), request, cancel);
  curl_multi_remove_handle(multi.get(), easy.get());
  HttpResponse response = std::move(transfer.response);
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
  bool answered = transfer.headersDone && response.status >= 100;
  if (answered) {
    response.outcome = ending.done && ending.code == CURLE_OK && !transfer.tooLarge ? HttpOutcome::Response
                                                                                    : HttpOutcome::BodyFailed;
  } else if (ending.timedOut || std::chrono::steady_clock::now() >= request.deadline) {
    response.outcome = HttpOutcome::TimedOut;
  } else if (ending.cancelled || cancel.cancelled()) {
    response.outcome = HttpOutcome::Cancelled;
  } else {
    response.outcome = HttpOutcome::NoResponse;
  }
  if (response.outcome == HttpOutcome::TimedOut) response.failure = HttpFailure::Timeout;
  if (response.outcome == HttpOutcome::NoResponse) response.failure = failureClass(easy.get(), ending, request.url);
  if (tracer) tracer->finish(easy.get(), response, failureCause(easy.get(), ending, transfer, errorText));
  return response;
}

}  // namespace platform
