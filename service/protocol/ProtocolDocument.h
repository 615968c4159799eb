// The composed protocol: a rich-text document on the print style sheet
// whose pictures are ECG sheets and strips kept as metafiles (vector
// drawings at printer resolution), with the page breaks the composers ask
// for. ProtocolLayout lays it out on pages through pango.
#pragma once
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/RichText.h"
#include "platform/draw/Metafile.h"

namespace q12 {

// Text styles 0..15 and paragraph styles 0..4 of the printed protocol:
// 0 Courier New 11 regular, 1 bold, 2 bold italic, 3 italic, 4 Courier New
// 12, 5 Arial 6, 6..8 Arial 10, 9..14 Courier New 10 bold on silver, 15
// Arial 6 bold; paragraphs 0 left, 1 centred, 2 indented, 3 justified,
// 4 right.
plat::rt::StyleSheet RVStyle4Print();

struct TProtocolDocument {
  TProtocolDocument() { doc.styles = RVStyle4Print(); }

  plat::rt::Document doc;
  // Picture items name their drawing by "metafile:" + index into sheets.
  std::vector<std::shared_ptr<const plat::draw::Metafile>> sheets;
  std::set<std::size_t> pageBreaks;  // items that start a new page

  void clear();
  // A picture item drawn from the metafile at its own size.
  plat::rt::Item& addSheet(plat::rt::Document& into, std::shared_ptr<const plat::draw::Metafile> mf, int paraNo = 0);
  plat::rt::Item& addSheet(std::shared_ptr<const plat::draw::Metafile> mf, int paraNo = 0) {
    return addSheet(doc, std::move(mf), paraNo);
  }
  // The metafile a picture item is drawn from; null for other items.
  const plat::draw::Metafile* sheetOf(const plat::rt::Item& item) const;
  // The next item added starts a new page.
  void pageBreakBeforeNext() { pageBreaks.insert(doc.items.size()); }
  // The document as RTF with every sheet (in table cells too) as a PNG
  // picture rendered at kRtfPictureDpi, at its true size on paper, and its
  // page breaks.
  std::string rtf(const plat::rt::RtfOptions& options) const;
  static constexpr double kRtfPictureDpi = 300;
};

} // namespace q12
