#include "platform/csv.h"

#include "platform/utf8.h"

namespace {

bool isSpaceCodePoint(unsigned cp) {
  switch (cp) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

unsigned firstCodePoint(std::string_view s) {
  std::size_t n = utf8::validSequence(s);
  if (n == 0) return utf8::kReplacement;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]) & 0x3Fu; };
  unsigned lead = static_cast<unsigned char>(s[0]);
  switch (n) {
    case 1: return lead;
    case 2: return ((lead & 0x1Fu) << 6) | b(1);
    case 3: return ((lead & 0x0Fu) << 12) | (b(1) << 6) | b(2);
    default: return ((lead & 0x07u) << 18) | (b(1) << 12) | (b(2) << 6) | b(3);
  }
}

bool needsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  return isSpaceCodePoint(firstCodePoint(field));
}

}  // namespace

void appendCSVRecord(const std::vector<std::string>& fields, std::string& out) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& field = fields[i];
    if (!needsQuotes(field)) {
      out += field;
      continue;
    }
    out += '"';
    for (char c : field) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += '\n';
}
