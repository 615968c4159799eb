/*
 * Prepares the texts that the protocol prints: shortened names, wrapped lines, measurement rows
 * and conclusion lines. Measurement rows merge the doctor's corrections with the computed values
 * in tpr. A doctor's conclusion is recognised by its content as RTF, an item stream, HTML or plain
 * text, and is brought to the print style sheet whichever it was. ConclusionLines chooses between
 * that document, reduced to lines, and the computer's conclusion held by the analysis object.
 */
#include "service/protocol/ProtocolText.h"

#include <sstream>

#include "core/Glob.h"
#include "core/Us_glob.h"
#include "platform/Cp1251.h"
#include "platform/FloatText.h"
#include "platform/RichText.h"
#include "platform/Text.h"
#include "service/backend/BaseSettings.h"
#include "service/backend/DecisionItems.h"
#include "service/backend/FormAccess.h"
#include "service/protocol/ProtocolDocument.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

std::size_t textLength(const std::string& s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the top bits 10 and are not counted, so a Cyrillic letter of two
  // bytes counts once.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string firstChar(const std::string& s) {
  if (s.empty()) return {};
  std::size_t i = 0;
  plat::nextCodePoint(s, i);
  return s.substr(0, i);
}

namespace {
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  // Extraction skips runs of white space, so doubled blanks give no empty words.
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}
} // namespace

std::string Initials(const std::string& fullName) {
  const auto w = words(fullName);
  if (w.empty()) return {};
  std::string s = firstChar(w[0]) + "***";
  for (std::size_t i = 1; i < std::min<std::size_t>(w.size(), 3); ++i) s += " " + firstChar(w[i]);
  return s;
}

// Takes words greedily, with the blank kept at the end of its word and counted in its width. With
// a limit of 8 and a width of 1 per character, "one two three" gives "one two " (4 + 4 = 8 still
// fits) and "three".
std::vector<std::string> WrapText(const std::string& text, int limit,
                                  const std::function<int(const std::string&)>& width) {
  std::string rest = plat::trimSpaces(text);
  if (width(rest) <= limit) return {rest};
  std::vector<std::string> pieces;
  std::string cur;
  while (!rest.empty()) {
    const auto blank = rest.find(' ');
    std::string word = blank == std::string::npos ? rest : rest.substr(0, blank + 1);
    rest = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
    if (width(cur) + width(word) > limit) {
      pieces.push_back(cur);
      cur = word;
    } else {
      cur += word;
    }
    // The last word leaves rest empty, so the piece being built must be stored here before the
    // loop ends.
    if (rest.empty()) pieces.push_back(cur);
  }
  return pieces;
}

