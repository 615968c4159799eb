/*
 * Turns clear passwords into libsodium hash strings, checks a given password against a stored
 * value and strips passwords from request texts. IsHash decides the path: StoredForm leaves a hash
 * alone and Check verifies against it, while other text is hashed or compared directly.
 */
#include "core/PatientPassword.h"

#include <sodium.h>

#include <stdexcept>

namespace Q12_NS::PatientPassword {

namespace {

void ensureInitialised() {
  // sodium_init returns 1 when the library is already set up, so repeated calls pass.
  if (sodium_init() < 0) throw std::runtime_error("the password hashing library cannot be initialised");
}

// Constant-time comparison of two texts (lengths may differ).
bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

bool IsHash(std::string_view stored) {
  // crypto_pwhash_STRBYTES counts the terminating zero, so a hash string is shorter than it.
  return stored.starts_with(crypto_pwhash_STRPREFIX) && stored.size() < crypto_pwhash_STRBYTES;
}

std::string Hash(std::string_view clear) {
  ensureInitialised();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, clear.data(), clear.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("the password cannot be hashed (out of memory)");
  return out;
}

std::string StoredForm(std::string_view value) {
  if (value.empty() || IsHash(value)) return std::string(value);
  return Hash(value);
}

std::string WithoutPassword(std::string_view request) {
  std::string text(request);
  // This copy serves only for searching. ASCII letters change one for one, so positions agree in
  // both texts, and each erase has to be made in both to keep it so.
  std::string upper = text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::size_t from = 0;
  for (;;) {
    const std::size_t open = upper.find("<PASSWORD", from);
    if (open == std::string::npos) break;
    const std::size_t gt = upper.find('>', open);
    if (gt == std::string::npos) break;
    if (upper[gt - 1] == '/') {
      from = gt;
      continue;
    }
    const std::size_t close = upper.find("</PASSWORD", gt);
    // Without a closing tag, everything after the opening one is removed.
    const std::size_t end = close == std::string::npos ? upper.size() : close;
    text.erase(gt + 1, end - gt - 1);
    upper.erase(gt + 1, end - gt - 1);
    from = gt + 1;
  }
  return text;
}

TCheck Check(std::string_view stored, std::string_view given) {
  if (IsHash(stored)) {
    ensureInitialised();
    // The verifier needs a zero-terminated string, which a string_view does not guarantee.
    const std::string hash(stored);
    return crypto_pwhash_str_verify(hash.c_str(), given.data(), given.size()) == 0 ? TCheck::Accepted : TCheck::Refused;
  }
  return sameText(stored, given) ? TCheck::AcceptedRehash : TCheck::Refused;
}

} // namespace Q12_NS::PatientPassword
