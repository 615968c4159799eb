// The PDF writer of the printed protocol: the composed protocol document
// laid out on pages of the printer's size and orientation and written as a
// PDF file, one PDF page per protocol page. A file that cannot be written
// raises (the server runs without a desktop: nothing waits for an
// operator).
#pragma once
#include <string>

#include "platform/draw/Printer.h"
#include "service/protocol/ProtocolDocument.h"

namespace q12 {

class TfrmCustomMakePDF {
public:
  static constexpr const char* Caption = "Make PDF";
  static constexpr int PDFPixelsPerInch = 96;

  // Writes the document as a PDF file at the orientation: portrait pages
  // are higher than wide, landscape pages wider than high. TMyException
  // (source "SavePDFFromStreem") "Cannot save PDF: " + the reason when the
  // file cannot be written; no file is left then.
  void SavePDFFromStreem(const TProtocolDocument& MS, const std::string& filepath, plat::draw::Orientation PO);
};

// Saves the protocol of the analysis object's current study (as the
// analysis left it) to the PDF file: composed by the print preview with the
// computer conclusion, or with the doctor's conclusion when the study has
// one, and written at the orientation the composition left. Raises
// TMyException on failure (composition or writing); the file is then not
// created.
void SaveStudyProtocolPDF(const std::string& filepath);

} // namespace q12