std::vector<MeasurementRow> MeasurementRows(const TPacientInfo& P) {
  const TDoctorValues& dv = P.DoctorValues;
  const auto& opt = Base::ECGOptions;
  auto pick = [](float doctor, float computed) { return doctor > 0 ? static_cast<double>(doctor) : computed; };
  auto fixed = [](double v, int p, int d) { return plat::floatToStrFix(v, p, d); };
  const double hr = pick(dv.CSS, tpr.Tc[0][TcChSS]), hmin = pick(dv.MinCSS, tpr.Tc[0][TcMiChSS]),
               hmax = pick(dv.MaxCSS, tpr.Tc[0][TcMaChSS]);
  // Formats a mean, or minimum, mean and maximum when the rhythm code is at least 1, leaving out a
  // bound equal to the mean. Rates of 60, 75 and 100 give "60-75-100"; converted to RR they give
  // 1, 0.8 and 0.6 s, so the intervals run from longest to shortest.
  auto rates = [&](auto f, int p, int d) {
    if (tpr.Tp0[Tp0Ritm] < 1) return fixed(f(hr), p, d);
    std::string s = fixed(f(hmin), p, d);
    if (hmin != hr) s += "-" + fixed(f(hr), p, d);
    if (hr != hmax) s += "-" + fixed(f(hmax), p, d);
    return s;
  };
  std::vector<MeasurementRow> rows;
  rows.push_back({"ЧСС ", rates([](double x) { return x; }, 3, 0) + " ", "уд/мин"});
  if (opt.ShowRR) rows.push_back({"RR= ", rates([](double x) { return x == 0 ? 0.0 : 60 / x; }, 5, 3) + " ", "с"});
  // A direct choice by the doctor wins over the computed code. Codes 1 to 7 print the angle and a
  // name, 0 or less the angle alone, 8 the name alone, and higher codes leave the value empty.
  const int k = dv.ElOsDirect >= 1 ? static_cast<int>(dv.ElOsDirect) : static_cast<int>(tpr.Tp0[Tp0Eos]);
  std::string axis;
  if (k < 8) {
    // Tested against 0 and not for being positive, because an axis angle can be negative.
    axis = fixed(dv.ElOs != 0 ? static_cast<double>(dv.ElOs) : tpr.Tc[0][TcElO], 4, 0) + "°-";
    if (k >= 1) axis += std::string(C_Elos[k]);
  } else if (k == 8) {
    axis = std::string(C_Elos[8]);
  }
  rows.push_back({"Эл.ось ", axis, ""});
  rows.push_back({"Инд.Сок.= ", fixed(pick(dv.Sokolov, tpr.Tc[0][TcSokol]), 4, 1), ""});
  const double pq = pick(dv.PQ, tpr.Tc[0][TcPQ]), p = pick(dv.P, tpr.Tc[0][TcPDur]);
  if (pq > 0) rows.push_back({"PQ=", fixed(pq, 5, 2), "с "});
  if (p > 0) rows.push_back({"P=", fixed(p, 5, 2), "с "});
  rows.push_back({"QRS=", fixed(pick(dv.QRS, tpr.Tc[0][TcQRS]), 5, 2), "с "});
  const double qt = pick(dv.QT, tpr.Tc[0][TcQT]);
  rows.push_back({"QT=", fixed(qt, 5, 2), "с "});
  // The corrected intervals need a positive rate; the Framingham formula below divides by it.
  if (hr > 0) {
    rows.push_back({"QTд=", fixed(pick(dv.QTd, tpr.Tc[1][TcQTc]), 5, 2), "с "});
    if (Sl.V6[98] == 0) {
      const bool annotate = opt.UseQTcFramingham || opt.printQTcBazettAnnotation;
      rows.push_back({annotate ? "QTc(B)=" : "QTc=", fixed(pick(dv.QTcB, tpr.Tc[0][TcQTc]), 5, 2), "с "});
      const int r = round(hr);
      // This row appears just outside the range of 60 to 100 beats. At a rate of 120 and a QT of
      // 0.32 s the formula gives (1 - 0.5) * 0.154 + 0.32 = 0.397 s.
      if (opt.UseQTcFramingham && r != 0 && (r < 60 || r > 100)) {
        const double f = dv.QTcF > 0 ? static_cast<double>(dv.QTcF) : (1 - 60 / hr) * 0.154 + qt;
        rows.push_back({"QTc(F)=", fixed(f, 5, 2), "с "});
      }
    }
  }
  return rows;
}

