#include "service/protocol/DecCompiler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Us_glob.h"
#include "platform/DateTime.h"
#include "platform/FloatText.h"
#include "service/backend/BaseSettings.h"
#include "service/backend/FormAccess.h"
#include "service/protocol/CompileDecision.h"
#include "service/protocol/PrintState.h"
#include "service/protocol/ProtocolText.h"
#include "service/protocol/TraceLayout.h"
#include "service/record/VelunarECG_DB.h"

namespace q12::DecCompiler {

using plat::draw::Canvas;
using plat::draw::Font;
using plat::draw::Metafile;
using plat::draw::Pen;
namespace CD = CompileDecision;

namespace {

int pxH(double mm) { return MeasureUnitsToPixelsH(mm); }
int pxV(double mm) { return MeasureUnitsToPixelsV(mm); }
int rnd(double v) { return round(v); }

const Font kHeaderFont{"Courier New", 12, true};
const Font kSecondsFont{"Courier New", 10, true};
// The smallest size the conclusion box of book protocol 2 sets its text in.
constexpr double kBoxFloorPt = 7;

std::int16_t sample(const tarr& t, int lead, long i) {
  if (lead < 1 || lead > 12 || i < 1 || i > 60000) return 0;
  return t[lead][i];
}

// The header lines of a sheet: the first, the second (empty for one line)
// and the study number right-aligned beside the first, in the header font
// at sizePt.
struct HeaderText {
  std::string S, S2, num;
  double sizePt = 12;
};

// The largest size of the font, from its own down to 6 points in half
// points, at which each line (texts measured side by side, gap pixels
// apart) is at most room pixels wide.
double fittedSizePt(plat::draw::Font font, const std::vector<std::vector<std::string>>& lines, int gap, int room) {
  for (; font.sizePt > 6; font.sizePt -= 0.5) {
    bool fits = true;
    for (const auto& line : lines) {
      int w = 0;
      for (std::size_t i = 0; i < line.size(); ++i)
        w += (i ? gap : 0) + plat::draw::measureText(font, line[i], GetXDPI()).width;
      fits = fits && w <= room;
    }
    if (fits) break;
  }
  return std::max(6.0, font.sizePt);
}

// Everything one sheet works with (the working values of MakeEMF).
struct Sheet {
  const TPacientInfo& P;
  const SheetArgs& a;
  // The samples drawn: the filtered recording itself for standard sheets,
  // a working record of its own for the modes that rearrange samples.
  std::unique_ptr<tarr> own;
  const tarr* ekg = nullptr;
  int F = 250;  // samples per second of the drawn record
  double Scale = 1, _VS = 0, _HS = 0, xk = 0, yk = 0;
  bool portrait = true;
  std::int32_t ecg_len = 0, startecg = 0;
  int unitsPageWidth = 196, gw = 0, gh = 0, th = 0, th2 = 0;
  int leftOtstup = 0, topOtstup = 0, tst = 0;
  std::array<std::vector<std::int32_t>, 3> ax;
  std::array<std::int32_t, 3> grHeight{};
  std::array<long, 3> rstol{-1, -1, -1};
  double P_mm = 297;
  double R = 8.5;
  HeaderText header;

