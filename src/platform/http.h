#pragma once

#include "platform/http_message.h"
#include "platform/cancellation.h"

namespace platform {

// One HTTP exchange. Redirects are never followed; proxies come from the usual
// environment variables; TLS trust follows SSL_CERT_FILE and SSL_CERT_DIR when
// set. The deadline covers the whole exchange including the body, and an
// interrupt of the run ends it promptly.
HttpResponse httpExchange(const HttpRequest& request, const Cancellation& cancel);

}  // namespace platform
