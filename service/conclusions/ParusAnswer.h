// The protocol makers the PARUS answer uses when the expert's document
// carries no protocol: they compose the protocol of the study loaded in the
// analysis object. The protocol layout installs them; until it does, the
// answer fails clearly where it needs one.
#pragma once
#include <functional>
#include <string>

namespace q12::ParusAnswer {

struct ProtocolMakers {
  // Saves the protocol as a PDF file; raises on failure.
  std::function<void(const std::string& file)> savePDF;
  // The protocol as an RTF document; raises on failure.
  std::function<std::string()> rtf;
};
ProtocolMakers& protocolMakers();

} // namespace q12::ParusAnswer
