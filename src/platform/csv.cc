#include "platform/csv.h"

#include <cstring>

#include "platform/byte_scan.h"
#include "platform/utf8.h"

namespace platform {

namespace {

bool isSpecial(char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

// A comma, a quote or a line break anywhere in `field`.
bool holdsSpecial(std::string_view field) {
  return bytes::any(
      field, [](bytes::Block b) { return (b == ',') | (b == '"') | (b == '\r') | (b == '\n'); },
      [](unsigned char c) { return isSpecial(static_cast<char>(c)); });
}

bool needsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (holdsSpecial(field)) return true;
  return utf8::startsWithSpace(field);
}

// A record of fields that need no quotes, as most do, copied into room made
// once for it.
bool appendPlainRecord(std::span<const std::string_view> fields, std::string& out) {
  std::size_t size = fields.empty() ? 1 : fields.size();  // separators and the line break
  for (std::string_view field : fields) {
    if (needsQuotes(field)) return false;
    size += field.size();
  }
  std::size_t at = out.size();
  out.resize(at + size);
  char* p = out.data() + at;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) *p++ = ',';
    if (!fields[i].empty()) std::memcpy(p, fields[i].data(), fields[i].size());
    p += fields[i].size();
  }
  *p = '\n';
  return true;
}

}  // namespace

void appendCsvRecord(std::span<const std::string_view> fields, std::string& out) {
  if (appendPlainRecord(fields, out)) return;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    std::string_view field = fields[i];
    if (!needsQuotes(field)) {
      out += field;
      continue;
    }
    out += '"';
    for (std::size_t quote = field.find('"'); quote != std::string_view::npos; quote = field.find('"')) {
      out.append(field.substr(0, quote + 1));
      out += '"';
      field.remove_prefix(quote + 1);
    }
    out += field;
    out += '"';
  }
  out += '\n';
}

}  // namespace platform