namespace {

// Paragraph styles of the conclusion views (0 plain, 1 centred, 2
// indented, 3 justified, 4 right, 5 centred and 6 right in tables) on the
// print style sheet.
int printParagraph(int paraNo) {
  switch (paraNo) {
    case 1:
    case 5: return 1;
    case 3: return 3;
    case 4:
    case 6: return 4;
    default: return 0;
  }
}

// A read document (RTF, HTML) on the print style sheet: each paragraph one
// item, its emphasis from its first run, its alignment from its style.
plat::rt::Document onPrintStyles(const plat::rt::Document& read) {
  plat::rt::Document out;
  out.styles = RVStyle4Print();
  for (const plat::rt::Item& item : read.items) {
    if (item.kind != plat::rt::ItemKind::Text) continue;
    // A paragraph may consist of several runs. The first sets its style and later ones merely
    // append their text; the check for an empty result covers a document whose first text item is
    // not marked as a new paragraph.
    if (item.newPara || out.items.empty()) {
      // Negative style numbers become 0 and large ones wrap, so 7 in a list of 5 selects entry 2.
      // The list must not be empty.
      const auto& st = read.styles.text[static_cast<std::size_t>(std::max(0, item.styleNo)) % read.styles.text.size()];
      const auto& ps = read.styles.para[static_cast<std::size_t>(std::max(0, item.paraNo)) % read.styles.para.size()];
      const int para = ps.align == plat::rt::Align::Center    ? 1
                       : ps.align == plat::rt::Align::Right   ? 4
                       : ps.align == plat::rt::Align::Justify ? 3
                                                              : 0;
      out.addParagraph(item.text, st.bold ? (st.italic ? 2 : 1) : (st.italic ? 3 : 0), para);
    } else {
      out.items.back().text += item.text;
    }
  }
  return out;
}

bool looksLikeXml(std::string_view text) {
  const auto b = text.find_first_not_of(" \t\r\n");
  return b != std::string_view::npos && text.substr(b, 5) == "<?xml";
}

bool looksLikeHtml(std::string_view text) {
  // Looking at the first 512 bytes keeps the check cheap on long texts and ignores tags that
  // appear later.
  const std::string lower = plat::lowerAscii(text.substr(0, 512));
  return lower.find("<html") != std::string::npos || lower.find("<body") != std::string::npos ||
         lower.find("<!doctype html") != std::string::npos;
}

} // namespace

plat::rt::Document DoctorConclusion(const TPacientInfo& P) {
  const std::vector<std::uint8_t>& stored = P.FDoctorDecision;
  std::string text(stored.begin(), stored.end());
  plat::rt::Document read;
  if (plat::rt::looksLikeRtf(text)) {
    plat::rt::readRtf(text, read);
    return onPrintStyles(read);
  }
  // XHTML can also start with an XML declaration, so the HTML test is needed here to keep it away
  // from the item stream parser.
  if (looksLikeXml(text) && !looksLikeHtml(text)) {
    // The decision item stream: its items as the conclusion view holds
    // them, on the print style sheet (text styles 1 to 3 are its emphasis).
    LoadXMLFromStreamToRVEdit(read, stored);
    plat::rt::Document out;
    out.styles = RVStyle4Print();
    for (const plat::rt::Item& item : read.items) {
      const int style = item.styleNo >= 1 && item.styleNo <= 3 ? item.styleNo : 0;
      out.addParagraph(item.text, style, printParagraph(item.paraNo));
    }
    return out;
  }
  if (looksLikeHtml(text)) {
    plat::rt::readHtml(text, read);
    return onPrintStyles(read);
  }
  if (!plat::isUtf8(text)) text = plat::fromCp1251(text);
  plat::rt::Document out;
  out.styles = RVStyle4Print();
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // getline stops at the line feed, which leaves the carriage return of a CRLF ending on the
    // line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.addParagraph(line, 0, 0);
  }
  return out;
}

TDecisionLines DoctorConclusionLines(const TPacientInfo& P) {
  TDecisionLines out;
  // The loop binds to a data member of the returned temporary, which keeps the whole document
  // alive until the loop ends.
  for (const plat::rt::Item& item : DoctorConclusion(P).items) out.push_back({item.text, item.styleNo});
  return out;
}

TDecisionLines ConclusionLines(bool doctor) {
  const TVelunarECG_DB& v = Base::Analysis();
  if (doctor) return DoctorConclusionLines(*v.Pacient());
  TDecisionLines out = v.DMain;
  // Prepare sets this flag from ecg.ini, so the lines returned depend on the options loaded last.
  if (Base::ECGOptions.PrDinamika) out.insert(out.end(), v.DDin.begin(), v.DDin.end());
  return out;
}

} // namespace q12