  Sheet(const TPacientInfo& p, const SheetArgs& args) : P(p), a(args) {}
  int book() const { return BookProtocol; }
  // The sheet's right edge, where the right-aligned texts end: the grid's
  // (book sheets keep their left margin only).
  int right() const { return gw + leftOtstup; }
  bool twoCols() const { return a.TwoColumns && !CD::MaskA[2].empty(); }
  int x(int dx, long k) const { return rnd((dx + k - startecg) * xk) + leftOtstup; }
};

// Sheet width in millimetres: portrait 196, landscape 280 with two
// columns and 250 with one; test sheets of the book protocols half of it.
int sheetWidthMm(bool portrait, bool twoColumns, std::uint8_t mode) {
  int w = portrait ? 196 : (twoColumns ? 280 : 250);
  if (mode == ModeTest && BookProtocol > 0) w /= 2;
  return w;
}

void loadRecord(Sheet& s) {
  const TPacientInfo& P = s.P;
  s.F = P.mainFrequency > 0 ? P.mainFrequency : 500;
  if (s.a.Mode == ModeStandard) {
    s.ekg = &P.FT_With_Filter;
  } else {
    s.own = std::make_unique<tarr>();  // all zero
    s.ekg = s.own.get();
  }
  if (s.a.Mode == ModeTest) {
    // The test registration: its first five seconds at 250 per second.
    s.F = 250;
    int n = P.LongLeadType() == 2 ? 9 : 3;
    if (P.LongLeadType() == 0) n = P.TestLeadsCount;
    if (ModeCaption == 21) n = 6;
    n = std::clamp(n, 0, 12);
    for (int l = 1; l <= n; ++l)
      for (long i = 1; i <= 1250; ++i) (*s.own)[l][i] = P.FTestECG[l][i];
  }
  const long total = std::clamp<long>(static_cast<long>(P.LenghtECGSec) * s.F, 0, 60000);
  if (s.a.Mode == ModeFullRecord) {
    // Lead II of the whole recording cut into consecutive rows, each as
    // long as the sheet is wide at the paper speed, so that the rows
    // continue each other without a gap.
    const double xk = GetXDPI() / 25.4 * s.a.Speed / s.F;
    s.ecg_len = static_cast<std::int32_t>((pxH(sheetWidthMm(s.portrait, false, ModeFullRecord)) - 1) / xk) + 1;
    s.ecg_len = std::min<std::int32_t>(s.ecg_len, 60000 / std::max<std::size_t>(1, CD::MaskA[1].size()));
    const std::size_t rows = std::min<std::size_t>(CD::MaskA[1].size(), 12);
    std::vector<std::int16_t> lead2(static_cast<std::size_t>(total));
    for (long i = 1; i <= total; ++i) lead2[static_cast<std::size_t>(i - 1)] = P.FT_With_Filter[2][i];
    long k = 0;
    for (std::size_t r = 1; r <= rows; ++r)
      for (long j = 1; j <= s.ecg_len; ++j, ++k)
        (*s.own)[static_cast<long>(r)][j] = k < total ? lead2[static_cast<std::size_t>(k)] : std::int16_t{0};
    s.startecg = 0;
    return;
  }
  if (s.twoCols()) s.ecg_len = s.portrait ? 4 * s.F : rnd(5.6 * s.F);
  else s.ecg_len = s.portrait ? 8 * s.F : 10 * s.F;
  if (s.a.Speed == 12.5) s.ecg_len *= 2;
  // A registration holds 1250 samples (five seconds): nothing after them.
  if (s.a.Mode == ModeTest) s.ecg_len = std::min<std::int32_t>(s.ecg_len, 1250);
  else s.ecg_len = static_cast<std::int32_t>(std::min<long>(s.ecg_len, total));
  s.startecg = s.a.FromEndECG && s.a.Mode != ModeTest ? static_cast<std::int32_t>(total - s.ecg_len) : 0;
  if (s.startecg < 0) s.startecg = 0;
}

// Sample positions where the lead labels go: just after the steepest drop
// (an R wave's down-stroke) of the first 1.6 seconds.
void findLabelAnchors(Sheet& s) {
  if (s.a.Mode != ModeStandard) return;
  const double k = s.F / 250.0;
  const int halves = (s.P.FOO.Strok1 == 12 || s.P.FOO.Strok1 < 6) ? 1 : 2;
  for (int h = 1; h <= halves; ++h) {
    int lead = h == 2 ? 6 : (s.P.FOO.Strok1 < 6 && !CD::MaskA[1].empty() ? CD::MaskA[1][0] : 2);
    int best = 0;
    const long step = rnd(4 * k);
    for (long i = s.startecg + rnd(50 * k); i <= s.startecg + rnd(400 * k); ++i) {
      const int v = sample(*s.ekg, lead, i);
      const int d = sample(*s.ekg, lead, i - step) - v;
      if (v > -900 && d > best) {
        best = d;
        s.rstol[static_cast<std::size_t>(h)] = i - step;
      }
    }
  }
  s.rstol[1] += rnd(10 * k);
  if (s.rstol[1] < rnd(50 * k)) s.rstol[1] = rnd(150 * k);
  if (s.rstol[2] < rnd(50 * k)) s.rstol[2] = s.rstol[1];
}

bool checkax(const Sheet& s) {
  for (int c = 1; c <= 2; ++c) {
    const auto& v = s.ax[static_cast<std::size_t>(c)];
    for (std::size_t j = 1; j < std::min<std::size_t>(v.size(), 6); ++j)
      if (v[j] < v[j - 1]) return false;
  }
  return true;
}

// Moves the last lead of column c by d pixels; every gap between leads
// keeps its share of the new total spacing.
void rebalance(Sheet& s, int c, double d) {
  auto& a = s.ax[static_cast<std::size_t>(c)];
  const auto& mask = CD::MaskA[static_cast<std::size_t>(c)];
  const std::size_t n = std::min(a.size(), mask.size() - std::min(mask.size(), CD::ErrMaskA[c].size()));
  if (n < 2) return;
  const std::size_t last = n - 1;
  auto y0 = [&](std::size_t k) { return rnd(sample(*s.ekg, mask[k], s.startecg + 1) * s.yk); };
  auto st = [&](std::size_t k) { return static_cast<double>(a[k] - y0(k)); };
  const double total = st(last) - st(0);
  if (total == 0) return;
  std::vector<double> q(n, 0);
  for (std::size_t k = 1; k <= last; ++k) q[k] = (st(k) - st(k - 1)) / total;
  a[last] = rnd(a[last] + d);
  const double newTotal = st(last) - st(0);
  for (std::size_t k = 1; k < last; ++k) a[k] = rnd(newTotal * q[k] + st(k - 1) + y0(k));
}

int drawnLeads(int c) {
  return static_cast<int>(CD::MaskA[c].size()) -
         static_cast<int>(std::min(CD::MaskA[c].size(), CD::ErrMaskA[c].size()));
}

// Pixels from the grid top to the band of the lead-II rhythm strip of the
// book protocols (the page fit's newBookgh); 0 when the page fit gave no
// such place (no page fit since start-up), and the strip then shares the
// whole grid with the leads.
int bandTop(const Sheet& s) { return CD::newBookgh > 0 ? std::min(CD::newBookgh, s.gh) : 0; }

// The part of the grid a lead column is drawn in (pixels, edges included):
// its share of the grid's width, and in the book protocols the grid above
// the band of the lead-II rhythm strip.
PixelBox leadBox(const Sheet& s, int c, bool rhythmStrip) {
  const int boundary = rnd(s.ecg_len * s.xk) + s.leftOtstup;
  PixelBox b;
  b.left = c == 2 ? boundary : s.leftOtstup;
  b.right = c == 1 && s.twoCols() ? boundary : s.leftOtstup + s.gw - 1;
  b.top = s.topOtstup + s.th;
  b.bottom = b.top + (rhythmStrip && bandTop(s) > 0 ? bandTop(s) : s.gh) - 1;
  return b;
}

// The box a trace of a part is cut to: the part, down to the grid's
// height below it (the lowest point of the last lead lies there), and
// where the part meets the rhythm strip's band a stroke's width short of
// it, so that the traces of the two never touch.
PixelBox traceBox(const Sheet& s, PixelBox b, bool aboveBand, bool belowBand) {
  const int half = (pxH(0.25) + 1) / 2 + 1;
  if (aboveBand) b.bottom -= half;
  else b.bottom = std::max(b.bottom, s.topOtstup + s.th + s.gh);
  if (belowBand) b.top += half;
  if (b.bottom < b.top) b.bottom = b.top;
  return b;
}

void drawGrid(Sheet& s, Canvas& cv) {
  const int type = Base::ECGOptions.PrintGridType;
  if (type <= 0) return;
  const int ydpi = GetYDPI();
  const int X = rnd((s.gw - 1) / s._HS), Y = rnd((s.gh - 1) / s._VS);
  const int top = s.topOtstup + s.th;
  auto px = [&](double mm) { return rnd(mm * s._HS) + s.leftOtstup; };
  auto py = [&](double mm) { return rnd(mm * s._VS) + top; };
  const Pen saved = cv.pen;
  const bool split = s.book() == 0 && s.twoCols();
  const int colBoundary = rnd(s.ecg_len * s.xk);
  cv.pen = {plat::draw::kBlack, std::max(2, pxH(0.125))};
  if (type == 1) {
    int x0 = 0;
    if (split)
      for (int xm = 0; xm <= X; ++xm)
        if (px(xm) - s.leftOtstup >= colBoundary) {
          x0 = xm;
          break;
        }
    for (int ym = 0; ym <= Y; ym += 10)
      for (int xm = 0; xm <= X; ++xm) {
        const int t = (xm - x0) % 5 == 0 ? 6 : 3;
        cv.line(px(xm), py(ym) - t, px(xm), py(ym) + t);
      }
    for (int xm = 0; xm < X; xm += 10)
      for (int ym = 0; ym <= Y; ++ym) {
        const int t = ym % 5 == 0 ? 6 : 3;
        cv.line(px(xm) - t, py(ym), px(xm) + t, py(ym));
      }
  } else {
    const int w = rnd(ydpi / 150.0 * Base::ECGOptions.PrintGridDensity / 100.0);
    // The lines of one direction, parallel and apart, are drawn light ones
    // first, a colour at a time: the same grid, and runs of one pen that
    // the PDF strokes as one path.
    std::array<std::vector<std::array<int, 4>>, 3> lines;  // silver, grey, black
    auto flush = [&] {
      const plat::draw::Color colours[] = {plat::draw::kSilver, plat::draw::kGray, plat::draw::kBlack};
      for (std::size_t k = 0; k < 3; ++k) {
        cv.pen = {colours[k], w};
        for (const auto& l : lines[k]) cv.line(l[0], l[1], l[2], l[3]);
        lines[k].clear();
      }
    };
    for (int ym = 0; ym <= Y; ++ym) {
      std::size_t c = ym % 5 == 0 ? 1 : 0;
      if (type >= 3 && ym % 10 == 0) c = 2;
      lines[c].push_back({s.leftOtstup, py(ym), rnd(s.gw - 1) + s.leftOtstup, py(ym)});
    }
    flush();
    int j = 0;
    for (int xm = 0; xm <= X; ++xm) {
      std::size_t c = (j == 0 || j == 5) ? 1 : 0;
      if (j == 0 && type >= 3) c = 2;
      lines[c].push_back({px(xm), top, px(xm), top + rnd(s.gh - 1)});
      j = j == 9 ? 0 : j + 1;
      if (split && px(xm) == colBoundary + s.leftOtstup) j = 1;
    }
    flush();
  }
  // Second marks.
  cv.pen = {plat::draw::kBlack, type == 2 ? rnd(ydpi / 150.0) : rnd(ydpi / 75.0)};
  for (double v = 0; v <= X; v += s.a.Speed) {
    const int from = type == 2 ? top : rnd(s.gh - ydpi / 10.0) + top;
    cv.line(px(v), from, px(v), rnd(s.gh - 1) + top);
    if (split && colBoundary > rnd(v * s._HS) && colBoundary < rnd((v + s.a.Speed) * s._HS))
      v = rnd(s.ecg_len * s.xk / s._HS) - s.a.Speed;
  }
  cv.pen = saved;
  cv.pen.color = plat::draw::kBlack;
}

std::string leadCaption(const Sheet& s, int row, int lead) {
  if (s.a.Mode == ModeFullRecord) return "II";
  if (s.a.Mode == ModeTest) {
    const TPacientInfo& cur = *Base::Analysis().Pacient();
    int index = (ModeCaption == 7 || cur.TestNeb() >= 1) ? row + 16 : cur.FOO.Ot1[row + 1];
    if (ModeCaption == 20) index = row + 19;
    if (index < 1 || index > 21) return "";
    if (cur.FOO.ecg_type == 6 && index == 6) return "AVF";
    return std::string(Otv[index]);
  }
  if (lead == 6 && s.P.FOO.ecg_type == 6) return "AVF";
  if (lead < 1 || lead > 21) return "";
  return std::string(Otv[lead]);
}

// The traces of the lead columns, row after row, each cut to its part of
// the grid: a spike taller than the room the page fit leaves its lead runs
// along the edge, never over the header, the seconds or the rhythm strip.
std::vector<std::vector<plat::draw::Point>> leadTraces(const Sheet& s, bool rhythmStrip) {
  std::vector<std::vector<plat::draw::Point>> out;
  for (int c = 1; c <= (s.twoCols() ? 2 : 1); ++c) {
    const int dx = c == 1 ? -1 : s.ecg_len;
    const PixelBox box = traceBox(s, leadBox(s, c, rhythmStrip), rhythmStrip && bandTop(s) > 0, false);
    // The samples' places along the time axis, the same for every row.
    std::vector<int> xs;
    xs.reserve(static_cast<std::size_t>(std::max(0, s.ecg_len)));
    for (long k = s.startecg + 1; k <= s.startecg + s.ecg_len; ++k) xs.push_back(s.x(dx, k));
    for (int row = 0; row < drawnLeads(c); ++row) {
      const int lead = CD::MaskA[c][static_cast<std::size_t>(row)];
      const int base = s.ax[c][static_cast<std::size_t>(row)] + s.topOtstup + s.th;
      std::vector<plat::draw::Point> pts(xs.size());
      for (std::size_t i = 0; i < xs.size(); ++i)
        pts[i] = {xs[i], base - rnd(sample(*s.ekg, lead, s.startecg + 1 + static_cast<long>(i)) * s.yk)};
      out.push_back(clipTrace(pts, box));
    }
  }
  return out;
}

// The lead labels of the columns. A label stands 4.5 mm above the highest
// point of its trace under it, not above the zero line of the lead above
// (nor above the grid), at the sample after the steepest drop of the
// sheet's first beats; on test sheets and whole-recording rows right of the
// calibration pulse. Where a trace or the pulse would run through it there,
// it moves right along its row to the first place that is clear.
void drawLabels(Sheet& s, Canvas& cv, LabelPlacer& placer, const PixelBox& pulse, bool rhythmStrip) {
  const Font labelFont{"Courier New", 12, true};
  cv.font = labelFont;
  for (int c = 1; c <= (s.twoCols() ? 2 : 1); ++c) {
    const int dx = c == 1 ? -1 : s.ecg_len;
    const PixelBox area = leadBox(s, c, rhythmStrip);
    for (int row = 0; row < drawnLeads(c); ++row) {
      const int lead = CD::MaskA[c][static_cast<std::size_t>(row)];
      const std::string text = leadCaption(s, row, lead);
      if (text.empty()) continue;
      long x0 = s.rstol[static_cast<std::size_t>(c == 2 && s.P.FOO.Strok1 != 12 ? 2 : 1)];
      if (s.P.FOO.Strok1 == 12) x0 = s.rstol[static_cast<std::size_t>(c)];
      if (x0 < 1) x0 = 1;
      int from = rnd((dx + x0 - s.startecg) * s.xk) + s.leftOtstup;
      if (s.a.Mode != ModeStandard) from = pulse.right + pxH(1);
      const auto& ax = s.ax[static_cast<std::size_t>(c)];
      const int minTop =
          row == 0 ? area.top : std::max(area.top, ax[static_cast<std::size_t>(row - 1)] + s.topOtstup + s.th);
      const long w = rnd(cv.textWidth(text) / s.xk);
      auto top = [&](int x) {
        const long k0 = std::max<long>(s.startecg + 1, s.startecg + rnd((x - s.leftOtstup) / s.xk) - dx);
        const long k1 = std::min<long>(k0 + w, s.startecg + s.ecg_len);
        int n = std::numeric_limits<int>::min();
        for (long i = k0; i <= k1; ++i) n = std::max<int>(n, sample(*s.ekg, lead, i));
        if (n == std::numeric_limits<int>::min()) n = 0;
        return std::max(minTop, ax[static_cast<std::size_t>(row)] + s.topOtstup + s.th - s.th2 - rnd(n * s.yk));
      };
      const plat::draw::Point at = placer.place(labelFont, text, GetXDPI(), from, pxH(1), area.right, top);
      cv.textOut(at.x, at.y, text);
    }
  }
}

void drawCalibration(Canvas& cv, int left, int t, int height, double hs) {
  const int b = t + height;
  cv.polyline({{left, b},
               {rnd(hs) + left, b},
               {rnd(hs) + left, t},
               {rnd(2 * hs) + left, t},
               {rnd(2 * hs) + left, b},
               {rnd(3 * hs) + left, b}});
}

void drawTimeLabels(Sheet& s, Canvas& cv) {
  cv.font = kSecondsFont;
  const int top = s.topOtstup + s.gh + s.th;
  cv.textOut(s.leftOtstup + 1, top, "сек");
  const int D = s.twoCols() ? 50 : 25;
  int secs = s.unitsPageWidth / D - (s.unitsPageWidth % D == 0 ? 1 : 0);
  // The window is one second longer than the labelled seconds, two at
  // 12.5 mm/s, where the count is doubled.
  int lastGap = 1;
  if (s.a.Speed == 12.5) {
    secs *= 2;
    lastGap = 2;
  }
  int j0 = s.a.FromEndECG ? s.P.LenghtECGSec - secs - lastGap : 0;
  if (secs == 8 && s.a.FromEndECG) secs = 7;
  if (j0 == 3) j0 = 2;
  if (j0 == -1 || j0 == -5) j0 = 0;
  if (j0 < 0) j0 = 0;
  if (s.book() > 0) {
    j0 = 0;
    secs = 10;
  }
  for (int xs = j0 + 1; xs <= j0 + secs; ++xs) {
    const std::string t = std::to_string(xs);
    const int w = cv.textWidth(t);
    const int right = rnd(static_cast<double>(s.F) * (xs - j0) * s.xk) + s.leftOtstup - 1;
    cv.textOut(right - w, top, t);
    if (s.book() == 0 && s.twoCols()) {
      const int r2 = rnd((static_cast<double>(s.F) * (xs - j0) + s.ecg_len) * s.xk) + s.leftOtstup - 1;
      cv.textOut(r2 - w, top, t);
    }
  }
}

bool hasTimeOfDay(plat::TDateTime dt) { return std::fabs(dt - std::floor(dt)) > 1e-9; }

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// The header lines of a sheet and the study number beside the first. The
// first line holds scale and speed, name, birth, date and the mode caption
// when its measured width leaves room for the number right-aligned on the
// same line; otherwise the name and birth stay on it and the rest moves to
// the second line. room: pixels from the left margin to the right edge.
HeaderText headerText(const TPacientInfo& P, const SheetArgs& a, int room, bool rhythmOnly) {
  HeaderText h;
  h.num = "№ " + std::to_string(P.FPacientNum) + "  ";
  std::string MC;
  if (a.Mode == ModeTest) {
    const int idx = getModeCaptionByMode(ModeCaption);
    if (idx >= 6 && idx <= 26 && !ModeTestECGCaptions[idx].empty()) MC = " " + std::string(ModeTestECGCaptions[idx]);
  }
  const std::string N = PersonName(P);
  const std::string V = plat::floatToStr(ScaleMvPerCm(a.Scale)) + "mV/см " + plat::floatToStr(a.Speed) + "мм/с";
  if (a.Mode == ModeFullRecord || rhythmOnly) {
    h.S = V;
    return h;
  }
  const plat::TDateTime in = P.InputDate();
  std::string T;
  if (hasTimeOfDay(in)) {
    const auto parts = plat::decodeDateTime(in);
    T = "  " + two(parts.hour) + ":" + two(parts.minute);
  }
  const bool yearOnly = (P.FInfoEx.Mes_r <= 1 && P.FInfoEx.Den_r <= 1) || PrintOnlyBirthYear;
  std::string B = std::to_string(P.BirthYear());
  if (!yearOnly) B = two(P.FInfoEx.Den_r) + "." + two(P.FInfoEx.Mes_r) + "." + B;
  const std::string A = a.Mode == ModeStandard && Base::ECGOptions.InstitAtTop ? getAgeString(P) : "";
  const std::string D = plat::dateToStr(in);
  if (a.Mode == ModeTest && BookProtocol > 0) {
    h.S = V + ", " + MC;
    return h;
  }
  const std::string one =
      V + (a.ForAlbum ? "" : "   " + N) + (yearOnly ? ", г.р." : ", д.р.") + B + A + " " + D + T + MC;
  auto width = [](const std::string& t) { return plat::draw::measureText(kHeaderFont, t, GetXDPI()).width; };
  if (width(one) + pxH(2) + width(h.num) <= room) {
    h.S = one;
    return h;
  }
  h.S = (a.ForAlbum ? "" : N) + (yearOnly ? " г.р." : " д.р.") + B + A;
  h.S2 = V + " " + D + T + MC;
  // A name too long for the line beside the number (a name may have 90
  // characters) is printed smaller rather than into the number or off the
  // sheet.
  h.sizePt = fittedSizePt(kHeaderFont, {{h.S, h.num}, {h.S2}}, pxH(2), room);
  return h;
}

void drawHeader(Sheet& s, Canvas& cv) {
  if (!s.a.ShowFIO) return;
  const HeaderText& h = s.header;
  cv.font = kHeaderFont;
  cv.font.sizePt = h.sizePt;
  if (!h.S.empty()) cv.textOut(s.leftOtstup, pxH(1) + s.topOtstup, h.S);
  cv.textOut(s.right() - cv.textWidth(h.num), pxH(0.2) + s.topOtstup, h.num);
  // The second line right under the first; the grid is one line lower.
  if (!h.S2.empty()) cv.textOut(s.leftOtstup, pxH(1) + s.topOtstup + cv.textHeight("5"), h.S2);
}

ConclusionRest drawBook2Boxes(Sheet& s, Canvas& cv) {
  const TPacientInfo& P = s.P;
  std::string F1 = PersonName(P) + ", г.р." + std::to_string(P.BirthYear()) + ", " + P.SexS();
  if (!P.Card.empty()) F1 += ", КАРТА: " + P.Card;
  const plat::TDateTime in = P.InputDate();
  std::string F2 = plat::dateToStr(in);
  if (hasTimeOfDay(in)) {
    const auto parts = plat::decodeDateTime(in);
    F2 += " " + two(parts.hour) + ":" + two(parts.minute);
  }
  F2 += " № " + std::to_string(P.FPacientNum) + "  ";
  // The footer under the seconds scale: the patient at the left, the study
  // at the right, smaller when a long name would run into it.
  cv.font = {"Courier New", 10, true};
  cv.font.sizePt = fittedSizePt(cv.font, {{F1, F2}}, pxH(2), s.right() - s.leftOtstup);
  const int h = cv.textHeight(F1);
  cv.textOut(s.leftOtstup, s.th + s.topOtstup + s.gh + h, F1);
  cv.textOut(s.right() - cv.textWidth(F2), s.th + s.topOtstup + s.gh + h, F2);

  const int rectY1 = pxH(5) + s.tst - Base::ZaklHeight;
  cv.pen = {plat::draw::kBlack, std::max(1, pxH(0.25))};
  cv.rectangle(s.leftOtstup, s.topOtstup + rectY1, pxH(50) + s.leftOtstup, s.tst - pxH(1));
  auto rowY = [&](int r) { return (pxH(2) + pxH(2.2)) * (r - 1) + pxH(1) + s.topOtstup + rectY1; };
  int r = 1;
  for (const MeasurementRow& m : MeasurementRows(P)) {
    int xx = pxH(1) + s.leftOtstup;
    cv.font = {"Arial", 9, false};
    cv.textOut(xx, rowY(r), m.caption);
    xx += cv.textWidth(m.caption);
    cv.font.bold = true;
    cv.textOut(xx, rowY(r), m.value);
    xx += cv.textWidth(m.value);
    cv.font.bold = false;
    cv.textOut(xx, rowY(r), m.unit);
    ++r;
  }
  cv.rectangle(pxH(52) + s.leftOtstup, s.topOtstup + rectY1, s.gw, s.tst - pxH(1));
  const auto& opt = Base::ECGOptions;
  if (opt.DecisionPos == 2 || !(opt.ZaklPrint == 0 || (opt.ZaklPrint == 1 && PrintPreview::_FlagDoctorDecision)))
    return {};
  const bool doctor = PrintPreview::_FlagDoctorDecision;
  cv.font = {"Arial", 9, false};
  cv.textOut(pxH(100) + s.leftOtstup, rowY(1), doctor ? opt.DoctorZaklCaption : opt.CompZaklCaption);
  // The conclusion under its caption (the doctor's from row 3, the
  // computer's from row 2), each line wrapped at the box's width, then the
  // signature line after the computer's. Lines that need more rows than
  // the box has are set smaller, down to kBoxFloorPt; what does not fit
  // even then continues on a following page, and the box's last row says
  // so.
  const int xText = pxH(53) + s.leftOtstup;
  const int limit = s.gw - pxH(1) - xText;
  const int top = rowY(doctor ? 3 : 2);
  const int bottom = s.tst - pxH(1) - pxH(0.5);
  const bool signature = opt.Podpis && !doctor;
  const TDecisionLines lines = ConclusionLines(doctor);
  struct Row {
    std::string text;
    int style;
    std::size_t line;  // of lines
  };
  auto font = [](double size, int style) {
    return Font{"Arial", size, style == 1 || style == 2, style == 2 || style == 3};
  };
  auto wrapped = [&](double size) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < lines.size(); ++i)
      for (std::string& piece : WrapText(lines[i].Text, limit, [&](const std::string& t) {
             return plat::draw::measureText(font(size, lines[i].Style), t, GetXDPI()).width;
           }))
        rows.push_back({std::move(piece), lines[i].Style, i});
    return rows;
  };
  auto pitch = [](double size) { return (pxH(2) + pxH(2.2)) * size / 9; };
  auto rowTop = [&](double size, std::size_t k) { return top + rnd(static_cast<double>(k) * pitch(size)); };
  // How many rows of the size the box holds.
  auto capacity = [&](double size) {
    const int h = plat::draw::measureText(font(size, 0), "0", GetXDPI()).height;
    std::size_t n = 0;
    while (rowTop(size, n) + h <= bottom) ++n;
    return n;
  };
  double size = 9;
  std::vector<Row> rows = wrapped(size);
  while (rows.size() + (signature ? 1 : 0) > capacity(size) && size > kBoxFloorPt) {
    size -= 0.5;
    rows = wrapped(size);
  }
  ConclusionRest rest;
  const std::size_t room = capacity(size);
  if (rows.size() + (signature ? 1 : 0) > room) {
    // The rows that fit and the note; the rest of the line cut and the
    // lines after it go on.
    const std::size_t keep = room > 0 ? room - 1 : 0;
    if (keep < rows.size()) {
      std::string cut;
      for (std::size_t k = keep; k < rows.size() && rows[k].line == rows[keep].line; ++k) cut += rows[k].text;
      rest.lines.push_back({cut, rows[keep].style});
      for (std::size_t i = rows[keep].line + 1; i < lines.size(); ++i) rest.lines.push_back(lines[i]);
      rows.resize(keep);
    }
    rest.signature = signature;
    if (room > 0) {
      cv.font = font(size, 3);
      cv.textOut(xText, rowTop(size, keep), "(продолжение на следующей странице)");
    }
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    cv.font = font(size, rows[k].style);
    cv.textOut(xText, rowTop(size, k), rows[k].text);
  }
  // The signature line follows the computer conclusion; the doctor's
  // conclusion is signed in its own text.
  if (signature && !rest.signature) {
    cv.font = font(size, 0);
    const std::string sig = opt.DoctorPodpis + "______________________";
    cv.textOut(s.gw - pxH(10) - cv.textWidth(sig), rowTop(size, rows.size()), sig);
  }
  return rest;
}

} // namespace

