/*
 * Keeps the protocol as a rich-text document whose pictures are references to metafiles held
 * beside it. addSheet stores a drawing and writes its index into the picture item, and sheetOf
 * resolves that index again. For RTF output the references in a copy of the document are replaced
 * by PNG pictures, in nested tables too, so the original stays vector based.
 */
#include "service/protocol/ProtocolDocument.h"

#include "platform/FloatText.h"
#include "platform/draw/CairoReplay.h"

namespace q12 {

plat::rt::StyleSheet RVStyle4Print() {
  using plat::rt::TextStyle;
  plat::rt::StyleSheet s;
  // Items refer to styles by position, so the list must start empty for the first entry pushed to
  // be style 0.
  s.text.clear();
  s.text.push_back(TextStyle{"Courier New", 11});
  s.text.push_back(TextStyle{"Courier New", 11, true});
  s.text.push_back(TextStyle{"Courier New", 11, true, true});
  s.text.push_back(TextStyle{"Courier New", 11, false, true});
  s.text.push_back(TextStyle{"Courier New", 12});
  s.text.push_back(TextStyle{"Arial", 6});
  for (int i = 6; i <= 8; ++i) s.text.push_back(TextStyle{"Arial", 10});
  for (int i = 9; i <= 14; ++i) {
    TextStyle t{"Courier New", 10, true};
    t.backColor = 0xC0C0C0;
    s.text.push_back(t);
  }
  s.text.push_back(TextStyle{"Arial", 6, true});
  using plat::rt::Align;
  using plat::rt::ParaStyle;
  s.para = {ParaStyle{Align::Left}, ParaStyle{Align::Center}, ParaStyle{Align::Left, 0, 0, 18},
            ParaStyle{Align::Justify}, ParaStyle{Align::Right}};
  return s;
}

void TProtocolDocument::clear() {
  doc.clear();
  sheets.clear();
  pageBreaks.clear();
}

plat::rt::Item& TProtocolDocument::addSheet(plat::rt::Document& into, std::shared_ptr<const plat::draw::Metafile> mf,
                                            int paraNo) {
  // Pixels become points of 1/72 inch: 2400 pixels at 300 per inch are 8 inches, or 576 points.
  const double w = mf->width * 72.0 / mf->inch, h = mf->height * 72.0 / mf->inch;
  sheets.push_back(std::move(mf));
  plat::rt::Item& item = into.addPicture({}, w, h, paraNo);
  item.text = "metafile:" + std::to_string(sheets.size() - 1);
  return item;
}

const plat::draw::Metafile* TProtocolDocument::sheetOf(const plat::rt::Item& item) const {
  // The prefix is 9 characters long, which is where the number parsed below begins; a malformed or
  // out-of-range index gives null.
  if (item.kind != plat::rt::ItemKind::Picture || item.text.rfind("metafile:", 0) != 0) return nullptr;
  const auto n = plat::tryStrToInt(std::string_view(item.text).substr(9));
  if (!n || *n < 0 || static_cast<std::size_t>(*n) >= sheets.size()) return nullptr;
  return sheets[static_cast<std::size_t>(*n)].get();
}

} // namespace q12

namespace q12 {

namespace {

// Gives each picture item of the document (and of its table cells) the PNG
// of the sheet it is drawn from.
void renderPictures(plat::rt::Document& d, const TProtocolDocument& from) {
  for (plat::rt::Item& item : d.items) {
    if (const plat::draw::Metafile* mf = from.sheetOf(item)) {
      item.picture = plat::draw::pngBytes(*mf, TProtocolDocument::kRtfPictureDpi);
      item.text.clear();
    }
    if (item.table)
      for (auto& row : item.table->rows)
        for (plat::rt::Cell& cell : row) renderPictures(cell.content, from);
  }
}

} // namespace

std::string TProtocolDocument::rtf(const plat::rt::RtfOptions& options) const {
  // The references are replaced in a copy, so the document can be exported or laid out again.
  // Replacement adds and removes no items, which keeps the indices in pageBreaks valid for the
  // copy.
  plat::rt::Document withPictures = doc;
  renderPictures(withPictures, *this);
  plat::rt::RtfOptions withPages = options;
  withPages.pageBreaks = &pageBreaks;
  return plat::rt::toRtf(withPictures, withPages);
}

} // namespace q12
