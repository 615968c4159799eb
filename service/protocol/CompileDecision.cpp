/*
 * Writes an ECG study's protocol into a TProtocolDocument: text paragraphs, a measurement table
 * and ECG sheets drawn into metafiles, and works out how the parts fit a page. The text comes from
 * the current analysis and the measurement globals tpr and tpr2, with ECGOptions choosing what is
 * shown. Sheets are driven by shared state: MaskA names the leads for the drawing code, and
 * ErrMaskA is read back for leads that need another sheet. CheckHeight measures the same leads
 * through those masks and leaves its results in globals such as the column deltas, EmptyLineCount
 * and ZaklHeight, so masks set before it do not survive it.
 */
#include "service/protocol/CompileDecision.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Us_glob.h"
#include "platform/DateTime.h"
#include "platform/FloatText.h"
#include "service/backend/BaseSettings.h"
#include "service/backend/FormAccess.h"
#include "service/protocol/DecCompiler.h"
#include "service/protocol/PrintState.h"
#include "service/protocol/ProtocolText.h"
#include "service/protocol/TestStrips.h"
#include "service/record/VelunarECG_DB.h"

namespace q12::CompileDecision {

namespace {

int pxH(double mm) { return MeasureUnitsToPixelsH(mm); }
int pxV(double mm) { return MeasureUnitsToPixelsV(mm); }

// Asked for again at each use, so the text functions show whichever analysis is current when they
// run.
const TVelunarECG_DB& vyru() { return Base::Analysis(); }

std::string fix(double v, int digits) { return plat::floatToStrFix(v, 15, digits); }

// A set iterates in ascending order without duplicates, so a column's leads run from the lowest
// code down whatever order they were chosen in.
std::vector<int> sorted(const std::set<int>& s) { return {s.begin(), s.end()}; }

void addLines(TProtocolDocument& RV, const TDecisionLines& lines) {
  for (const TDecisionLine& l : lines) RV.doc.addParagraph(l.Text, l.Style, 0);
}

// The doctor's conclusion laid out as its document has it: each item with
// text one paragraph, its emphasis and alignment kept, wrapped by the page.
void addDoctorConclusion(TProtocolDocument& RV, const TPacientInfo& P) {
  for (const plat::rt::Item& item : DoctorConclusion(P).items)
    if (!item.text.empty()) RV.doc.addParagraph(item.text, item.styleNo, item.paraNo);
}

// The conclusion that the box of a book-2 sheet could not hold, on a page
// of its own after the sheet: its caption, the lines, the signature line.
void addConclusionRest(TProtocolDocument& RV, const DecCompiler::ConclusionRest& rest) {
  const auto& opt = Base::ECGOptions;
  // The break applies to what is added next, so it has to come before the caption.
  RV.pageBreakBeforeNext();
  RV.doc.addParagraph(
      (PrintPreview::_FlagDoctorDecision ? opt.DoctorZaklCaption : opt.CompZaklCaption) + " (продолжение)", 1, 1);
  RV.doc.addParagraph("", 0, 0);
  addLines(RV, rest.lines);
  // The caller also comes here with no lines left and just the signature pending; the page then
  // holds the caption and the signature line.
  if (rest.signature) {
    RV.doc.addParagraph("", 0, 0);
    RV.doc.addParagraph(opt.DoctorPodpis + "______________________", 0, 4);
  }
}

// Whoever pushes these two opening lines must push "</font>" and then "</body>" after the text, as
// AddDecisionMain and AddTaktika do.
constexpr const char* kHtmlHead1 = "<body bgcolor=\"#ffffff\" leftmargin=1 topmargin=0 rightmargin=1 bottommargin=0>";
constexpr const char* kHtmlHead2 =
    "<font style=\"letter-spacing: 0px;\" size=4 color=\"#787878\" face=\"times new roman\">";

} // namespace

// Styles 1 and 3 are tested first and get a text colour with or without tactics. Styles 9 to 14
// become white text on backs[style - 9] for tactics lines alone: style 11 takes entry 2,
// "#74743a". Other styles give a plain div.
std::string HtmlLine(const std::string& text, int style, bool tactics) {
  static const char* const backs[] = {"#0080C0", "#3f9902", "#74743a", "#804000", "#ff0000", "#787878"};
  if (style == 1) return "<div><font style=\"letter-spacing: 0px;\" color=\"#0000a0\">" + text + "</font></div>";
  if (style == 3) return "<div><font style=\"letter-spacing: 0px;\" color=\"#800000\">" + text + "</font></div>";
  if (tactics && style >= 9 && style <= 14)
    return std::string("<div><font style=\"letter-spacing: 0px;background:") + backs[style - 9] +
           "\" color=\"#ffffff\">" + text + "</font></div>";
  return "<div>" + text + "</div>";
}

void setTextStyleColors(plat::rt::StyleSheet& styles) { ApplyTextStyleColours(Base::ECGOptions, styles); }

void Addcaption2RV(TProtocolDocument& RV) {
  RV.doc.addParagraph("", 5, 4);
  RV.doc.addParagraph("\"" + SoftVersionStr + "\"" + std::string(16, ' '), 5, 4);
}

void FillECGInfo(TProtocolDocument& RV, bool ForPrint, bool ForAlbum) {
  auto& d = RV.doc;
  // On screen and in the album the items start new paragraphs; in plain print they continue the
  // current line, which is why item takes two spellings, the second with leading blanks as
  // separator.
  const bool nl = ForAlbum || !ForPrint;
  auto item = [&](const std::string& newLine, const std::string& onLine) {
    if (nl) d.addParagraph(newLine, 0, 0);
    else d.addText(onLine, 0);
  };
  const auto& tc = tpr.Tc;
  d.addParagraph("ЧСС= ", 0, 0);
  // Code 21 in either diagnosis ends the block after the heart rate: axis, Sokolov value and
  // intervals are left out. With a positive Tp0Ritm the rate is three numbers, such as 58-72-90,
  // otherwise one.
  if (tpr.Tp0[Tp0Diagn] == 21 || tpr.Tp0[Tp0Diagn2] == 21) {
    if (tpr.Tp0[Tp0Ritm] > 0)
      d.addText(fix(tc[0][TcMiChSS], 0) + "-" + fix(tc[0][TcChSS], 0) + "-" + fix(tc[0][TcMaChSS], 0), 1);
    else d.addText(fix(tc[0][TcChSS], 0), 1);
    d.addText(" уд/мин", 0);
    return;
  }
  if (tpr.Tp0[Tp0Ritm] <= 0) {
    d.addText(fix(tc[0][TcChSS], 0), 1);
  } else {
    d.addText(fix(tc[0][TcMiChSS], 0), 1);
    d.addText("-", 1);
    d.addText(fix(tc[0][TcChSS], 0), 1);
    d.addText("-", 1);
    d.addText(fix(tc[0][TcMaChSS], 0), 1);
  }
  d.addText(" уд/мин ", 0);
  item("Эл.ось ", " Эл.ось ");
  const int axis = tpr.Tp0[Tp0Eos];
  // The two tests overlap on purpose of the codes: 0 prints the angle alone, 1 to 7 the angle and
  // the wording, 8 the wording alone. The upper bound of the second test also limits the index
  // into C_Elos.
  if (axis < 8) {
    d.addText(fix(tc[0][TcElO], 0), 1);
    d.addText("°-", 0);
  }
  if (axis > 0 && axis <= 8) {
    if (nl) d.addParagraph(std::string(C_Elos[axis]), 1, 0);
    else d.addText(std::string(C_Elos[axis]), 1);
  }
  item("Соколов=", "  Соколов=");
  d.addText(fix(tc[0][TcSokol], 1), 1);
  // The P duration is nested here, so without a PQ value it is not printed either. PQ opens a new
  // paragraph even in plain print.
  if (tc[0][TcPQ] > 0) {
    d.addParagraph("PQ=", 0, 0);
    d.addText(fix(tc[0][TcPQ], 3), 1);
    if (tc[0][TcPQmin] > 0) {
      d.addText(" - ", 0);
      d.addText(fix(tc[0][TcPQmin], 3), 1);
      d.addText(" - ", 0);
      d.addText(fix(tc[0][TcPQmax], 3), 1);
    }
    d.addText("с ", 0);
    if (tc[0][TcPDur] > 0) {
      if (ForPrint) d.addText(" P=", 0);
      else d.addParagraph("P=", 0, 0);
      d.addText(fix(tc[0][TcPDur], 3), 1);
      d.addText("с ", 0);
    }
  }
  item("QRS=", " QRS=");
  d.addText(fix(tc[0][TcQRS], 3), 1);
  d.addText("с ", 0);
  item("QT=", " QT=");
  d.addText(fix(tc[0][TcQT], 3), 1);
  d.addText("с ", 0);
}

// fl empties the document first; without it the lines are appended. The HTML copy is made only
// when ls is given and already holds something, so a caller who wants it must put a first line in
// before the call.
void AddDecisionMain(TProtocolDocument& RV, std::vector<std::string>* ls, bool fl) {
  if (fl) RV.clear();
  const bool mirror = ls && !ls->empty();
  if (mirror) {
    ls->push_back(kHtmlHead1);
    ls->push_back(kHtmlHead2);
  }
  // An empty conclusion still takes one paragraph of two blanks in the document; the HTML copy
  // gets no such line.
  if (vyru().DMain.empty()) RV.doc.addParagraph("  ", 0, 0);
  for (const TDecisionLine& l : vyru().DMain) {
    RV.doc.addParagraph(l.Text, l.Style, 0);
    if (mirror) ls->push_back(HtmlLine(l.Text, l.Style, false));
  }
  if (mirror) {
    ls->push_back("</font>");
    ls->push_back("</body>");
  }
}

void AddDecisionDinam(TProtocolDocument& RV, bool fl) {
  if (fl) RV.clear();
  addLines(RV, vyru().DDin);
}

void AddDecisionBaseDinam(TProtocolDocument& RV) { addLines(RV, vyru().DBaseDin); }
void AddDecisionRecom(TProtocolDocument& RV) { addLines(RV, vyru().DRecom); }

// Follows the same rule for ls as AddDecisionMain, but passes tactics as true, so styles 9 to 14
// get their backgrounds, and adds nothing to the document when there are no lines.
void AddTaktika(TProtocolDocument& RV, std::vector<std::string>* ls) {
  const bool mirror = ls && !ls->empty();
  if (mirror) {
    ls->push_back(kHtmlHead1);
    ls->push_back(kHtmlHead2);
  }
  for (const TDecisionLine& l : vyru().DTakt) {
    RV.doc.addParagraph(l.Text, l.Style, 0);
    if (mirror) ls->push_back(HtmlLine(l.Text, l.Style, true));
  }
  if (mirror) {
    ls->push_back("</font>");
    ls->push_back("</body>");
  }
}

// Lays twelve leads out as two halves of 11 columns side by side, leads 1 to 6 left and 7 to 12
// right, under a heading row. F0 of 0 shows tpr, another value tpr2. Entry 0 of Am is a filler,
// because column 0 of each half holds the lead name.
void AddTable2RVScreen(TProtocolDocument& RV, const TPacientInfo& /*Pacient*/, std::uint8_t F0, bool /*ForAlbum*/,
                       bool /*Poverka*/) {
  // Columns 1..10 of each half show these columns of the measurement table.
  static constexpr int Am[] = {0, 1, 2, 4, 26, 5, 6, 10, 12, 13, 14};
  constexpr int kQDuration = 26;
  const Tpar& t = F0 == 0 ? tpr : tpr2;
  auto& d = RV.doc;
  plat::rt::Table& tab = d.addTable(7, 22, 0);
  tab.borderPt = 0.75;  // one pixel
  tab.borderColor = d.styles.text.empty() ? 0x000000 : d.styles.text[0].color;
  tab.backColor = d.backColor;
  for (std::size_t c = 0; c < 22; ++c) tab.columnWidthsPt[c] = c % 11 == 0 ? 20 : 26;
  const auto put = [&](std::size_t row, std::size_t col, const std::string& text, int style, int para) {
    plat::rt::Document& cell = tab.cell(row, col).content;
    // A cell is a document of its own, so it needs the parent's style sheet for style numbers 4, 5
    // and 6 to mean the same there.
    cell.styles = d.styles;
    cell.addParagraph(text, style, para);
  };
  for (std::size_t half : {0u, 11u}) {
    put(0, half, "Отв.", 4, 5);
    for (std::size_t k = 1; k <= 10; ++k) put(0, half + k, Am[k] == kQDuration ? "Длит Q" : Par[Am[k]], 4, 5);
    for (std::size_t row = 1; row <= 6; ++row) {
      // The left half starts at column 0 and the right at 11, so row 2 of the right half is lead
      // 8.
      const int lead = static_cast<int>(row + (half ? 6 : 0));
      put(row, half, std::string(Otv[lead]), 6, 6);
      for (std::size_t k = 1; k <= 10; ++k) {
        const double v = t.Tc[lead][Am[k]];
        // Zero counts as no measurement and leaves the cell blank.
        if (v == 0) continue;
        // The Q duration is multiplied by 1000 and shown with one decimal, so 0.04 reads 40.0; the
        // other columns keep their unit and two decimals.
        const std::string value =
            Am[k] == kQDuration ? plat::floatToStrFix(v * 1000, 6, 1) : plat::floatToStrFix(v, 6, 2);
        put(row, half + k, value, 5, 6);
      }
    }
  }
  const int position = t.Tp0[Tp0Epoz];
  if (position > 0) {
    d.addParagraph("Э.позиц:", 0, 0);
    // Codes above 6 print an empty value, which keeps the index inside the texts used here; the
    // transition zone still follows.
    d.addText(position <= 6 ? Epoz[position] : std::string(), 1);
    d.addText("        Перех.Зона:V", 0);
    d.addText(std::to_string(t.Tp0[Tp0PerZo]), 1);
  }
}

void AddText2RV(TProtocolDocument& RV, const TPacientInfo& P, bool ForPrint, bool FromNewPage, bool /*ForAlbum*/,
                bool NotPrintDecision, bool _FlagDoctorDecision) {
  auto& d = RV.doc;
  const auto& opt = Base::ECGOptions;
  if (ForPrint) {
    std::string s = Instit;
    // A name over 30 characters gets its own paragraph and the next one starts without it.
    // GetTextHeight adds a line under the same condition, so the two limits must change together.
    if (textLength(s) > 30) {
      d.addParagraph(s, 1, 0);
      s.clear();
    }
    if (!P.Card.empty()) s += "  № карты: " + P.Card;
    if (!P.Area().empty()) s += "   участок:" + P.Area();
    if (!P.Doctor().empty()) s += "   направил:" + P.Doctor();
    // An exception while a field is read is dropped here and in the blocks below: what was already
    // added stays, the rest of that block is skipped and the protocol goes on.
    try {
      if (FromNewPage) RV.pageBreakBeforeNext();
      d.addParagraph(s, 1, 0);
      d.addText("   " + plat::dateToStr(P.InputDate()), 0);
    } catch (...) {
    }
    try {
      d.addParagraph("№" + std::to_string(P.FPacientNum) + " " + DecCompiler::PersonName(P), 1, 0);
      d.addText(", год рожд.", 0);
      d.addText(std::to_string(P.BirthYear()), 1);
      d.addText(", возр.", 0);
      d.addText(std::to_string(DecCompiler::AgeAtRecording(P)), 1);
      d.addText(", пол: ", 0);
      d.addText(P.SexS(), 1);
    } catch (...) {
    }
    const std::string work = P.WorkPlace.str();
    if (!P.PolicyNum().empty() || !P.Address().empty() || !work.empty()) {
      d.addParagraph("", 0, 0);
      // Tells whether something already stands on this line, so that the first item printed gets
      // no leading blanks.
      bool written = false;
      if (!P.Address().empty()) {
        d.addText("Адрес: ", 0);
        d.addText(P.Address(), 1);
        written = true;
      }
      if (!work.empty()) {
        d.addText(written ? "   Место работы: " : "Место работы: ", 0);
        d.addText(work, 1);
        written = true;
      }
      if (!P.PolicyNum().empty()) {
        d.addText(written ? "   № полиса: " : "№ полиса: ", 0);
        d.addText(P.PolicyNum(), 1);
      }
    }
    try {
      d.addParagraph("конституция: ", 0, 0);
      // The clamp keeps the index within the three texts: a code of 7 prints as 2.
      d.addText(std::string(C_konst[std::clamp<int>(P.Constitution(), 0, 2)]), 1);
    } catch (...) {
    }
    try {
      if (P.ADS() > 0) {
        d.addText("   АД:", 0);
        d.addText(std::to_string(P.ADS()) + "/" + std::to_string(P.ADD()), 1);
      }
    } catch (...) {
    }
    try {
      const int m = P.MedicamentCode();
      if (m >= 1 && m <= 9) {
        d.addText("   принимает: ", 0);
        d.addText(std::string(C_Med[m]), 1);
      }
    } catch (...) {
    }
    FillECGInfo(RV, true, false);
  }
  // ZaklPrint 0 prints the doctor's or the computed conclusion as the flag says, 1 prints the
  // doctor's alone, 2 prints neither.
  if (!NotPrintDecision && opt.ZaklPrint != 2) {
    if (opt.ZaklPrint == 0) {
      d.addParagraph("", 0, 0);
      const std::string H = _FlagDoctorDecision ? opt.DoctorZaklCaption : opt.CompZaklCaption;
      // ShowCompZakl governs just the caption of the computed conclusion; its lines are printed
      // either way.
      if (_FlagDoctorDecision || opt.ShowCompZakl) d.addParagraph(std::string(25, ' ') + H, 0, 2);
      if (_FlagDoctorDecision) addDoctorConclusion(RV, P);
      else AddDecisionMain(RV, nullptr, false);
    } else if (opt.ZaklPrint == 1 && _FlagDoctorDecision) {
      d.addParagraph("", 0, 0);
      d.addParagraph(std::string(25, ' ') + "ВРАЧЕБНОЕ" + " ЗАКЛЮЧЕНИЕ", 0, 2);
      addDoctorConclusion(RV, P);
    }
  }
  // Stands outside the test above, so the tactics lines appear even when NotPrintDecision
  // suppresses the conclusion.
  if (!vyru().DTakt.empty() && opt.PrDinamika) {
    d.addParagraph("", 0, 0);
    AddTaktika(RV, nullptr);
  }
}

int WholeRecordStrips(int lengthSec, bool portrait, double speed) {
  struct Row {
    int len, p125, p25, l125, l25;
  };
  static const Row table[] = {{15, 2, 2, 2, 2}, {20, 3, 3, 2, 2}, {30, 2, 4, 2, 3},
                              {40, 3, 5, 2, 4}, {60, 4, 8, 3, 6}, {180, 12, 12, 12, 12}};
  // The rows are as wide as the sheet (196 mm portrait, 250 mm
  // landscape); as many as the whole recording needs, at least the
  // table's count.
  const double row = portrait ? 196.0 : 250.0;
  // 30 s at 25 mm/s is 750 mm, 3.83 portrait rows, so 4, which the table confirms. 20 s at 12.5
  // mm/s needs 2, but the table raises it to 3. 180 s at 25 mm/s would need 23 and is held to 12.
  int n = static_cast<int>(std::ceil(lengthSec * speed / row));
  for (const Row& r : table)
    if (r.len == lengthSec)
      n = std::max(n, portrait ? (speed == 12.5 ? r.p125 : r.p25) : (speed == 12.5 ? r.l125 : r.l25));
  return std::clamp(n, 2, 12);
}

void AddECG2RV(TProtocolDocument& RV, const TPacientInfo& P, LeadMasks m, double Speed, std::uint8_t Scale,
               TShowCSS_RR ShowCSS_RR, bool ShowFIO, bool FromEndECG, bool ForAlbum, bool IsFilter) {
  const Otved& oo = P.FOO;
  if (m.left.empty() && m.right.empty()) {
    // No seventh lead means six limb leads, three per column. Otherwise GrRight decides whether
    // leads 7 to 12 fill the right column or are shared between both.
    if (oo.Ot1[7] == 0) m = {{1, 2, 3}, {4, 5, 6}};
    else if (GrRight) m = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    else m = {{1, 2, 3, 7, 8, 9}, {4, 5, 6, 10, 11, 12}};
  }
  // Codes outside 1 to 15 are skipped and repeated ones merge, so the set may hold fewer than four
  // leads.
  auto firstFour = [&] {
    std::set<int> s;
    for (int i = 1; i <= 4; ++i)
      if (oo.Ot1[i] > 0 && oo.Ot1[i] <= 15) s.insert(oo.Ot1[i]);
    return s;
  };
  // One to four leads per column (a two-lead recording too) are printed
  // as the leads they are, in one column.
  if (oo.Strok1 >= 1 && oo.Strok1 <= 4 && oo.ecg_type != 8) {
    m.left = firstFour();
    m.right.clear();
  }
  if (oo.ecg_type == 7) {
    m.right.clear();
    if (m.left.empty()) m.left = firstFour();
  }
  // Comes after the other choices because it replaces whatever they gave with the single lead in
  // Ot1[1].
  if (oo.ecg_type == 4) m = {{oo.Ot1[1]}, {}};
  MaskA[1] = sorted(m.left);
  MaskA[2] = sorted(m.right);
  // Full-record mode applies to recordings over 10 s shown in one column: lead 2 alone with 12, 6
  // or 4 leads per column, or leads 2, 3 and 6 together with 4 per column.
  const bool whole = P.LenghtECGSec > 10 && m.right.empty() &&
                     ((m.left == std::set<int>{2} && (oo.Strok1 == 12 || oo.Strok1 == 6)) ||
                      (oo.Strok1 == 4 && (m.left == std::set<int>{2} || m.left == std::set<int>{2, 3, 6})));
  if (whole) {
    const int strips = WholeRecordStrips(P.LenghtECGSec, PrinterPortrait(), Speed);
    MaskA[1].clear();
    // In this mode the mask counts strips instead of naming leads: 4 strips of one lead give 1 to
    // 4, 4 strips of three leads give 1 to 12, the most it takes.
    for (int i = 1; i <= std::min<int>(12, strips * static_cast<int>(m.left.size())); ++i) MaskA[1].push_back(i);
    MaskA[2].clear();
  }
  // Fixed before the loop, so follow-up sheets keep the first sheet's column layout even if their
  // right mask is empty.
  const bool two = !MaskA[2].empty() && oo.ecg_type != 8;
  for (;;) {
    auto mf = std::make_shared<plat::draw::Metafile>();
    DecCompiler::SheetArgs a;
    a.Speed = Speed;
    a.Scale = Scale;
    a.ShowCSS_RR = ShowCSS_RR;
    a.ShowFIO = ShowFIO;
    a.FromEndECG = FromEndECG;
    a.Mode = whole ? DecCompiler::ModeFullRecord : DecCompiler::ModeStandard;
    a.ForAlbum = ForAlbum;
    a.TwoColumns = two;
    a.IsFilter = IsFilter;
    const DecCompiler::ConclusionRest rest = DecCompiler::MakeEMF(*mf, P, a);
    RV.addSheet(mf, 0);
    if (!rest.lines.empty() || rest.signature) addConclusionRest(RV, rest);
    // Leads reported in ErrMaskA become the masks of the next sheet until both lists come back
    // empty. A full record is one sheet, since its mask holds strip numbers and not leads.
    if (whole || (ErrMaskA[1].empty() && ErrMaskA[2].empty())) break;
    MaskA[1] = ErrMaskA[1];
    MaskA[2] = ErrMaskA[2];
  }
  // A full record leaves the loop without looking at these lists, so they are emptied here for the
  // next user.
  ErrMaskA[1].clear();
  ErrMaskA[2].clear();
}

void AddTestECG2RV(TProtocolDocument& RV, const TPacientInfo& P, bool ShowFIO, bool ForAlbum, int, std::uint8_t Scale) {
  // Caption mode 21 stands for six leads whatever count the record carries; other tests use their
  // own count, cut to 12.
  const int n = ModeCaption == 21 ? 6 : P.TestLeadsCount;
  MaskA[1].clear();
  for (int i = 1; i <= std::min(n, 12); ++i) MaskA[1].push_back(i);
  MaskA[2].clear();
  auto mf = std::make_shared<plat::draw::Metafile>();
  DecCompiler::SheetArgs a;
  a.Speed = 25;
  a.Scale = Scale;
  a.ShowFIO = ShowFIO;
  a.Mode = DecCompiler::ModeTest;
  a.ForAlbum = ForAlbum;
  DecCompiler::MakeEMF(*mf, P, a);
  RV.addSheet(mf, 0);
}

// Page fit -------------------------------------------------------------------

std::int32_t GetInfoCount(const TPacientInfo& P) {
  const TDoctorValues& dv = P.DoctorValues;
  // A positive value from the doctor replaces the computed one; zero or less falls back to it.
  auto pick = [](float doctor, float computed) { return doctor > 0 ? static_cast<double>(doctor) : computed; };
  const double hr = pick(dv.CSS, tpr.Tc[0][TcChSS]), pq = pick(dv.PQ, tpr.Tc[0][TcPQ]),
               p = pick(dv.P, tpr.Tc[0][TcPDur]);
  // Counts the measurement lines that size the book-2 box. With RR, PQ and P present, a rate of 72
  // and V6[98] at 0 the sum is 10; a rate of 55 with the Framingham option makes it 11, and no
  // rate at all 8.
  int n = 1 + (Base::ECGOptions.ShowRR ? 1 : 0) + 2;
  n += (pq > 0 ? 1 : 0) + (p > 0 ? 1 : 0) + 2;
  if (hr > 0) {
    n += 1;
    if (Sl.V6[98] == 0) {
      n += 1;
      // The rate is rounded before the comparison, so 59.6 counts as 60 and adds no line.
      const int r = round(hr);
      if (Base::ECGOptions.UseQTcFramingham && r != 0 && (r < 60 || r > 100)) n += 1;
    }
  }
  return n;
}

std::int32_t GetTextCount(bool _FlagDoctorDecision) {
  int n = 2;
  if (_FlagDoctorDecision) {
    const plat::draw::Font bold{"Courier New", 10, true};
    // The usable width is 280 - 53 - 3 = 224 mm. In book 2 a doctor's line wider than that counts
    // as two.
    const int limit = pxH(280) - (pxH(53) + pxH(3));
    for (const TDecisionLine& l : DoctorConclusionLines(*vyru().Pacient())) {
      if (l.Text.empty()) continue;
      ++n;
      if (BookProtocol == 2) {
        std::string t = l.Text;
        // Leading blanks do not count towards the width. For a line of blanks alone the search
        // returns npos and erase empties the whole string.
        t.erase(0, t.find_first_not_of(' '));
        if (plat::draw::measureText(bold, t, GetXDPI()).width > limit) ++n;
      }
    }
  } else {
    n += static_cast<int>(vyru().DMain.size());
    if (!vyru().DDin.empty() && Base::ECGOptions.PrDinamika) n += static_cast<int>(vyru().DDin.size());
  }
  return n;
}

std::int32_t GetTextHeight(const TPacientInfo& P, bool _FlagDoctorDecision) {
  // This global is also the divisor setSheetDeltas uses for empty lines, so this function must
  // have run before it divides.
  OneStrHeight = 135;
  const int L = 135;
  int h = 0;
  if (textLength(Instit) > 30) h += L;
  h += 2 * L;
  if (!P.PolicyNum().empty() || !P.Address().empty() || !P.WorkPlace.str().empty()) h += L;
  h += L;
  h += 4 * L;
  // Estimates in lines of 135 pixels: with a short institution name, no address, work place or
  // policy, six computed lines and no dynamics it is 2 + 1 + 4 + 6 + 1 = 14 lines, or 1890 pixels.
  h += (_FlagDoctorDecision ? GetTextCount(true) : static_cast<int>(vyru().DMain.size())) * L;
  if (!vyru().DDin.empty() && Base::ECGOptions.PrDinamika) h += (static_cast<int>(vyru().DDin.size()) + 1) * L;
  h += L;
  return h;
}

namespace {

// The height deltas of the sheet's columns and the empty lines under the ECG:
// what the sheet of height newgh (lead columns h1 and h2) and the conclusion
// leave of the page (of pageMm), or what a book layout takes from it.
void setSheetDeltas(TPacientInfo& P, bool _FlagDoctorDecision, double pageMm, int newgh, int h1, int h2, bool right,
                    bool withOutChest) {
  // How far the content may overrun the page and still be pressed onto it: 30 mm with two columns,
  // 66 mm with one, nothing for a book.
  double nextPageHeight = right ? 30 : 66;
  if (BookProtocol > 0) nextPageHeight = 0;
  // Called for books as well, although the count is then dropped, because it sets OneStrHeight for
  // the division below.
  int cnt = GetTextHeight(P, _FlagDoctorDecision);
  if (BookProtocol > 0) {
    cnt = 0;
    EmptyLineCount = 0;
  }
  if (newgh + cnt - pxV(pageMm) < pxV(nextPageHeight)) {
    // Positive d is height to take from the columns, negative d is spare room. The room goes first
    // into at most four empty lines, the remainder into taller columns: 700 spare pixels at 135 a
    // line give 4 lines and d = -160.
    int d = newgh + cnt - pxV(pageMm - 3);
    if (d < 0) {
      EmptyLineCount = std::min(std::abs(d) / OneStrHeight, 4);
      if (BookProtocol > 0) EmptyLineCount = 0;
      d += EmptyLineCount * OneStrHeight;
      // Growth is limited to the same allowance. For a book that is zero, so spare room leaves its
      // columns as they are.
      if (d < 0 && std::abs(d) > pxV(nextPageHeight)) d = -pxV(nextPageHeight);
    }
    if (d >= 0) EmptyLineCount = 0;
    Base::deltaBookHeight1 = d;
    Base::deltaBookHeight2 = d;
  } else if (BookProtocol > 0) {
    // Each column gives up its own excess over the page less 15 mm. In millimetres, a column of
    // 150 with a 40 strip, the fixed 16 and a box of 60 on a 210 page gives 150 + 40 - 195 + 16 +
    // 60 = 71.
    Base::deltaBookHeight1 = h1 + _Gr_II - pxV(pageMm - 15) + pxH(16) + Base::ZaklHeight;
    Base::deltaBookHeight2 = h2 + _Gr_II - pxV(pageMm - 15) + pxH(16) + Base::ZaklHeight;
  } else {
    // The overrun is too large to press in, so the columns keep their measured height and
    // EmptyLineCount the 4 that CheckHeight set.
    Base::deltaBookHeight1 = 0;
    Base::deltaBookHeight2 = 0;
  }
  // Must stay last, as it overrides the result above for six-lead sheets and recordings over 10 s.
  if (BookProtocol == 0 && (withOutChest || P.LenghtECGSec > 10)) {
    EmptyLineCount = 2;
    Base::deltaBookHeight1 = 0;
    Base::deltaBookHeight2 = 0;
  }
}

} // namespace

// Returns false on every path; the outcome is in the globals. Replaces MaskA and ErrMaskA, and
// loads test registrations into P, which is why P is not const.
bool CheckHeight(TPacientInfo& P, const LeadMasks& LeadsMask, std::uint8_t _Scale, bool _FlagDoctorDecision,
                 int Speed) {
  LeadMasks m = LeadsMask;
  bool withOutChest = false;
  const LeadMasks defaults = GrRight ? LeadMasks{{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}
                                     : LeadMasks{{1, 2, 3, 7, 8, 9}, {4, 5, 6, 10, 11, 12}};
  if (m.left.empty() && m.right.empty()) {
    if (P.FOO.Strok1 == 6 && P.FOO.Ot1[7] == 0) {
      m = {{1, 2, 3}, {4, 5, 6}};
      withOutChest = true;
    } else {
      m = defaults;
    }
  }
  const double scale = DecCompiler::ScaleMvPerCm(_Scale);
  const double vs = GetYDPI() / 25.4;
  const double yk = vs / (scale * 10);
  const double pageMm = GetPhysicalPageHeight();
  const int gh = pxV(pageMm);
  const int F = P.mainFrequency > 0 ? P.mainFrequency : 500;
  const bool portrait = PrinterPortrait();
  // A working copy, because the test strips below overwrite it and P's filtered signal must stay
  // intact. At 12 leads of 60,000 16-bit samples it takes 1.44 MB, hence the heap.
  auto work = std::make_unique<tarr>(P.FT_With_Filter);
  std::vector<std::int32_t> offsets;
  // Measures whatever MaskA[c] holds at the moment of the call, so the mask must be set first. The
  // offsets are shared between calls and have to be read before the next one.
  auto column = [&](int c, std::int32_t start, std::int32_t len, int rate) {
    ErrMaskA[c].clear();
    return DecCompiler::getLeadHeights(MaskA[c], start, len, gh, *work, yk, vs, ErrMaskA[c], offsets, rate);
  };
  // Main sheet.
  MaskA[1] = sorted(m.left);
  MaskA[2] = sorted(m.right);
  const long total = static_cast<long>(P.LenghtECGSec) * F;
  // 4 s portrait or 5.6 s landscape fill 100 or 140 mm at 25 mm/s; Speed 0, which is 12.5 mm/s,
  // shows twice the time in the same width.
  long len = portrait ? 4L * F : round(5.6 * F);
  if (Speed == 0) len *= 2;
  len = std::min(len, total);
  // The window ends at the ten-second mark: at 500 samples a second, 2000 samples start at 3000. A
  // window longer than 10 s starts at 0.
  std::int32_t start = Base::FromEndECG ? static_cast<std::int32_t>(std::max(0L, 10L * F - len)) : 0;
  Base::deltaBookHeight1 = column(1, start, static_cast<std::int32_t>(len), F);
  Base::deltaBookHeight2 = (Speed == 0 || Speed == 1) ? column(2, start, static_cast<std::int32_t>(len), F) : 0;
  // Kept aside because setSheetDeltas needs the measured heights while it replaces these globals
  // with the deltas.
  const int h1 = Base::deltaBookHeight1, h2 = Base::deltaBookHeight2;
  int newgh = std::max(h1, h2);
  const bool right = h2 > 0;
  // Lead-II rhythm strip.
  MaskA[1] = {2};
  MaskA[2].clear();
  len = std::min<long>(Speed == 0 ? 20L * F : 10L * F, total);
  const int grII = column(1, 0, static_cast<std::int32_t>(len), F);
  _ax_II = offsets.empty() ? 0 : offsets[0];
  _Gr_II = pxH(5) + grII;
  // Channel 5.
  int grL = 0;
  if (BookProtocol == 0 && P.FOO.Strok1 != 12 && P.FOO.Ot1[7] > 0) {
    MaskA[1] = {5};
    grL = pxH(5) + column(1, 0, 10 * F, F);
  }
  // Test strips.
  int grDop = 0;
  if (BookProtocol == 0 && !P.DopECG.empty() && Base::PrintProbes) {
    for (const TDopECG& r : P.DopECG) {
      LoadRegistration(P, r);
      const int k = r.ecgtype == 21 ? 6 : r.LeadsCount;
      MaskA[1].clear();
      for (int i = 1; i <= std::min(k, 12); ++i) MaskA[1].push_back(i);
      MaskA[2].clear();
      // From here on the copy no longer holds the recording, so the main sheet and the strips must
      // be measured before the tests. Clearing it keeps samples of the previous registration out
      // of this one, which is 1250 samples at 250 a second, or 5 s.
      std::fill(&(*work)[1][1], &(*work)[1][1] + 12 * 60000, std::int16_t{0});
      const int n = r.ecgtype == 21 ? 6 : 3;
      for (int l = 1; l <= n; ++l)
        for (long i = 1; i <= 1250; ++i) (*work)[l][i] = P.FTestECG[l][i];
      grDop += pxH(10) + column(1, 0, 1250, 250);
    }
  }
  // Taken before the strips and margins are added: newBookgh below is this height less the larger
  // column delta.
  lastNewGH = newgh + grDop;
  newgh += _Gr_II + grL + grDop + pxH(16);
  // A header of two lines (a long name) makes the sheet taller.
  DecCompiler::SheetArgs mainSheet;
  mainSheet.Speed = Speed == 0 ? 12.5 : 25;
  mainSheet.Scale = _Scale;
  mainSheet.TwoColumns = right;
  if (DecCompiler::HeaderTakesTwoLines(P, mainSheet)) newgh += pxH(7);
  if (BookProtocol > 0) newgh += pxH(3);
  EmptyLineCount = 4;
  Base::ZaklHeight = 0;
  if (BookProtocol == 2) {
    Base::TextCount = GetTextCount(_FlagDoctorDecision);
    Base::InfoCount = GetInfoCount(P);
    // Height of a box of n lines: 10 lines take 5 + 2 * 11 + 2.5 * 10 + 3 = 55 mm.
    auto box = [](int lines) { return pxH(5) + pxH(2) * (lines + 1) + static_cast<int>(pxH(2.5)) * lines + pxH(3); };
    // The box holds the measurements whatever happens; for a longer
    // conclusion it grows only into the room the page leaves under the ECG
    // at its own height. A conclusion longer than that is set smaller in
    // the box or continues on a following page (the sheet drawing), and
    // never presses the twelve leads together.
    const int need = box(std::max(Base::TextCount, Base::InfoCount)), least = box(Base::InfoCount);
    // With 10 measurement lines (55 mm), 20 text lines (100 mm) and 70 mm of room the box gets 70
    // mm; with no room left it stays at 55.
    Base::ZaklHeight = std::max(least, std::min(need, pxV(pageMm - 3) - newgh));
    newgh += Base::ZaklHeight;
  }
  setSheetDeltas(P, _FlagDoctorDecision, pageMm, newgh, h1, h2, right, withOutChest);
  newBookgh = lastNewGH - std::max(Base::deltaBookHeight1, Base::deltaBookHeight2);
  return false;
}

} // namespace q12::CompileDecision
