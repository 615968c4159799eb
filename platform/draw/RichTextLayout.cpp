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

std::mutex layoutMutex;

PangoContext* layoutContext() {
  static PangoContext* ctx = newUnhintedContext();
  return ctx;
}

int px(double pt, int dpi) { return plat::roundHalfEven(pt * dpi / 72.0); }

Font fontOf(const Document& doc, int styleNo) {
  const auto& t = doc.styles.text;
  const plat::rt::TextStyle& s = styleNo >= 0 && static_cast<std::size_t>(styleNo) < t.size() ? t[styleNo] : t.front();
  return Font{s.fontName, s.sizePt, s.bold, s.italic, s.underline};
}

// A laid-out piece of the flow: its drawing relative to its top-left
// corner and its height.
struct Block {
  std::size_t firstItem = 0;
  int height = 0;
  std::vector<Op> ops;
};

struct Run {
  std::size_t from = 0, to = 0;
  Font font;
};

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
  if (runs.empty()) runs.push_back({0, 0, fontOf(doc, 0)});
  const int paraNo = doc.items[first].paraNo;
  const auto& paras = doc.styles.para;
  const plat::rt::ParaStyle ps =
      paraNo >= 0 && static_cast<std::size_t>(paraNo) < paras.size() ? paras[paraNo] : paras.front();
  const int left = px(ps.leftIndentPt, dpi), right = px(ps.rightIndentPt, dpi);
  const int avail = std::max(1, width - left - right);

  std::lock_guard lock(layoutMutex);
  PangoContext* ctx = layoutContext();
  pango_cairo_context_set_resolution(ctx, dpi);
  PangoLayout* layout = pango_layout_new(ctx);
  setLayoutText(layout, runs.front().font, text);
  PangoAttrList* attrs = pango_attr_list_new();
  for (const Run& r : runs) {
    if (r.from == r.to) continue;
    auto add = [&](PangoAttribute* a) {
      a->start_index = static_cast<guint>(r.from);
      a->end_index = static_cast<guint>(r.to);
      pango_attr_list_insert(attrs, a);
    };
    PangoFontDescription* d = fontDescription(r.font);
    add(pango_attr_font_desc_new(d));
    pango_font_description_free(d);
    if (r.font.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  }
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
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
    op.at = {left + logical.x / PANGO_SCALE, before + baseline - textBaseline(f, dpi)};
    b.ops.push_back(std::move(op));
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  g_object_unref(layout);
  b.height = before + logical.height + px(ps.spaceAfterPt, dpi);
  return b;
}

std::vector<Block> blocksOf(const Document& doc, const PictureSource& pictures, int width, int dpi);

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

Block tableBlock(const Document& doc, std::size_t i, const PictureSource& pictures, int width, int dpi) {
  const plat::rt::Table& t = *doc.items[i].table;
  Block b;
  b.firstItem = i;
  const std::size_t cols = t.columnCount();
  if (cols == 0) return b;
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
  int y = 0;
  for (const auto& row : t.rows) {
    int x = 0, h = 0;
    std::vector<std::pair<int, std::shared_ptr<Metafile>>> cells;
    for (std::size_t c = 0; c < row.size() && c < cols; ++c) {
      int w = 0;
      for (int s = 0; s < std::max(1, row[c].colSpan) && c + static_cast<std::size_t>(s) < cols; ++s)
        w += widths[c + s];
      auto mf = std::make_shared<Metafile>(layoutFlow(row[c].content, pictures, w, dpi));
      h = std::max(h, mf->height);
      cells.emplace_back(x, mf);
      x += widths[c];
    }
    for (auto& [cx, mf] : cells) {
      Op op;
      op.kind = Op::Kind::Picture;
      op.at = {cx, y};
      op.pictureWidth = mf->width;
      op.pictureHeight = mf->height;
      op.picture = mf;
      b.ops.push_back(std::move(op));
      if (pen > 0) {
        Op r;
        r.kind = Op::Kind::Rect;
        r.pen = {kBlack, pen};
        r.points = {{cx, y}, {cx + mf->width, y + h}};
        b.ops.push_back(std::move(r));
      }
    }
    y += h;
  }
  b.height = y;
  return b;
}

std::vector<Block> blocksOf(const Document& doc, const PictureSource& pictures, int width, int dpi) {
  std::vector<Block> blocks;
  std::size_t i = 0;
  while (i < doc.items.size()) {
    const Item& it = doc.items[i];
    if (it.kind == ItemKind::Picture) {
      blocks.push_back(pictureBlock(doc, i, pictures, width, dpi));
      ++i;
    } else if (it.kind == ItemKind::Table) {
      blocks.push_back(tableBlock(doc, i, pictures, width, dpi));
      ++i;
    } else if (it.kind == ItemKind::Break) {
      Block b;
      b.firstItem = i;
      Op op;
      op.kind = Op::Kind::Polyline;
      op.pen = {kBlack, std::max(1, dpi / 150)};
      op.points = {{0, dpi / 25}, {width, dpi / 25}};
      b.ops.push_back(op);
      b.height = 2 * (dpi / 25);
      blocks.push_back(std::move(b));
      ++i;
    } else {
      std::size_t j = i + 1;
      while (j < doc.items.size() && doc.items[j].kind == ItemKind::Text && !doc.items[j].newPara) ++j;
      blocks.push_back(paragraphBlock(doc, i, j, width, dpi));
      i = j;
    }
  }
  return blocks;
}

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

} // namespace

PageSetup PageSetup::of(const Printer& p) {
  PageSetup s;
  s.widthMm = p.pageWidthMm();
  s.heightMm = p.pageHeightMm();
  s.dpi = p.xdpi;
  return s;
}

Metafile layoutFlow(const Document& doc, const PictureSource& pictures, int widthPx, int dpi) {
  Metafile mf;
  mf.inch = dpi;
  mf.width = widthPx;
  int y = 0;
  for (const Block& b : blocksOf(doc, pictures, widthPx, dpi)) {
    place(mf, b, 0, y);
    y += b.height;
  }
  mf.height = y;
  return mf;
}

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
  newPage();
  int y = top;
  for (const Block& b : blocksOf(*in.doc, in.pictures, width, dpi)) {
    const bool forced = in.pageBreaks.count(b.firstItem) > 0;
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
