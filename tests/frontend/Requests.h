// Helpers of the request tests: Base64 fields, reply decoding, and an
// installation (tests/backend/Installation.h) whose program folder the
// handler's logs and in-flight files go to.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Base64.h"
#include "platform/Json.h"
#include "tests/backend/Installation.h"

namespace frontendtest {

inline std::string b64(const std::string& text) {
  return plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
inline std::string unb64(const std::string& text) {
  const std::vector<std::uint8_t> bytes = plat::base64Decode(text);
  return std::string(bytes.begin(), bytes.end());
}
// The decoded "Text" of a failure reply; "" when the reply is none.
inline std::string failureText(const std::string& reply) {
  try {
    const auto j = plat::parseJson(reply);
    if (j.contains("Exception")) return unb64(j["Exception"]["Text"].get<std::string>());
  } catch (const std::exception&) {
  }
  return "";
}

// The in-flight files of a method left in the folder.
inline std::vector<std::filesystem::path> inFlightFiles(const std::filesystem::path& folder,
                                                        const std::string& method) {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().starts_with(method + "_Start_")) found.push_back(e.path());
  return found;
}

} // namespace frontendtest
