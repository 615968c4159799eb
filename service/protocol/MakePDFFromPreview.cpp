/*
 * Composes the current study's protocol in a preview object, lays it out into page metafiles and
 * writes those to a PDF. Composition comes first, because the writer takes both the preview's
 * document and the orientation that composition left behind.
 */
#include "service/protocol/MakePDFFromPreview.h"

#include <exception>

#include "core/unitMyException.h"
#include "platform/draw/CairoReplay.h"
#include "platform/draw/RichTextLayout.h"
#include "service/backend/FormAccess.h"
#include "service/protocol/PrintPreview.h"
#include "service/protocol/PrintState.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

void TfrmCustomMakePDF::SavePDFFromStreem(const TProtocolDocument& MS, const std::string& filepath,
                                          plat::draw::Orientation PO) {
  // A local copy, so the orientation set next applies to this layout only.
  plat::draw::Printer p = plat::draw::printer();
  p.orientation = PO;
  plat::draw::LayoutInput in;
  in.doc = &MS.doc;
  in.pictures = [&MS](const plat::rt::Item& item) { return MS.sheetOf(item); };
  in.pageBreaks = MS.pageBreaks;
  const auto pages = plat::draw::layoutPages(in, plat::draw::PageSetup::of(p));
  // Holds bare pointers; pages keeps ownership and must outlive the savePdf call.
  std::vector<const plat::draw::Metafile*> list;
  for (const auto& page : pages) list.push_back(page.get());
  // Layout stays outside the try, so its errors don't get the "Cannot save PDF" prefix.
  try {
    plat::draw::savePdf(list, filepath);
  } catch (const std::exception& e) {
    throw TMyException("SavePDFFromStreem", std::string("Cannot save PDF: ") + e.what());
  }
}

void SaveStudyProtocolPDF(const std::string& filepath) {
  try {
    TFPrintPreview preview;
    preview.Prepare(1, 1, {2}, false);
    // Must run between Prepare and the write to affect the saved document; an empty doctor's
    // decision skips it.
    if (!Base::Analysis().Pacient()->FDoctorDecision.empty()) preview.GrSelectDecisionChanging(1);
    TfrmCustomMakePDF writer;
    writer.SavePDFFromStreem(preview.RV4Print, filepath, PrinterOrientation());
  } catch (const TMyException&) {
    // Rethrown unchanged to keep the inner source name, such as "SavePDFFromStreem".
    throw;
  } catch (const std::exception& e) {
    throw TMyException("SaveStudyProtocolPDF", e.what());
  }
}

} // namespace q12
