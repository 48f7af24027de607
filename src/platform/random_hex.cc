/*
 * Fills buffers from the kernel through getrandom and renders bytes as lower-case hex; RandomHex
 * joins the two and returns empty text when the random bytes cannot be read.
 */
#include "platform/random_hex.h"

#include <sys/random.h>

#include <cerrno>

namespace kelmar {

bool RandomBytes(void* buffer, size_t size) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  while (got < size) {
    // getrandom can return fewer bytes than asked for, so the loop repeats until all are filled;
    // EINTR retries, and any other error fails.
    ssize_t n = getrandom(out + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (!RandomBytes(raw.data(), raw.size())) return std::string();
  return HexLower(raw);
}

std::string HexLower(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    // The high nibble comes first: byte 0xA5 becomes "a5".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace kelmar
