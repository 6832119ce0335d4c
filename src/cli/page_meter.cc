#include "cli/page_meter.h"

#include <string>

namespace {

// Back to the start of the line, then clear it.
constexpr const char* kClearLine = "\r\x1b[K";

}  // namespace

PageMeter::PageMeter(platform::OutStream& err, bool followsPages)
    : err_(err), shown_(followsPages && err.isTerminal()), start_(std::chrono::steady_clock::now()) {}

PageProgress PageMeter::progress() {
  if (!shown_) return nullptr;
  return [this](std::size_t pages, std::size_t rows) {
    auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
                      .count() / 100;
    std::string line = std::string(kClearLine) + "pages " + std::to_string(pages) + ", rows " +
                       std::to_string(rows) + ", " + std::to_string(tenths / 10) + "." +
                       std::to_string(tenths % 10) + "s";
    written_ = err_.write(line) || written_;
  };
}

void PageMeter::erase() {
  if (written_) err_.write(kClearLine);
  written_ = false;
}
