#pragma once

#include "platform/http_message.h"
#include "platform/cancellation.h"

namespace platform {

// One HTTP exchange: the seam between a caller and the network, so that a
// caller's tests hand in a fake that answers without sockets. An
// implementation honours the request's bodySink, bound, deadline and trace,
// and the cancellation.
class HttpExchange {
 public:
  virtual ~HttpExchange() = default;
  virtual HttpResponse perform(const HttpRequest& request, const Cancellation& cancel) const = 0;
};

// The exchange over the network. Redirects are never followed; proxies come
// from the usual environment variables; TLS trust follows SSL_CERT_FILE and
// SSL_CERT_DIR when set. The deadline covers the whole exchange including the
// body, and an interrupt of the run ends it promptly.
class NetworkExchange final : public HttpExchange {
 public:
  HttpResponse perform(const HttpRequest& request, const Cancellation& cancel) const override;
};

}  // namespace platform
