/*
 * Draws additional registrations as strips on a millimetre grid and fills landscape pages with
 * them in two columns. A registration is made current in the patient object, its samples are
 * copied to a work array, and stack computes the baselines used both for measuring and for
 * drawing. MakeEMFTest calls GetTestHeight before DrawTestECG, and that order matters because
 * measuring also sets the lead list MaskA[1] that drawing reads. Lead numbers, caption mode and
 * masks are shared state that the next registration overwrites.
 */
#include "service/protocol/TestStrips.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Glob_bdPrint.h"
#include "service/backend/FormAccess.h"
#include "service/protocol/PrintPreview.h"
#include "service/protocol/PrintState.h"
#include "service/protocol/TraceLayout.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace CD = CompileDecision;

namespace {

int pxH(double mm) { return MeasureUnitsToPixelsH(mm); }
int pxV(double mm) { return MeasureUnitsToPixelsV(mm); }

const plat::draw::Font kCaptionFont{"Courier New", 12, true};
const plat::draw::Font kScaleFont{"Courier New", 10, true};
// Samples of a registration drawn in its strip (five seconds).
constexpr long kStripSamples = 1250;

// Sizes are in pixels except unitsPageWidth, which is in millimetres. VS and HS are pixels per
// millimetre, xk is pixels per sample and yk pixels per amplitude unit. ax holds the baselines of
// the leads that fitted, measured from the top of the grid, so it can be shorter than the mask.
struct Strip {
  double VS = 0, HS = 0, xk = 0, yk = 0;
  int unitsPageWidth = 196, gw = 0, limit = 0, th = 0, th2 = 0, gh = 0;
  // The array holds at least 12 * 60000 two-byte samples, about 1.4 MB, so it is kept off the
  // stack.
  std::unique_ptr<tarr> ekg = std::make_unique<tarr>();
  std::vector<int> ax;
};

Strip geometry() {
  Strip s;
  s.VS = GetYDPI() / 25.4;
  s.HS = GetXDPI() / 25.4;
  // 25 mm/s over 250 samples per second is 0.1 mm per sample, so 1250 samples cover 125 mm. That
  // equals the landscape strip width of 250 mm halved for a book column.
  s.xk = s.HS * 25 / 250;
  s.yk = s.VS / 10;
  s.unitsPageWidth = PrinterPortrait() ? 196 : 250;
  if (BookProtocol > 0) s.unitsPageWidth /= 2;
  s.gw = pxH(s.unitsPageWidth);
  s.limit = pxV(GetPhysicalPageHeight() - 8.5 - 30);
  s.th = pxH(5);
  s.th2 = round(s.VS * 4.5);
  return s;
}

void convertTestToTECG(const TPacientInfo& P, tarr& e) {
  std::fill(&e[1][1], &e[1][1] + 12 * 60000, std::int16_t{0});
  int n = P.LongLeadType() == 0 ? P.TestLeadsCount : (P.LongLeadType() == 2 ? 9 : 3);
  n = std::clamp(n, 0, 12);
  for (int l = 1; l <= n; ++l)
    for (long i = 1; i <= 1250; ++i) e[l][i] = P.FTestECG[l][i];
}

// Leads stacked down the strip: each lead 4 mm below the lowest point of
// the lead above it in the same 20-sample block.
void stack(Strip& s, long ecg_len) {
  // Requires MaskA[1] and the work array to be filled. Results are the baselines in ax, the grid
  // height gh and, in ErrMaskA[1], the leads that did not fit.
  const tarr& e = *s.ekg;
  CD::ErrMaskA[1].clear();
  CD::ErrMaskA[2].clear();
  s.ax.clear();
  double height = 0;
  int colHeight = 0;
  const auto& mask = CD::MaskA[1];
  for (std::size_t j = 0; j < mask.size(); ++j) {
    const int lead = mask[j];
    double span = 0, mn = 0;
    if (j == 0) {
      int mx = -32768, lo = 32767;
      for (long i = 5; i <= ecg_len - 5; ++i) {
        mx = std::max<int>(mx, e[lead][i]);
        lo = std::min<int>(lo, e[lead][i]);
      }
      span = mx;
      mn = lo;
    } else {
      const int p = mask[j - 1];
      span = e[lead][5] - e[p][5];
      int bmax = e[lead][5], bmin = e[p][5], lo = e[lead][5];
      int count = 0;
      for (long i = 6; i <= ecg_len - 5; ++i) {
        bmax = std::max<int>(bmax, e[lead][i]);
        bmin = std::min<int>(bmin, e[p][i]);
        lo = std::min<int>(lo, e[lead][i]);
        // Comparing the two leads block by block counts just those peaks and troughs that lie
        // close together in time. A peak of 80 under a trough of -40 in one block gives a span of
        // 120 units, or 12 mm, and the baseline goes 16 mm below the previous one.
        if (++count % 20 == 0) {
          span = std::max<double>(span, bmax - bmin);
          bmax = e[lead][i];
          bmin = e[p][i];
        }
      }
      mn = lo;
    }
    height = round(height + span * s.yk + s.VS * 4);
    if (j == 0) height = std::max<double>(height, s.th);
    // Pixel rows grow downwards, so a negative minimum lies below the baseline and increases this
    // value.
    const double lowest = height - mn * s.yk;
    // The first lead is kept however tall it is, so a non-empty mask yields at least one trace.
    if (lowest > s.limit + 100 && j >= 1) {
      CD::ErrMaskA[1].assign(mask.begin() + static_cast<long>(j), mask.end());
      break;
    }
    s.ax.push_back(static_cast<int>(height));
    colHeight = round(lowest);
  }
  s.gh = colHeight;
  // The calibration pulse is 100 units high, so even a flat recording needs a grid of that height.
  if (s.gh < round(s.yk * 100)) s.gh = round(s.yk * 100) + 20;
}

} // namespace

