// The patient access password (column pacient.passwrd) is kept as a salted,
// memory-hard hash (libsodium's Argon2id string form, which carries its own
// salt and cost). A row written before hashing may still hold the clear
// text; it is accepted once more on a matching check, after which the caller
// stores the hash instead. The stored value is never logged or answered.
#pragma once
#include <string>
#include <string_view>

#include "core/Build.h"

namespace Q12_NS::PatientPassword {

// Whether the stored value is a hash of this form (not a clear text).
bool IsHash(std::string_view stored);
// The hash of a clear password; std::runtime_error when hashing fails (no
// memory for the hash's work area).
std::string Hash(std::string_view clear);
// What a row stores for a password given to it: "" for none, a hash as it
// is, the hash of a clear text.
std::string StoredForm(std::string_view value);

enum class TCheck {
  Accepted,        // the stored hash matches
  AcceptedRehash,  // the stored clear text matches: store Hash(given) now
  Refused,
};
// The check of a given password against a non-empty stored value.
TCheck Check(std::string_view stored, std::string_view given);

// A request text for a log line or an error text: the text of every
// PASSWORD element left out (element names in any letter case).
std::string WithoutPassword(std::string_view request);

} // namespace Q12_NS::PatientPassword
