// The protocol makers the PARUS answer uses when the expert's document
// carries no protocol: they compose the protocol of the study loaded in the
// analysis object, by default through the print preview of the protocol
// layout (tests put their own in place).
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
// The print preview's makers.
ProtocolMakers defaultProtocolMakers();

} // namespace q12::ParusAnswer
