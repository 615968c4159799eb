/*
 * Builds the HTML of the conclusion in two parts, joins them and encodes the result. The
 * measurement part formats values of the global record tpr; the other part reads two conclusion
 * channels as a stream in which short numeric lines switch the state and longer lines are printed.
 * The state is a style, which sets the colours, and a kind or shown flag, which hides whole
 * stretches of text. The conclusion channel is emptied at the end, so a second call would find no
 * conclusion lines, while the recommendation channel is left as it is.
 */
#include "engine/interface/ComposeZakl.h"

#include <optional>
#include <string_view>

#include "core/Base64.h"
#include "core/ConclLogger.h"
#include "core/Glob.h"
#include "engine/interface/CGMProcessor.h"
#include "engine/interface/JsonWriter.h"
#include "engine/state/RecordState.h"
#include "platform/Cp1251.h"

namespace q12e {

namespace {

// Ends inside the colour attribute: whoever uses it must append the colour, the closing quote and
// the bracket.
constexpr std::string_view kFontOpen = "<font style=\"letter-spacing: 0px;\" color=\"";
constexpr std::string_view kHead =
    "<font style=\"letter-spacing: 0px;\" size=2 color=\"#000000\" face=\"times new roman\"><div>"
    "<font style=\"letter-spacing: 0px;\" color=\"#000000\">";

// A value (dark blue) and a label (black).
std::string B(std::string_view x) { return std::string(kFontOpen) + "#0000a0\">" + std::string(x) + "</font>"; }
std::string K(std::string_view t) { return std::string(kFontOpen) + "#000000\">" + std::string(t) + "</font>"; }

double tc(int r, int c) { return Measured(tpr.Tc[r][c]); }

// A line of at most two characters holding a whole decimal number (a sign
// allowed) is a marker; other lines of at most two characters are dropped.
enum class LineKind { Marker, Dropped, Text };

// Sets n only for a marker. "10" gives 10 and "-5" gives -5; "+", "a1" and an empty line are
// dropped; "123" has three characters and so is text. With two characters at most, v cannot
// overflow.
LineKind classify(std::string_view line, int& n) {
  if (plat::charCount(line) >= 3) return LineKind::Text;
  std::size_t i = 0;
  bool negative = false;
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
  if (i == line.size()) return LineKind::Dropped;
  int v = 0;
  for (; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return LineKind::Dropped;
    v = v * 10 + (line[i] - '0');
  }
  n = negative ? -v : v;
  return LineKind::Marker;
}

// The mark-up of one text line by style.
std::string styled(int style, std::string_view line) {
  auto background = [&](std::string_view colour) {
    return "<div><font style=\"letter-spacing: 0px;background:" + std::string(colour) + "\" color=\"#ffffff\">" +
           std::string(line) + "</font></div>";
  };
  switch (style) {
    case 1: return "<div>" + std::string(kFontOpen) + "#0000a0\">" + std::string(line) + "</font></div>";
    case 3: return "<div>" + std::string(kFontOpen) + "#800000\">" + std::string(line) + "</font></div>";
    case 9: return background("#0080C0");
    case 10: return background("#3f9902");
    case 11: return background("#74743a");
    case 12: return background("#804000");
    case 13: return background("#ff0000");
    case 14: return background("#787878");
    // Styles without a case, among them 0 and 2, set no colour, so the line takes that of the
    // surrounding font.
    default: return "<div>" + std::string(line) + "</div>";
  }
}

} // namespace

std::string MeasurementLine() {
  const int axisClass = tpr.Tp0[Tp0Eos];
  const bool range = tpr.Tp0[Tp0Ritm] > 0;
  std::string s(kHead);
  s += "ЧСС";
  // With Paced true only the heart rate is written; the intervals and the axis are left out.
  if (Paced(tpr)) {
    s += "= ";
    if (range) {
      s += "</font>" + std::string(kFontOpen) + "#0000a0\">" + Fix(tc(0, TcMiChSS), 3, 0) + "</font>" +
           std::string(kFontOpen) + "#000000\">-</font>" + std::string(kFontOpen) + "#0000a0\">" +
           Fix(tc(0, TcMaChSS), 3, 0) + "</font>" + std::string(kFontOpen) + "#000000\">";
    } else {
      s += Fix(tc(0, TcChSS), 3, 0);
    }
    // This closing tag ends whichever font is still open: the one from kHead after a single rate,
    // or the black one reopened after a range.
    s += "</font>" + std::string(kFontOpen) + "#0000a0\"> уд/мин</font>";
    return s;
  }
  s += "= </font>";
  if (range) s += B(Fix(tc(0, TcMiChSS), 3, 0)) + K("-") + B(Fix(tc(0, TcMaChSS), 3, 0));
  else s += B(Fix(tc(0, TcChSS), 3, 0));
  s += K(" уд/мин ");
  // P stands inside this block, so it is not shown without a positive PQ. The minimum and maximum
  // appear together, decided by the minimum alone.
  if (tc(0, TcPQ) > 0) {
    s += K("PQ=") + B(Fix(tc(0, TcPQ), 5, 3));
    if (tc(0, TcPQmin) > 0) s += K(" - ") + B(Fix(tc(0, TcPQmin), 5, 3)) + K(" - ") + B(Fix(tc(0, TcPQmax), 5, 3));
    s += K("с ");
    if (tc(0, TcPDur) > 0) s += K("P=") + B(Fix(tc(0, TcPDur), 5, 3)) + K("с ");
  }
  s += K("QRS=") + B(Fix(tc(0, TcQRS), 5, 3)) + K("с ");
  s += K("QT=") + B(Fix(tc(0, TcQT), 5, 3)) + K("с ") + "</div>";
  s += "<div>" + K("Эл.ось ");
  // Class 0 prints the angle without a name, classes 1 to 7 print both, and class 8 prints the
  // name only.
  if (axisClass < 8) s += B(Fix(tc(0, TcElO), 4, 0)) + K("°-");
  if (axisClass > 0) s += B(Elos[axisClass]);
  s += "</font></div>";
  return s;
}

std::string GetDecisionMainString() {
  std::string html =
      "<body bgcolor=\"#ffffff\" leftmargin=1 topmargin=0 rightmargin=1 bottommargin=0>"
      "<font style=\"letter-spacing: 0px;\" size=4 color=\"#787878\" face=\"times new roman\">";
  TConclLogger::Lines lines;
  ConclLogger::GetStrings(ONEECG, &lines);
  // Kind 7 at the start means that text before the first marker is shown.
  int kind = 7, style = 0;
  for (const std::string& line : lines) {
    int n = 0;
    switch (classify(line, n)) {
      case LineKind::Marker:
        // A style stays in force until the next style marker, also across hidden text. Kinds 8 and
        // 9 hide text until a 7 comes; 10 hides it and sets style 3 as well. Other numbers change
        // nothing.
        if (n >= 0 && n <= 3) style = n;
        else if (n >= 7 && n <= 9) kind = n;
        else if (n == 10) {
          kind = 9;
          style = 3;
        }
        break;
      case LineKind::Dropped: break;
      case LineKind::Text:
        if (kind != 8 && kind != 9) html += styled(style, line);
        break;
    }
  }

  TConclLogger::Lines rec;
  ConclLogger::GetStrings(TAKTECG, &rec);
  if (!rec.empty()) {
    html +=
        "<div align=\"center\"><font style=\"letter-spacing: 0px;\" size=4 color=\"#000000\" face=\"times new "
        "roman\">Рекомендация</font></div>";
    // The recommendation proper (after the first "9"), then the lines before it.
    for (int pass = 0; pass < 2; ++pass) {
      bool shown = pass == 1;
      style = 0;
      for (const std::string& line : rec) {
        int n = 0;
        switch (classify(line, n)) {
          case LineKind::Marker:
            if (n == 9) shown = pass == 0;
            // The empty branch keeps 7 to 9 out of the last one, where they would change the
            // style.
            if (n >= 0 && n <= 3) style = n;
            else if (n >= 7 && n <= 9) {
            } else if (n == 10) {
              style = pass == 0 ? 14 : 3;
            } else {
              // Markers 11 to 16 become the background styles 9 to 14; 15, for example, gives 13,
              // white on red.
              style = n - 2;
            }
            break;
          case LineKind::Dropped: break;
          case LineKind::Text:
            if (shown) html += styled(style, line);
            break;
        }
      }
    }
  }
  html += "</font></body>";
  // DecisionJSON and DynamicDecisionJSON read this channel too, so they have to run before this
  // point.
  ConclLogger::Clear(ONEECG);
  return html;
}

std::string ComposeResult() {
  const std::string html = MeasurementLine() + GetDecisionMainString();
  // The conversion comes before Base64, so that the encoded bytes are the Windows-1251 ones.
  return EncodeBase64Text(plat::toCp1251(html));
}

} // namespace q12e