// Makes a registration the current one by replacing samples, lead numbers, caption mode and
// duration. The lead count is not touched; callers set TestLeadsCount themselves.
void LoadRegistration(TPacientInfo& P, const TDopECG& r) {
  P.FTestECG = r.test;
  for (long k = 1; k <= 12; ++k) P.FOO.Ot1[k] = r.ot1[k];
  ModeCaption = r.ecgtype;
  tm_dlit = 1250;
}

std::string TestCaption() {
  const int idx = getModeCaptionByMode(ModeCaption);
  std::string cap = idx >= 6 && idx <= 26 ? std::string(ModeTestECGCaptions[idx]) : "";
  if (cap.empty()) cap = std::string(TestECGCaptions[1]);
  return std::string("1") + "mV/см " + "25" + "мм/с" + ", " + " " + cap;
}

void SetMaskAForTestECG(const TPacientInfo& P) {
  CD::MaskA[1].clear();
  for (int i = 1; i <= std::min(P.TestLeadsCount, 12); ++i) CD::MaskA[1].push_back(i);
  CD::MaskA[2].clear();
}

// TestLeadsCount must already belong to this registration, since the mask is built from it first.
// The registration stays loaded in P afterwards, and an index out of range throws from at().
std::int32_t GetTestHeight(TPacientInfo& P, std::size_t ECGind) {
  SetMaskAForTestECG(P);
  const plat::I16 mode = ModeCaption;  // the caller's choice stays
  LoadRegistration(P, P.DopECG.at(ECGind));
  ModeCaption = mode;
  Strip s = geometry();
  convertTestToTECG(P, *s.ekg);
  // Measured over the samples drawn, from the strip's top to the bottom of
  // its seconds scale, so strips stacked by their heights never overlap.
  stack(s, kStripSamples);
  const int caption = plat::draw::measureText(kCaptionFont, TestCaption(), GetXDPI()).height;
  return std::max(s.th, pxH(1) + caption) + s.gh + plat::draw::measureText(kScaleFont, "сек", GetXDPI()).height;
}

