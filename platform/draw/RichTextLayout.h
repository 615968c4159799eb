// Layout of a rich-text document on pages through pango: paragraphs of
// styled runs (wrapped, aligned and justified as their paragraph style
// says), pictures drawn from metafiles, simple tables and page breaks, cut
// into pages of the printer's size. Each page is a metafile at the
// printer's resolution, ready for the PDF or PNG replay.
#pragma once
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "platform/RichText.h"
#include "platform/draw/Metafile.h"
#include "platform/draw/Printer.h"

namespace plat::draw {

struct PageSetup {
  double widthMm = 210, heightMm = 297;
  double marginLeftMm = 2.54, marginTopMm = 2.54, marginRightMm = 2.54, marginBottomMm = 2.54;
  int dpi = 600;
  // The page of a printer: its size and resolution, margins of 0.1 inch.
  static PageSetup of(const Printer& p);
};

// The drawing of a picture item (null: the item's PNG size is left empty).
using PictureSource = std::function<const Metafile*(const plat::rt::Item&)>;

struct LayoutInput {
  const plat::rt::Document* doc = nullptr;
  PictureSource pictures;
  std::set<std::size_t> pageBreaks;  // items that start a new page
};

std::vector<std::shared_ptr<Metafile>> layoutPages(const LayoutInput& in, const PageSetup& page);

// One paragraph-flow of a document laid out into a metafile of the given
// width, as tall as its content (table cells and tests).
Metafile layoutFlow(const plat::rt::Document& doc, const PictureSource& pictures, int widthPx, int dpi);

} // namespace plat::draw