double ScaleMvPerCm(std::uint8_t scale) {
  switch (scale) {
    case 1: return 2.0;
    case 2: return 0.5;
    default: return 1.0;
  }
}

std::int32_t getLeadHeights(const std::vector<int>& MaskArr, std::int32_t startecg, std::int32_t ecg_len,
                            std::int32_t gh, const tarr& ecg, double ykoeff, double _VS, std::vector<int>& ErrMaskArr,
                            std::vector<std::int32_t>& LeadHeights, std::int32_t samplesPerSecond) {
  LeadHeights.assign(MaskArr.size(), 0);
  double ay = 0;
  std::int32_t old_t = 0;
  const long from = startecg + 5, to = startecg + ecg_len - 5;
  const double k = samplesPerSecond / 250.0;
  const long blocks[2] = {std::max(1, rnd(20 * k)), std::max(1, rnd(25 * k))};
  for (std::size_t j = 0; j < MaskArr.size(); ++j) {
    const int lead = MaskArr[j];
    double a = 0, m = 0;
    if (j == 0) {
      int mx = std::numeric_limits<int>::min(), mn = std::numeric_limits<int>::max();
      for (long i = from; i <= to; ++i) {
        mx = std::max<int>(mx, sample(ecg, lead, i));
        mn = std::min<int>(mn, sample(ecg, lead, i));
      }
      a = from <= to ? mx : 0;
      m = from <= to ? mn : 0;
    } else {
      const int p = MaskArr[j - 1];
      a = sample(ecg, lead, from) - sample(ecg, p, from);
      int mn = sample(ecg, lead, from);
      for (long b : blocks) {
        int bmax = sample(ecg, lead, from), bmin = sample(ecg, p, from);
        long count = 0;
        for (long i = from + 1; i <= to; ++i) {
          bmax = std::max<int>(bmax, sample(ecg, lead, i));
          bmin = std::min<int>(bmin, sample(ecg, p, i));
          mn = std::min<int>(mn, sample(ecg, lead, i));
          if (++count % b == 0) {
            a = std::max<double>(a, bmax - bmin);
            bmax = sample(ecg, lead, i);
            bmin = sample(ecg, p, i);
          }
        }
      }
      m = mn;
    }
    ay += rnd(a * ykoeff + 5 * _VS);
    LeadHeights[j] = static_cast<std::int32_t>(ay);
    const double bottom = ay - m * ykoeff;
    if (BookProtocol == 0 && j >= 1 && bottom > gh + 100) {
      ErrMaskArr.assign(MaskArr.begin() + static_cast<long>(j), MaskArr.end());
      return old_t;
    }
    old_t = rnd(bottom);
  }
  return old_t;
}

