/*
 * Hexadecimal text, SHA-256 digests and random bytes, the last two through OpenSSL's EVP and RAND
 * calls.
 */
#include "platform/digest.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/text.h"

namespace platform {

std::string hexText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  // Two characters per byte, lower case.
  for (char c : bytes) appendHexByte(static_cast<unsigned char>(c), HexCase::Lower, out);
  return out;
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest writes the digest length into `length`, 32 bytes for SHA-256, which gives the 64
  // hex characters.
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return hexText(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::optional<std::string> secureRandomBytes(std::size_t count) {
  // The buffer is filled in place; on failure none of it is returned.
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace platform