void DrawTestECG(plat::draw::Canvas& cv, TPacientInfo& P, std::size_t ECGind, std::int32_t FromH, std::int32_t FromX,
                 bool Filtered) {
  LoadRegistration(P, P.DopECG.at(ECGind));
  if (Filtered) {
    P.SaveTestECGToT(T);
    P.LoadTestECGFromT(T);
  }
  Strip s = geometry();
  convertTestToTECG(P, *s.ekg);
  const long ecg_len = kStripSamples;
  stack(s, ecg_len);
  const int top = FromH + s.th;
  cv.font = kCaptionFont;
  cv.textOut(FromX, FromH + pxH(1), TestCaption());
  const int ydpi = GetYDPI();
  // The width follows the resolution: 2 pixels at 300 dpi and 4 at 600 are both about 0.17 mm.
  const int w = ydpi <= 300 ? 2 : (ydpi <= 600 ? 4 : 6);
  for (int i = 0; i <= round((s.gh - 1) / s.VS); ++i) {
    cv.pen = {i % 5 == 0 ? plat::draw::kGray : plat::draw::kSilver, w};
    const int y = top + round(i * s.VS);
    cv.line(FromX, y, FromX + s.gw - 1, y);
  }
  for (int i = 0; i <= round((s.gw - 1) / s.HS); ++i) {
    // At 25 mm/s the black line at every 25 mm marks one second.
    plat::draw::Color c = i % 25 == 0 ? plat::draw::kBlack : (i % 5 == 0 ? plat::draw::kGray : plat::draw::kSilver);
    cv.pen = {c, w};
    const int x = FromX + round(i * s.HS);
    cv.line(x, top, x, top + s.gh - 1);
  }
  // The traces cut to the strip's grid, then the labels right of the
  // calibration pulse and clear of every trace.
  const PixelBox grid{FromX, top, FromX + s.gw - 1, top + s.gh - 1};
  // Half the pen width is kept free at the top and bottom so that a thick trace stays inside the
  // grid.
  const int half = (pxH(0.25) + 1) / 2;
  const PixelBox inside{grid.left, grid.top + half, grid.right, std::max(grid.top + half, grid.bottom - half)};
  std::vector<std::vector<plat::draw::Point>> traces;
  for (std::size_t j = 0; j < s.ax.size(); ++j) {
    const int lead = CD::MaskA[1][j];
    std::vector<plat::draw::Point> pts;
    for (long i = 1; i <= ecg_len; ++i)
      pts.push_back({FromX + round((-1 + i) * s.xk), top + s.ax[j] - round((*s.ekg)[lead][i] * s.yk)});
    traces.push_back(clipTrace(pts, inside));
  }
  cv.pen = {plat::draw::kBlack, pxH(0.25)};
  LabelPlacer placer(pxH(0.3));
  // The placer must know the traces and the pulse before the first label is placed, or a label
  // could land on a lead drawn later.
  for (const auto& t : traces) {
    cv.polyline(t);
    placer.addTrace(t);
  }
  const PixelBox pulse = calibrationBox(FromX, top, round(s.yk * 100), s.HS);
  placer.addBox(pulse);
  const TPacientInfo& cur = *Base::Analysis().Pacient();
  cv.font = kCaptionFont;
  for (std::size_t j = 0; j < s.ax.size(); ++j) {
    const int lead = CD::MaskA[1][j];
    // Positions 0 to 5 map to names 16 to 21 in the first case; beyond that the index leaves the
    // accepted range and the lead gets no label.
    const int index =
        (ModeCaption == 7 || cur.TestNeb() >= 1) ? 16 + static_cast<int>(j) : P.FOO.Ot1[static_cast<long>(j) + 1];
    const std::string label = index >= 1 && index <= 21 ? std::string(Otv[index]) : "";
    if (label.empty()) continue;
    // 4.5 mm above the highest point under it, below the zero line of the
    // lead above.
    const long width = std::min<long>(round(cv.textWidth(label) / s.xk), 2500 - 1);
    const int minTop = j == 0 ? top : top + s.ax[j - 1];
    // Returns the label's top for a given left edge, from the highest sample across the label's
    // width. At 300 dpi a peak of 50 units is 59 pixels and the 4.5 mm are 53, so the label starts
    // 112 pixels above the baseline unless minTop is lower on the page.
    auto labelTop = [&](int x) {
      const long i0 = std::clamp<long>(1 + round((x - FromX) / s.xk), 1, ecg_len);
      int n = -32768;
      for (long i = i0; i <= std::min<long>(i0 + width, ecg_len); ++i) n = std::max<int>(n, (*s.ekg)[lead][i]);
      return std::max(minTop, top + s.ax[j] - s.th2 - round(n * s.yk));
    };
    const plat::draw::Point at =
        placer.place(kCaptionFont, label, GetXDPI(), pulse.right + pxH(1), pxH(1), grid.right, labelTop);
    cv.textOut(at.x, at.y, label);
  }
  cv.font = kScaleFont;
  cv.textOut(FromX + 1, top + s.gh, "сек");
  // Integer division counts whole seconds: 125 mm gives 5 and 98 mm gives 3. The number ends just
  // left of its second's line.
  for (int sec = 1; sec <= s.unitsPageWidth / 25; ++sec) {
    const std::string t = std::to_string(sec);
    cv.textOut(FromX + round(250 * sec * s.xk) - 1 - cv.textWidth(t), top + s.gh, t);
  }
  cv.pen = {plat::draw::kBlack, pxH(0.25)};
  const int B = top + round(s.yk * 100);
  cv.polyline({{FromX, B},
               {FromX + round(s.HS), B},
               {FromX + round(s.HS), top},
               {FromX + round(2 * s.HS), top},
               {FromX + round(2 * s.HS), B},
               {FromX + round(3 * s.HS), B}});
}