std::string VersionBanner() { return SoftVersionStr + " ЭКГ-система"; }

// The sheet's scales, margins, grid size and header; the height of the
// header's second line (0 without one).
int layOutSheet(Sheet& s, const TPacientInfo& P, const SheetArgs& a) {
  s.portrait = PrinterPortrait();
  s.Scale = ScaleMvPerCm(a.Scale);
  s._VS = GetYDPI() / 25.4;
  s._HS = GetXDPI() / 25.4;
  s.yk = s._VS / (s.Scale * 10);
  loadRecord(s);
  s.xk = s._HS * a.Speed / s.F;
  findLabelAnchors(s);
  const int book = s.book();
  s.leftOtstup = book >= 1 && a.Mode != ModeTest ? pxH(3) : 0;
  s.unitsPageWidth = sheetWidthMm(s.portrait, s.twoCols(), a.Mode);
  s.gw = pxH(s.unitsPageWidth);
  s.R = a.ShowFIO ? 8.5 : 4.5;
  s.P_mm = GetPhysicalPageHeight();
  s.gh = pxV(s.P_mm - s.R - 30);
  // A second header line moves the grid one line lower and makes the
  // sheet one line taller.
  if (a.ShowFIO)
    s.header =
        headerText(P, a, s.gw, a.Mode == ModeStandard && CD::MaskA[1] == std::vector<int>{2} && CD::MaskA[2].empty());
  const int txtH = s.header.S2.empty() ? 0 : calcTextHeight("Courier New", 12, true);
  s.th = (a.ShowFIO ? pxH(5) : pxH(1)) + txtH;
  s.th2 = rnd(s._VS * 4.5);
  return txtH;
}

