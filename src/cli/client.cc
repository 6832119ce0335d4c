#include "cli/app.h"

Response App::request(const Cancellation&, const std::string&, const std::string&, const json::Value*,
                      std::chrono::nanoseconds, const Profile&, const Operation&, const std::string&) {
  return {json::Value(), std::nullopt, plainError("not built")};
}
