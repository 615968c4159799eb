// Fuzz target: the RTF reader of the rich-text document on any bytes (the
// conclusion texts experts send): it ends with a document or a clear error,
// and the document it gives writes as RTF that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/RichText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view rtf(reinterpret_cast<const char*>(data), size);
  plat::rt::Document doc;
  try {
    plat::rt::readRtf(rtf, doc);
  } catch (const plat::rt::RichTextError&) {
    return 0;
  }
  (void)plat::rt::toHtml(doc);
  plat::rt::Document again;
  plat::rt::readRtf(plat::rt::toRtf(doc), again);
  if (plat::rt::toText(again) != plat::rt::toText(doc)) std::abort();
  return 0;
}