// The lead heights of each column, balanced between the columns and fitted
// to the room a book layout leaves.
void balanceLeadHeights(Sheet& s, int book) {
  const int cols = s.twoCols() ? 2 : 1;
  for (int c = 1; c <= cols; ++c)
    s.grHeight[c] = getLeadHeights(CD::MaskA[c], s.startecg, s.ecg_len, s.gh, *s.ekg, s.yk, s._VS, CD::ErrMaskA[c],
                                   s.ax[static_cast<std::size_t>(c)], s.F);
  if (cols == 2) {
    s.gh = std::max(s.grHeight[1], s.grHeight[2]);
    const bool sixEach = CD::MaskA[1].size() == 6 && CD::MaskA[2].size() == 6;
    if (book == 0 && GrRight && s.grHeight[1] > 0 && s.grHeight[2] > 0 &&
        (s.portrait || (CD::ErrMaskA[1].empty() && CD::ErrMaskA[2].empty() && sixEach)) && checkax(s)) {
      const int shorter = s.grHeight[1] < s.grHeight[2] ? 1 : 2;
      const int diff = std::abs(s.grHeight[1] - s.grHeight[2]);
      if (diff != 0) rebalance(s, shorter, diff);
    }
  } else {
    s.gh = s.grHeight[1];
  }
  if (s.gh < rnd(100 * s.yk)) s.gh = rnd(100 * s.yk) + 20;
  const int d1 = Base::deltaBookHeight1, d2 = Base::deltaBookHeight2;
  const std::size_t n1 = CD::MaskA[1].size();
  if (book > 0) {
    if (cols == 2 || n1 == 6 || n1 == 12) {
      // A positive delta shrinks the column to the page; both negative
      // let the columns grow into the room left.
      if (d1 >= 1 || (d1 < 0 && d2 < 0)) rebalance(s, 1, -d1);
      if (cols == 2) {
        if (d2 >= 1) rebalance(s, 2, -d2);
        else if (d1 < 0 && d2 < 0) rebalance(s, 2, -std::max(d1, d2));
      }
    }
    if (cols == 2 || n1 == 12) s.gh += CD::_Gr_II - pxH(5);
  } else if (cols == 2 || n1 == 12) {
    const bool sameCount = cols == 2 && CD::MaskA[1].size() == CD::MaskA[2].size();
    const bool keep1 =
        sameCount && d1 >= 1 && !s.ax[1].empty() && !s.ax[2].empty() && d1 < s.ax[2].back() - s.ax[1].back();
    if (d1 != 0 && drawnLeads(1) >= 2 && !keep1) rebalance(s, 1, -d1);
    if (cols == 2 && d2 != 0 && drawnLeads(2) >= 2) rebalance(s, 2, -d2);
  }
}

