// The metafile of the printed protocol: a recorded display list of pens,
// fonts, polylines, rectangles, texts and nested pictures in device pixels
// of a given resolution, and the canvas that records into it. Text is
// measured through pango at the metafile's resolution with unhinted
// metrics, so a width measured here is the width the replay draws (fonts:
// Arial, Times New Roman and Courier New are served by their
// metric-compatible Liberation faces).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat::draw {

// 0xRRGGBB.
using Color = std::uint32_t;
inline constexpr Color kBlack = 0x000000;
inline constexpr Color kGray = 0x808080;
inline constexpr Color kSilver = 0xC0C0C0;

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Whether part of the segment a-b lies in the rectangle of pixels from
// (left, top) to (right, bottom), edges included.
bool segmentMeetsBox(Point a, Point b, int left, int top, int right, int bottom);

struct Font {
  std::string name = "Arial";
  double sizePt = 10;
  bool bold = false, italic = false, underline = false;
  bool operator==(const Font&) const = default;
};

struct Pen {
  Color color = kBlack;
  int width = 1;  // pixels
  bool operator==(const Pen&) const = default;
};

class Metafile;

// A raster picture (a logo): its pixels as cairo keeps them, 32 bits each,
// alpha in the top byte and the colours premultiplied by it, row by row.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
};

// One recorded operation. Polylines, rectangles and texts are drawn with
// the pen and font in effect when they were recorded (kept in the op).
struct Op {
  enum class Kind { Polyline, Rect, Text, Picture, Image };
  Kind kind = Kind::Polyline;
  Pen pen;
  Font font;
  std::vector<Point> points;  // polyline points; a rectangle's two corners
  std::string text;           // UTF-8
  Point at;                   // text, picture and image: top-left
  std::shared_ptr<const Metafile> picture;
  std::shared_ptr<const Image> image;
  int pictureWidth = 0, pictureHeight = 0;  // size of the picture or image, pixels of this metafile
};

class Metafile {
public:
  int width = 0, height = 0;  // pixels
  int inch = 600;             // pixels per inch
  std::vector<Op> ops;

  double widthMm() const { return width * 25.4 / inch; }
  double heightMm() const { return height * 25.4 / inch; }
};

// Text extent in pixels at a resolution: the logical box of the line
// (advance width, line height) and the box its glyphs cover, relative to
// the line's top-left corner (empty for blanks).
struct TextExtent {
  int width = 0, height = 0;
  int inkLeft = 0, inkTop = 0, inkRight = 0, inkBottom = 0;
};
TextExtent measureText(const Font& font, std::string_view text, int inch);
// Distance from the top of a line of the font to its baseline, in pixels.
int textBaseline(const Font& font, int inch);

// Records into a metafile (the metafile must outlive the canvas).
class Canvas {
public:
  explicit Canvas(Metafile& mf) : mf_(mf) {}
  ~Canvas() { endPath(); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  Pen pen;
  Font font;

  // A path of joined segments: moveTo starts it, lineTo extends it; it is
  // recorded as one polyline with the pen in effect when it ends (at the
  // next moveTo, at endPath, at any other drawing call or with the canvas).
  void moveTo(int x, int y);
  void lineTo(int x, int y);
  void endPath() { flushPath(); }
  void polyline(std::vector<Point> points);
  void line(int x1, int y1, int x2, int y2) { polyline({{x1, y1}, {x2, y2}}); }
  // The outline of a rectangle (transparent brush).
  void rectangle(int x1, int y1, int x2, int y2);
  // Text with its top-left corner at (x, y).
  void textOut(int x, int y, std::string_view text);
  // A picture placed with its top-left corner at (x, y) and drawn in the
  // given size in this metafile's pixels.
  void draw(int x, int y, std::shared_ptr<const Metafile> picture, int width, int height);
  // A raster image placed the same way.
  void drawImage(int x, int y, std::shared_ptr<const Image> image, int width, int height);
  int textWidth(std::string_view text) const { return measureText(font, text, mf_.inch).width; }
  int textHeight(std::string_view text) const { return measureText(font, text, mf_.inch).height; }
  Metafile& metafile() { return mf_; }

private:
  void flushPath();
  // A new picture or image op placed at (x, y) in the size given.
  Op& placed(Op::Kind kind, int x, int y, int width, int height);
  Metafile& mf_;
  std::vector<Point> path_;
};

} // namespace plat::draw