// Fills the left column, then the right, and returns the index of the first registration not
// drawn. With a height of 2000 and strips of 900 pixels, each column takes two (40, 940), the
// fifth breaks the loop and the result is ECGind + 4.
std::int32_t MakeEMFTest(plat::draw::Metafile& emf, TPacientInfo& P, std::size_t ECGind, bool Filtered) {
  emf = plat::draw::Metafile{};
  emf.width = pxH(280);
  // 10 mm less than the page, and never more than a page holds inside its
  // margins.
  emf.height = pxV(std::min(GetPhysicalPageHeight() - 10, TFPrintPreview::PrintableHeightMm()));
  emf.inch = GetXDPI();
  plat::draw::Canvas cv(emf);
  int top = 40;
  bool leftColumn = true;
  auto result = static_cast<std::int32_t>(ECGind);
  for (std::size_t i = ECGind; i < P.DopECG.size(); ++i) {
    // Lead count and caption mode must be set before measuring, because GetTestHeight builds the
    // mask and caption from them.
    P.TestLeadsCount = P.DopECG[i].LeadsCount;
    ModeCaption = P.DopECG[i].ecgtype;
    const int h = GetTestHeight(P, i);
    if (leftColumn && top + h > emf.height) {
      leftColumn = false;
      top = 40;
    }
    // The first strip is drawn even when it is taller than the page; otherwise the same index
    // would be returned and the caller's loop would not advance.
    if (top + h > emf.height && !(i == ECGind && top == 40)) break;
    DrawTestECG(cv, P, i, top, leftColumn ? 0 : emf.width / 2, Filtered);
    top += h;
    result = static_cast<std::int32_t>(i + 1);
  }
  return result;
}

std::int32_t AddTestECGs(TProtocolDocument& RV, TPacientInfo& P, std::size_t ECGind, bool Filtered) {
  // Must precede MakeEMFTest, whose sheet size and strip widths depend on the orientation. The
  // printer remains in landscape afterwards.
  SetPrinterOrientation(plat::draw::Orientation::Landscape);
  auto mf = std::make_shared<plat::draw::Metafile>();
  const std::int32_t next = MakeEMFTest(*mf, P, ECGind, Filtered);
  RV.pageBreakBeforeNext();
  RV.addSheet(mf, 0);
  return next;
}

} // namespace q12