// The label of the lead-II rhythm strip (baseline B, lenII samples from
// startII): 4.5 mm above the highest point under it, in its band.
void drawRhythmStripLabel(const Sheet& s, Canvas& cv, LabelPlacer& placer, const TPacientInfo& P, const PixelBox& band,
                          int B, long lenII, long startII) {
  const Font labelFont{"Courier New", 12, true};
  cv.font = labelFont;
  const long w = rnd(cv.textWidth("II") / s.xk);
  auto top = [&](int x) {
    const long i0 = std::max(1L, 1L + rnd((x - s.leftOtstup) / s.xk));
    int n = 0;
    for (long i = i0; i <= std::min(i0 + w, lenII); ++i) n = std::max<int>(n, sample(P.FT_With_Filter, 2, startII + i));
    return std::max(band.top, B - s.th2 - rnd(n * s.yk));
  };
  const long x0 = std::max(s.rstol[1], 1L);
  const plat::draw::Point at =
      placer.place(labelFont, "II", GetXDPI(), rnd(x0 * s.xk) + s.leftOtstup, pxH(1), band.right, top);
  cv.textOut(at.x, at.y, "II");
}

// The breathing mark of a full record at its sample.
void drawBreathMark(const Sheet& s, Canvas& cv, const TPacientInfo& P) {
  cv.font.bold = true;
  const long L = P.Breath / s.ecg_len, N = P.Breath % s.ecg_len;
  const std::string mark = "AAIO";
  int right, top;
  if (L == 0) {
    right = rnd((N - 1 - s.startecg) * s.xk) + 2;
    top = 0;
  } else {
    right = rnd((N - 1 - s.startecg) * s.xk) + 2;
    const std::size_t row = std::min<std::size_t>(static_cast<std::size_t>(L), s.ax[1].size() - 1);
    top = rnd(s.ax[1][row] - sample(*s.ekg, static_cast<int>(L + 1), N) * s.yk - s.th - 5 * s._VS);
  }
  cv.textOut(std::max(1, right - cv.textWidth(mark)), top, mark);
  cv.font.bold = false;
}

