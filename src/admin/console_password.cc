/*
 * Hashes and checks the console password with PBKDF2-HMAC-SHA256 from OpenSSL. ConsolePasswordHash
 * derives a 32-byte key and joins scheme, iteration count, base64 salt and base64 key with '$'.
 * NewConsolePasswordHash supplies a random 16-byte salt. VerifyConsolePassword splits a stored
 * string back into those four parts and derives again with the stored salt and count.
 */
#include "admin/console_password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>
#include <vector>

#include "platform/random_hex.h"

namespace kelmar {
namespace {

constexpr char kScheme[] = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kKeyBytes = 32;

std::string Base64(std::string_view raw) {
  // Four characters for every three bytes, rounded up, plus one for the NUL that EVP_EncodeBlock
  // writes. 16 salt bytes give 24 characters ending in "==", and 32 key bytes give 44 ending in
  // "=".
  std::vector<unsigned char> out(4 * ((raw.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(out.data(),
                          reinterpret_cast<const unsigned char*>(raw.data()),
                          static_cast<int>(raw.size()));
  return std::string(reinterpret_cast<char*>(out.data()),
                     n < 0 ? 0 : static_cast<size_t>(n));
}

bool Unbase64(std::string_view text, std::string* raw) {
  // EVP_DecodeBlock works on whole four-character groups; an empty part is refused as well.
  if (text.empty() || text.size() % 4 != 0) return false;
  std::vector<unsigned char> out(3 * text.size() / 4 + 1);
  int n = EVP_DecodeBlock(out.data(),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t len = static_cast<size_t>(n);
  // DecodeBlock counts padding as zero bytes.
  if (text.back() == '=') --len;
  // Example: 24 characters decode to 18 bytes, and two '=' bring that back to 16.
  if (text.size() > 1 && text[text.size() - 2] == '=') --len;
  raw->assign(reinterpret_cast<char*>(out.data()), len);
  return true;
}

std::string Derive(std::string_view password, std::string_view salt,
                   int iterations, size_t length) {
  std::string key(length, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(length),
                        reinterpret_cast<unsigned char*>(key.data())) != 1) {
    // On failure the key is empty. ConsolePasswordHash then writes an empty last part, which
    // VerifyConsolePassword refuses.
    return std::string();
  }
  return key;
}

}  // namespace

std::string ConsolePasswordHash(std::string_view password,
                                std::string_view salt, int iterations) {
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" +
         Base64(salt) + "$" +
         Base64(Derive(password, salt, iterations, kKeyBytes));
}

std::string NewConsolePasswordHash(std::string_view password) {
  std::string salt(kSaltBytes, '\0');
  if (!RandomBytes(salt.data(), salt.size())) return std::string();
  return ConsolePasswordHash(password, salt, kConsolePasswordIterations);
}

bool VerifyConsolePassword(std::string_view password, std::string_view stored) {
  std::vector<std::string_view> parts;
  while (true) {
    size_t dollar = stored.find('$');
    parts.push_back(stored.substr(0, dollar));
    if (dollar == std::string_view::npos) break;
    stored.remove_prefix(dollar + 1);
  }
  if (parts.size() != 4 || parts[0] != kScheme) return false;
  // At most nine digits, so the count fits in an int before the range check (999999999 < 2^31).
  if (parts[1].empty() || parts[1].size() > 9) return false;
  int iterations = 0;
  for (char c : parts[1]) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    iterations = iterations * 10 + (c - '0');
  }
  if (iterations < 1 || iterations > kConsolePasswordMaxIterations) {
    return false;
  }
  std::string salt, expected;
  if (!Unbase64(parts[2], &salt) || !Unbase64(parts[3], &expected) ||
      expected.empty()) {
    return false;
  }
  // Derived at the stored length, so the comparison does not assume 32 bytes.
  std::string got = Derive(password, salt, iterations, expected.size());
  return got.size() == expected.size() &&
         CRYPTO_memcmp(got.data(), expected.data(), got.size()) == 0;
}

}  // namespace kelmar
