/*
 * Turns a rich-text document into blocks of drawing operations and stacks them down one tall
 * drawing or over pages. blocksOf walks the items in order and makes blocks of paragraphs,
 * pictures, tables and rules; a table calls back into blocksOf for the content of its cells. A
 * block draws relative to its own top-left corner, and place moves it to its position. Only tables
 * are told the room of a page and cut themselves to it; layoutPages moves the other blocks whole.
 * Paragraphs share one Pango context under a lock, because the resolution is a setting of that
 * context.
 */
#include "platform/draw/RichTextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/Round.h"
#include "platform/draw/PangoText.h"

namespace plat::draw {

namespace {

using plat::rt::Document;
using plat::rt::Item;
using plat::rt::ItemKind;

// Held from setting the resolution until the layout has been read out, so that a paragraph at
// another dpi cannot change the shared context midway.
std::mutex layoutMutex;

PangoContext* layoutContext() {
  static PangoContext* ctx = newUnhintedContext();
  return ctx;
}

// A point is 1/72 inch: 18 pt at 600 dpi gives 150 pixels.
int px(double pt, int dpi) { return plat::roundHalfEven(pt * dpi / 72.0); }

// A style number out of range falls back to style 0, so the sheet needs at least one text style.
Font fontOf(const Document& doc, int styleNo) {
  const auto& t = doc.styles.text;
  const plat::rt::TextStyle& s = styleNo >= 0 && static_cast<std::size_t>(styleNo) < t.size() ? t[styleNo] : t.front();
  return Font{s.fontName, s.sizePt, s.bold, s.italic, s.underline};
}

// A laid-out piece of the flow: its drawing relative to its top-left
// corner and its height.
struct Block {
  // Index into the items of the document the block came from; layoutPages looks it up in
  // pageBreaks. For a cell's blocks it counts within the cell's own document, and flowOf ignores
  // it.
  std::size_t firstItem = 0;
  int height = 0;
  std::vector<Op> ops;
  bool continues = false;  // the rest of a table cut where a page ends
};

// A byte range [from, to) of the paragraph's joined text with its font. Bytes, not characters,
// because Pango's attribute ranges and item offsets count UTF-8 bytes.
struct Run {
  std::size_t from = 0, to = 0;
  Font font;
};

// Joins the text items [first, last) into one string, lets Pango wrap and align it, then reads the
// result back as one text operation for each run that is not blank. The paragraph style comes from
// the first item alone.
Block paragraphBlock(const Document& doc, std::size_t first, std::size_t last, int width, int dpi) {
  Block b;
  b.firstItem = first;
  std::string text;
  std::vector<Run> runs;
  for (std::size_t i = first; i < last; ++i) {
    const Item& it = doc.items[i];
    if (it.kind != ItemKind::Text) continue;
    runs.push_back({text.size(), text.size() + it.text.size(), fontOf(doc, it.styleNo)});
    text += it.text;
  }
  // Without a text item, one empty run in style 0 keeps runs.front() valid.
  if (runs.empty()) runs.push_back({0, 0, fontOf(doc, 0)});
  const int paraNo = doc.items[first].paraNo;
  const auto& paras = doc.styles.para;
  const plat::rt::ParaStyle ps =
      paraNo >= 0 && static_cast<std::size_t>(paraNo) < paras.size() ? paras[paraNo] : paras.front();
  const int left = px(ps.leftIndentPt, dpi), right = px(ps.rightIndentPt, dpi);
  // Indents wider than the column would leave a negative width, and Pango takes -1 as no wrapping
  // at all.
  const int avail = std::max(1, width - left - right);

  std::lock_guard lock(layoutMutex);
  PangoContext* ctx = layoutContext();
  pango_cairo_context_set_resolution(ctx, dpi);
  PangoLayout* layout = pango_layout_new(ctx);
  // The layout must hold exactly the bytes of text, since the offsets read back below cut pieces
  // out of it.
  setLayoutText(layout, runs.front().font, text);
  PangoAttrList* attrs = pango_attr_list_new();
  for (const Run& r : runs) {
    if (r.from == r.to) continue;
    auto add = [&](PangoAttribute* a) {
      a->start_index = static_cast<guint>(r.from);
      a->end_index = static_cast<guint>(r.to);
      // The list takes ownership of the attribute, so it is not freed here.
      pango_attr_list_insert(attrs, a);
    };
    PangoFontDescription* d = fontDescription(r.font);
    add(pango_attr_font_desc_new(d));
    pango_font_description_free(d);
    if (r.font.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  }
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  // Pango measures in 1/1024 pixel, so the product fits an int up to a width of 2,097,151 pixels.
  pango_layout_set_width(layout, avail * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_indent(layout, px(ps.firstIndentPt, dpi) * PANGO_SCALE);
  switch (ps.align) {
    case plat::rt::Align::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case plat::rt::Align::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case plat::rt::Align::Justify: pango_layout_set_justify(layout, TRUE); break;
    default: break;
  }
  const int before = px(ps.spaceBeforePt, dpi);
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    // Pango ends a line with a null run. In a do-while, continue goes to the condition, so the
    // iterator still moves on.
    if (!run) continue;
    const auto offset = static_cast<std::size_t>(run->item->offset);
    const auto length = static_cast<std::size_t>(run->item->length);
    std::string piece = text.substr(offset, length);
    if (piece.find_first_not_of(" \t") == std::string::npos) continue;
    Font f = runs.front().font;
    for (const Run& r : runs)
      if (offset >= r.from && offset < r.to) f = r.font;
    PangoRectangle logical;
    pango_layout_iter_get_run_extents(iter, nullptr, &logical);
    const int baseline = pango_layout_iter_get_baseline(iter) / PANGO_SCALE;
    Op op;
    op.kind = Op::Kind::Text;
    op.font = f;
    op.text = std::move(piece);
    // Subtracting the font's own baseline lines up pieces of different sizes: with the line's
    // baseline at 100, a font baseline of 80 starts at 20 and one of 50 at 50, each then moved
    // down by the space before.
    op.at = {left + logical.x / PANGO_SCALE, before + baseline - textBaseline(f, dpi)};
    b.ops.push_back(std::move(op));
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  g_object_unref(layout);
  // The spacing belongs to the block, so the space after one paragraph and before the next add up:
  // 12 pt and 6 pt at 600 dpi leave 150 pixels.
  b.height = before + logical.height + px(ps.spaceAfterPt, dpi);
  return b;
}

constexpr int kNoPageEnd = 1 << 30;

// Declared ahead because tableBlocks and blocksOf call each other.
std::vector<Block> blocksOf(const Document& doc, const PictureSource& pictures, int width, int dpi,
                            int room = kNoPageEnd);

// Works on a copy of each operation, leaving the block as it was. Both at and points are shifted,
// as text and pictures are positioned by the one and lines and frames by the other.
void place(Metafile& mf, const Block& b, int x, int y) {
  for (Op op : b.ops) {
    for (Point& p : op.points) {
      p.x += x;
      p.y += y;
    }
    op.at.x += x;
    op.at.y += y;
    mf.ops.push_back(std::move(op));
  }
}

// The blocks [from, to) one under the other in a drawing of the width.
Metafile flowOf(const std::vector<Block>& blocks, std::size_t from, std::size_t to, int width, int dpi) {
  Metafile mf;
  mf.inch = dpi;
  mf.width = width;
  int y = 0;
  for (std::size_t k = from; k < to; ++k) {
    place(mf, blocks[k], 0, y);
    y += blocks[k].height;
  }
  mf.height = y;
  return mf;
}

// A drawing sets its own size: 1200 units at 300 an inch become 2400 pixels at 600 dpi, whatever
// size the item states. Without a drawing the block is an empty gap of the item's size.
Block pictureBlock(const Document& doc, std::size_t i, const PictureSource& pictures, int width, int dpi) {
  const Item& it = doc.items[i];
  Block b;
  b.firstItem = i;
  const Metafile* mf = pictures ? pictures(it) : nullptr;
  int w = px(it.widthPt, dpi), h = px(it.heightPt, dpi);
  if (mf && mf->inch > 0) {
    w = plat::roundHalfEven(static_cast<double>(mf->width) * dpi / mf->inch);
    h = plat::roundHalfEven(static_cast<double>(mf->height) * dpi / mf->inch);
  }
  int x = 0;
  const auto& paras = doc.styles.para;
  if (it.paraNo >= 0 && static_cast<std::size_t>(it.paraNo) < paras.size()) {
    if (paras[it.paraNo].align == plat::rt::Align::Center) x = (width - w) / 2;
    if (paras[it.paraNo].align == plat::rt::Align::Right) x = width - w;
  }
  if (mf) {
    Op op;
    op.kind = Op::Kind::Picture;
    // A picture wider than the column would get a negative x when centred or set right; it starts
    // at the left edge instead.
    op.at = {std::max(0, x), 0};
    // The drawing stays the caller's; a copy keeps the page independent.
    op.picture = std::make_shared<Metafile>(*mf);
    op.pictureWidth = w;
    op.pictureHeight = h;
    b.ops.push_back(std::move(op));
  }
  b.height = h;
  return b;
}

// The blocks of a table: its rows together while they fit the room of a
// page (room pixels high), each part that follows a cut a block of its own.
// A row taller than the room is cut between the paragraphs and pictures of
// its cells, each cell going on where it was cut, as a reader of the
// document's RTF breaks a row across pages.
std::vector<Block> tableBlocks(const Document& doc, std::size_t i, const PictureSource& pictures, int width, int dpi,
                               int room) {
  const plat::rt::Table& t = *doc.items[i].table;
  // There is at least one block even for a table without columns, so a page break set on the item
  // still takes effect.
  std::vector<Block> out(1);
  out.back().firstItem = i;
  const std::size_t cols = t.columnCount();
  if (cols == 0) return out;
  std::vector<int> widths(cols, 0);
  int fixed = 0, shared = 0;
  for (std::size_t c = 0; c < cols; ++c) {
    const double w = c < t.columnWidthsPt.size() ? t.columnWidthsPt[c] : 0;
    if (w > 0) {
      widths[c] = px(w, dpi);
      fixed += widths[c];
    } else {
      ++shared;
    }
  }
  for (std::size_t c = 0; c < cols; ++c)
    if (widths[c] == 0) widths[c] = std::max(1, (width - fixed) / std::max(1, shared));
  const int pen = t.borderPt > 0 ? std::max(1, px(t.borderPt, dpi)) : 0;
  struct CellFlow {
    int x = 0, width = 0;
    std::vector<Block> blocks;
    std::size_t next = 0;  // the first block not yet placed
  };
  // Cells side by side at the bottom of the last block, each from its
  // next block on as far as the height allows (at least one block).
  auto addRow = [&](std::vector<CellFlow>& cells, int limit) {
    // Fetched anew on each call, since cut() appends to out and may move its blocks.
    Block& b = out.back();
    std::vector<std::pair<const CellFlow*, std::shared_ptr<Metafile>>> parts;
    int h = 0;
    for (CellFlow& cell : cells) {
      std::size_t to = cell.next;
      // The first block is taken even when it exceeds the limit; otherwise a tall row would never
      // end. With a limit of 1000, heights 600, 300 and 200 give 600 and 300 now and 200 next
      // time.
      for (int used = 0; to < cell.blocks.size() && (to == cell.next || used + cell.blocks[to].height <= limit); ++to)
        used += cell.blocks[to].height;
      auto mf = std::make_shared<Metafile>(flowOf(cell.blocks, cell.next, to, cell.width, dpi));
      cell.next = to;
      h = std::max(h, mf->height);
      parts.emplace_back(&cell, std::move(mf));
    }
    // A second pass, because the frames reach down to the tallest cell, known only after all cells
    // are laid out.
    for (auto& [cell, mf] : parts) {
      Op op;
      op.kind = Op::Kind::Picture;
      op.at = {cell->x, b.height};
      op.pictureWidth = mf->width;
      op.pictureHeight = mf->height;
      op.picture = mf;
      b.ops.push_back(std::move(op));
      if (pen > 0) {
        Op r;
        r.kind = Op::Kind::Rect;
        r.pen = {kBlack, pen};
        r.points = {{cell->x, b.height}, {cell->x + mf->width, b.height + h}};
        b.ops.push_back(std::move(r));
      }
    }
    b.height += h;
  };
  auto cut = [&] {
    Block next;
    next.firstItem = i;
    next.continues = true;
    out.push_back(std::move(next));
  };
  for (const auto& row : t.rows) {
    std::vector<CellFlow> cells;
    int x = 0, h = 0;
    for (std::size_t c = 0; c < row.size() && c < cols; ++c) {
      int w = 0;
      for (int s = 0; s < std::max(1, row[c].colSpan) && c + static_cast<std::size_t>(s) < cols; ++s)
        w += widths[c + s];
      // No room is passed on, so a table nested in a cell is not cut at the page's room.
      CellFlow cell{x, w, blocksOf(row[c].content, pictures, w, dpi)};
      int ch = 0;
      for (const Block& cb : cell.blocks) ch += cb.height;
      h = std::max(h, ch);
      cells.push_back(std::move(cell));
      x += widths[c];
    }
    // With room for 6000 pixels and 5000 used, a row of 1500 starts a new block. An empty block is
    // never cut, which would leave a blank part.
    if (out.back().height > 0 && out.back().height + h > room) cut();
    if (h <= room) {
      addRow(cells, kNoPageEnd);
      continue;
    }
    // Each pass moves every unfinished cell on by at least one block, so the loop ends. The next
    // row may follow in the last part.
    for (bool first = true;; first = false) {
      if (!first) cut();
      addRow(cells, room);
      if (std::all_of(cells.begin(), cells.end(), [](const CellFlow& c) { return c.next >= c.blocks.size(); })) break;
    }
  }
  return out;
}

std::vector<Block> blocksOf(const Document& doc, const PictureSource& pictures, int width, int dpi, int room) {
  std::vector<Block> blocks;
  std::size_t i = 0;
  while (i < doc.items.size()) {
    const Item& it = doc.items[i];
    if (it.kind == ItemKind::Picture) {
      blocks.push_back(pictureBlock(doc, i, pictures, width, dpi));
      ++i;
    } else if (it.kind == ItemKind::Table) {
      for (Block& b : tableBlocks(doc, i, pictures, width, dpi, room)) blocks.push_back(std::move(b));
      ++i;
    } else if (it.kind == ItemKind::Break) {
      Block b;
      b.firstItem = i;
      Op op;
      op.kind = Op::Kind::Polyline;
      // At 600 dpi the rule is 4 pixels thick in the middle of 48 pixels. A break item only draws
      // this rule; new pages come from pageBreaks.
      op.pen = {kBlack, std::max(1, dpi / 150)};
      op.points = {{0, dpi / 25}, {width, dpi / 25}};
      b.ops.push_back(op);
      b.height = 2 * (dpi / 25);
      blocks.push_back(std::move(b));
      ++i;
    } else {
      // Starting at i + 1 consumes at least one item whatever its kind, so the walk always moves
      // on.
      std::size_t j = i + 1;
      while (j < doc.items.size() && doc.items[j].kind == ItemKind::Text && !doc.items[j].newPara) ++j;
      blocks.push_back(paragraphBlock(doc, i, j, width, dpi));
      i = j;
    }
  }
  return blocks;
}

} // namespace

// The resolution is taken from xdpi alone; the margins keep their defaults.
PageSetup PageSetup::of(const Printer& p) {
  PageSetup s;
  s.widthMm = p.pageWidthMm();
  s.heightMm = p.pageHeightMm();
  s.dpi = p.xdpi;
  return s;
}

Metafile layoutFlow(const Document& doc, const PictureSource& pictures, int widthPx, int dpi) {
  const std::vector<Block> blocks = blocksOf(doc, pictures, widthPx, dpi);
  return flowOf(blocks, 0, blocks.size(), widthPx, dpi);
}

// An upright A4 page at 600 dpi is 4961 by 7016 pixels; margins of 60 leave a width of 4841 and a
// room of 6896. in.doc must not be null.
std::vector<std::shared_ptr<Metafile>> layoutPages(const LayoutInput& in, const PageSetup& page) {
  const int dpi = page.dpi;
  auto mm = [&](double v) { return plat::roundHalfEven(v * dpi / 25.4); };
  const int W = mm(page.widthMm), H = mm(page.heightMm);
  const int left = mm(page.marginLeftMm), top = mm(page.marginTopMm);
  const int width = W - left - mm(page.marginRightMm), bottom = H - mm(page.marginBottomMm);
  std::vector<std::shared_ptr<Metafile>> pages;
  auto newPage = [&] {
    auto p = std::make_shared<Metafile>();
    p->width = W;
    p->height = H;
    p->inch = dpi;
    pages.push_back(p);
  };
  // Made before any block, so an empty document still gives one page.
  newPage();
  int y = top;
  for (const Block& b : blocksOf(*in.doc, in.pictures, width, dpi, bottom - top)) {
    const bool forced = !b.continues && in.pageBreaks.count(b.firstItem) > 0;
    // Nothing breaks at the top of a page: a forced break there adds no blank page, and a block
    // taller than the room is placed as it is, running past the bottom margin.
    if (y > top && (forced || y + b.height > bottom)) {
      newPage();
      y = top;
    }
    place(*pages.back(), b, left, y);
    y += b.height;
  }
  return pages;
}

} // namespace plat::draw