ConclusionRest MakeEMF(Metafile& emf, const TPacientInfo& P, const SheetArgs& a) {
  Sheet s(P, a);
  CD::ErrMaskA[1].clear();
  CD::ErrMaskA[2].clear();
  const int txtH = layOutSheet(s, P, a);
  const int book = s.book();

  // Lead heights and balancing.
  balanceLeadHeights(s, book);
  const int cols = s.twoCols() ? 2 : 1;
  const int d1 = Base::deltaBookHeight1, d2 = Base::deltaBookHeight2;
  const std::size_t n1 = CD::MaskA[1].size();

  // Sheet size: the header band, the grid and the seconds scale under it.
  const int secondsHeight =
      a.Mode == ModeFullRecord ? 0 : plat::draw::measureText(kSecondsFont, "сек", GetXDPI()).height;
  int height = std::max(pxH(s.R) + txtH, s.th + secondsHeight) + s.gh;
  int width = s.right();
  const int D = std::max(d1, d2);
  const bool fourSixTwelve = n1 == 4 || n1 == 6 || n1 == 12;
  if (book > 0 && (cols == 2 || fourSixTwelve || (n1 == 1 && Base::Analysis().Pacient()->FOO.ecg_type == 4))) {
    height += Base::ZaklHeight - D + (book == 1 ? pxH(3) : 0);
    s.tst = height;
    s.gh -= D;
  } else if (book == 0 && (cols == 2 || n1 == 12)) {
    height -= D;
    s.gh -= D;
  }
  if (a.Mode == ModeFullRecord) {
    const int cnt = CD::GetTextHeight(P, PrintPreview::_FlagDoctorDecision);
    const int one = std::max(1, CD::OneStrHeight);
    const int dd = CD::lastNewGH + s.gh + cnt - pxV(s.P_mm - 5);
    if (dd < 0) CD::EmptyLineCount = std::abs(dd) / one;
    CD::EmptyLineCount = std::min(CD::EmptyLineCount, 4);
    if (dd > 0 && dd < 2 * one) CD::EmptyLineCount = 0;
  }
  emf = Metafile{};
  emf.width = width;
  emf.height = height + (book > 0 ? pxH(3) : 0);
  emf.inch = GetXDPI();
  Canvas cv(emf);
  cv.font = {"Arial", 10, false};
  if (book > 0) {
    cv.font = {"Arial", 6, false};
    const std::string v = VersionBanner();
    cv.textOut(s.right() - cv.textWidth(v), 0, v);
    s.topOtstup = pxH(3);
  }
  drawHeader(s, cv);
  drawGrid(s, cv);
  if (book == 0 && cols == 2) {
    cv.pen = {plat::draw::kBlack, pxH(0.5)};
    const int xs = rnd(s.ecg_len * s.xk) + s.leftOtstup;
    cv.line(xs, s.topOtstup + s.th, xs, s.topOtstup + s.th + s.gh);
  }
  const bool rhythmStrip = book > 0 && a.Mode != ModeTest && P.FOO.Strok1 >= 5;
  // The traces first, then the labels clear of all of them and of the
  // calibration pulses.
  std::vector<std::vector<plat::draw::Point>> traces = leadTraces(s, rhythmStrip);
  const PixelBox pulse = calibrationBox(s.leftOtstup, s.topOtstup + s.th, rnd(100 * s.yk), s._HS);
  LabelPlacer placer(pxH(0.3));
  placer.addBox(pulse);
  // The lead-II rhythm strip under the lead columns: its trace, label and
  // calibration pulse.
  long lenII = 0, startII = 0;
  int B = 0;
  const PixelBox band{s.leftOtstup, s.topOtstup + s.th + bandTop(s), s.leftOtstup + s.gw - 1,
                      s.topOtstup + s.th + s.gh - 1};
  if (rhythmStrip) {
    const long total = static_cast<long>(P.LenghtECGSec) * s.F;
    lenII = a.Speed == 12.5 ? rnd(s.F * 22.4) : rnd(s.F * 11.2);
    lenII = std::min(lenII, total);
    startII = a.FromEndECG ? std::max(0L, total - lenII) : 0;
    CD::_ay_II = CD::_ax_II - pxH(1);
    // Its baseline below the lead columns, measured from the grid top as
    // its label's is.
    B = band.top + CD::_ay_II;
    std::vector<plat::draw::Point> pts;
    for (long i = 1; i <= lenII; ++i)
      pts.push_back({rnd((i - 1) * s.xk) + s.leftOtstup, B - rnd(sample(P.FT_With_Filter, 2, startII + i) * s.yk)});
    traces.push_back(clipTrace(pts, traceBox(s, band, false, bandTop(s) > 0)));
    const int J = ((s.th + CD::newBookgh) / std::max(1, pxH(1))) / 5 * pxH(5);
    cv.pen = {plat::draw::kBlack, pxH(0.25)};
    drawCalibration(cv, s.leftOtstup, s.topOtstup + J, rnd(100 * s.yk), s._HS);
    placer.addBox(calibrationBox(s.leftOtstup, s.topOtstup + J, rnd(100 * s.yk), s._HS));
  }
  cv.pen = {plat::draw::kBlack, pxH(0.25)};
  for (const auto& t : traces) {
    cv.polyline(t);
    placer.addTrace(t);
  }
  drawLabels(s, cv, placer, pulse, rhythmStrip);
  if (rhythmStrip) drawRhythmStripLabel(s, cv, placer, P, band, B, lenII, startII);
  if (a.Mode == ModeFullRecord && P.Breath >= 1 && s.ecg_len > 0) drawBreathMark(s, cv, P);
  if (a.Mode != ModeFullRecord) drawTimeLabels(s, cv);
  cv.pen = {plat::draw::kBlack, pxH(0.25)};
  drawCalibration(cv, s.leftOtstup, s.topOtstup + s.th, rnd(100 * s.yk), s._HS);
  if (a.Mode == ModeStandard && book == 2) return drawBook2Boxes(s, cv);
  return {};
}

bool HeaderTakesTwoLines(const TPacientInfo& P, const SheetArgs& a) {
  const int gw = pxH(sheetWidthMm(PrinterPortrait(), a.TwoColumns, a.Mode));
  return a.ShowFIO && !headerText(P, a, gw, false).S2.empty();
}

std::int32_t AgeAtRecording(const TPacientInfo& P) {
  const auto birth = plat::decodeDateTime(P.Birthday());
  int age = P.InputYear() - P.BirthYear();
  if (P.InputMonth() < birth.month || (P.InputMonth() == birth.month && P.InputDay() < birth.day)) --age;
  return age;
}

std::string getAgeString(const TPacientInfo& P) {
  std::string s = ", возр." + std::to_string(AgeAtRecording(P));
  if (Base::ECGOptions.printSex) s += ", пол: " + P.SexS();
  return s;
}

std::int32_t calcTextHeight(const std::string& textFontName, double textSize, bool bold) {
  return plat::draw::measureText({textFontName, textSize, bold}, "5", GetXDPI()).height;
}

std::string PersonName(const TPacientInfo& P) {
  const std::string fio = P.FIO();
  return WithoutPerson ? Initials(fio) : fio;
}

} // namespace q12::DecCompiler
