/*
 * Encodes and decodes unpadded URL-safe base64 by streaming bits through an accumulator. Encoding
 * shifts in eight bits per byte and emits six at a time; decoding shifts in six per character and
 * emits eight. Decoding refuses foreign characters, impossible lengths and nonzero left-over bits.
 */
#include "platform/base64url.h"

#include <cstdint>

namespace platform {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::string base64urlEncode(std::string_view bytes) {
  std::string out;
  // The rounded-up four thirds of the size: 5 bytes give (20 + 2) / 3 = 7 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (char byte : bytes) {
    // Old bits shift out of the 32-bit word harmlessly, since only the low `held` bits, at most
    // 13, are ever read.
    bits = (bits << 8) | static_cast<unsigned char>(byte);
    held += 8;
    while (held >= 6) {
      held -= 6;
      out += kAlphabet[(bits >> held) & 0x3F];
    }
  }
  // Two or four left-over bits are padded with zeros on the right: the single byte 0xFF gives "_"
  // and then index 48, "w".
  if (held > 0) out += kAlphabet[(bits << (6 - held)) & 0x3F];
  return out;
}

std::optional<std::string> base64urlDecode(std::string_view text) {
  // One character left over carries less than a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    int value = sextet(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  // The 0, 2 or 4 left-over bits must be zero: "_w" decodes to 0xFF, while "_x" leaves 0001 and is
  // refused.
  if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace platform
