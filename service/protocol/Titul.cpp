/*
 * Builds the title of a book protocol and appends it to the document. AddTitul2RV picks the form
 * by BookProtocol: UpdateTitleTable fills a table of three cells, MakeEMFTitul draws one picture.
 * Both pass template page 0 through ReplaceTitleTags and place leading test strips while they fit,
 * leaving in PrintPreview::FromDopECG the index of the first strip not placed. The strip functions
 * read shared state, so P.TestLeadsCount and ModeCaption must be set before GetTestHeight, and
 * SetMaskAForTestECG must run before DrawTestECG.
 */
#include "service/protocol/Titul.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Glob_bdPrint.h"
#include "core/Us_glob.h"
#include "platform/DateTime.h"
#include "platform/FloatText.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/db/Db.h"
#include "platform/draw/ImageFile.h"
#include "platform/draw/RichTextLayout.h"
#include "service/backend/BaseSettings.h"
#include "service/backend/FormAccess.h"
#include "service/protocol/CompileDecision.h"
#include "service/protocol/DecCompiler.h"
#include "service/protocol/PrintPreview.h"
#include "service/protocol/PrintState.h"
#include "service/protocol/ProtocolText.h"
#include "service/protocol/TestStrips.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace {

int pxH(double mm) { return MeasureUnitsToPixelsH(mm); }
int pxV(double mm) { return MeasureUnitsToPixelsV(mm); }

// Style holds a single value, so at most one of the three font flags is set; an empty name falls
// back to Arial.
plat::draw::Font fontOf(const TMaketProperty& mp) {
  return {mp.Name.empty() ? "Arial" : mp.Name, static_cast<double>(mp.Size), mp.Style == 1, mp.Style == 2,
          mp.Style == 3};
}

// The first line of template page 1 sets the look of the title's ordinary text. Any exception from
// GetProperty gives left-aligned Arial 10 instead, so the title can still be laid out.
TMaketProperty defaultLine(const TMaketDescr& maket) {
  try {
    return maket.GetProperty(0, 1);
  } catch (...) {
    return TMaketProperty{"", 0, 10, "Arial", rvaLeft};
  }
}

// Codes 1 to 22 index the texdia table directly; other codes are looked up in the database, and a
// code without a row gives an empty name.
std::string diagnosisName(int code) {
  if (code >= 1 && code <= 22) return Base::Analysis().StdDiagns().texdia[code].str();
  const std::optional<plat::db::Row> r =
      plat::db::selectFirst(Base::MainDatabase(), "select kd,name from diagn where kd=:kd",
                            {{"kd", std::int64_t{code}}}, plat::db::Access::ReadOnly);
  return r ? r->asText("NAME") : "";
}

// A first code of 0 prints as an examination without diagnosis, a negative one as nothing. The
// second code is added after a comma only when it is positive.
std::string diagnosisText(const TPacientInfo& P) {
  const int c1 = P.DiagnosCode1(), c2 = P.DiagnosCode2();
  if (c1 == 0) return "обследование";
  if (c1 < 0) return "";
  std::string s = diagnosisName(c1);
  if (c2 > 0) s += ", " + diagnosisName(c2);
  return s;
}

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string dateTimeText(const TPacientInfo& P) {
  // Each name carries its trailing space, so the year follows without a separator. The clamp below
  // keeps the index within 0 to 11: month 3 takes index 2.
  static const char* const months[] = {"января ", "февраля ", "марта ",    "апреля ",  "мая ",    "июня ",
                                       "июля ",   "августа ", "сентября ", "октября ", "ноября ", "декабря "};
  const auto d = plat::decodeDateTime(P.InputDate());
  return two(d.day) + " " + months[std::clamp(d.month, 1, 12) - 1] + std::to_string(d.year) + "г  " + two(d.hour) +
         ":" + two(d.minute);
}

// The doctor's value wins only when it is positive; zero counts as not entered and gives the
// computed one.
std::string pick(float doctor, float computed, int precision, int digits) {
  return plat::floatToStrFix(doctor > 0 ? static_cast<double>(doctor) : computed, precision, digits);
}

// The width of the title's third cell, which holds the logo.
constexpr double kLogoCellMm = 280.0 * 500 / 1080;

// A logo wider than its room is drawn smaller, its proportions kept.
void fitLogo(plat::draw::Metafile& logo, int room) {
  // The second test also keeps a zero width out of the division below.
  if (logo.width <= room || logo.width <= 0) return;
  // A logo of 1000 by 300 in a room of 500 gets k = 0.5 and becomes 500 by 150.
  const double k = static_cast<double>(room) / logo.width;
  logo.width = room;
  logo.height = std::max(1, static_cast<int>(std::lround(logo.height * k)));
  // The picture operation carries its own size, so changing only the metafile's frame would leave
  // the image at its old size. Giving it the full frame suits getLogoFileBMP, whose one image
  // covers the whole metafile.
  for (plat::draw::Op& op : logo.ops) {
    op.pictureWidth = logo.width;
    op.pictureHeight = logo.height;
  }
}

// Paragraphs of a conclusion or template line, wrapped at the limit.
std::vector<std::string> pieces(const std::string& text, const plat::draw::Font& font, int limit) {
  // Widths are measured at the printer's resolution, so the limit must be in printer pixels too.
  return WrapText(text, limit, [&](const std::string& t) { return plat::draw::measureText(font, t, GetXDPI()).width; });
}

} // namespace

std::string MaketFile() { return plat::programFolder() + "maket.xml"; }

std::shared_ptr<plat::draw::Metafile> getLogoFileBMP() {
  CompileDecision::logoBMPWidth = 0;
  const std::string name = plat::trimSpaces(Base::ECGOptions.LogoFile);
  if (name.empty()) return nullptr;
  const std::filesystem::path file = plat::resolveCase(name);
  // With an error code the file test answers false instead of throwing, and the title goes on
  // without a logo.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
  auto image = std::make_shared<plat::draw::Image>(plat::draw::readImageFile(file));
  auto mf = std::make_shared<plat::draw::Metafile>();
  mf->inch = GetXDPI();
  // At 600 printer pixels per inch an image 192 pixels wide becomes 192 * 600 / 96 = 1200.
  mf->width = static_cast<int>(std::lround(image->width * mf->inch / 96.0));
  mf->height = static_cast<int>(std::lround(image->height * mf->inch / 96.0));
  {
    plat::draw::Canvas cv(*mf);
    cv.drawImage(0, 0, image, mf->width, mf->height);
  }
  CompileDecision::logoBMPWidth = image->width;
  return mf;
}

std::string ReplaceTitleTags(const std::string& text, const TPacientInfo& P, bool& add) {
  struct Tag {
    const char* tag;
    std::function<std::string()> value;
    // True for a tag that is replaced whatever its value and keeps its line printed; false for one
    // whose blank value can drop the line.
    bool on;
    std::function<bool()> blank;  // clears the flag instead of its value's blankness
  };
  // The blood pressure needs its own blank test because its value is never an empty string: with
  // ADS 0 the text would still hold a zero and a slash, while 120 and 80 give "120/80".
  const std::vector<Tag> tags = {
      {"<Office/>", [] { return Instit; }, false, nullptr},
      {"<Amcart/>", [&] { return P.Card; }, false, nullptr},
      {"<Doctor/>", [&] { return P.Doctor(); }, false, nullptr},
      {"<Otdel/>", [&] { return P.Otdel; }, false, nullptr},
      {"<Area/>", [&] { return P.Area(); }, false, nullptr},
      {"<Palata/>", [&] { return P.Area(); }, false, nullptr},
      {"<NumECG/>", [&] { return std::to_string(P.FPacientNum); }, true, nullptr},
      {"<fio/>", [&] { return DecCompiler::PersonName(P); }, true, nullptr},
      {"<Birthyear/>", [&] { return std::to_string(P.BirthYear()); }, true, nullptr},
      {"<Birthday/>", [&] { return plat::dateToStr(P.Birthday()); }, true, nullptr},
      {"<Age/>", [&] { return std::to_string(DecCompiler::AgeAtRecording(P)); }, true, nullptr},
      {"<POL/>", [&] { return P.SexS(); }, true, nullptr},
      {"<Address/>", [&] { return P.Address(); }, false, nullptr},
      {"<Workplace/>", [&] { return P.WorkPlace.str(); }, false, nullptr},
      {"<Policy/>", [&] { return P.PolicyNum(); }, false, nullptr},
      {"<Constitution/>", [&] { return std::string(C_konst[std::clamp<int>(P.Constitution(), 0, 2)]); }, true, nullptr},
      {"<AD/>", [&] { return std::to_string(P.ADS()) + "/" + std::to_string(P.ADD()); }, false,
       [&] { return P.ADS() == 0; }},
      {"<Medic/>",
       [&] {
         // The same range is tested in the blank function beside it; the two must change together,
         // as C_Med is indexed by the code.
         const int m = P.MedicamentCode();
         return m >= 1 && m <= 9 ? std::string(C_Med[m]) : std::string();
       },
       false, [&] { return !(P.MedicamentCode() >= 1 && P.MedicamentCode() <= 9); }},
      {"<RegArea/>", [&] { return P.Source; }, false, nullptr},
      {"<Diagnosys/>", [&] { return diagnosisText(P); }, true, nullptr},
      {"<DateTime/>", [&] { return dateTimeText(P); }, true, nullptr},
  };
  // A blank "off" tag drops the line unless an "on" tag in it prints it
  // (a line with the address and the name keeps the name).
  std::string s = text;
  // Both flags are gathered over all the tags and weighed only after the loop, so the order of
  // tags in the line does not matter.
  bool on = false, blankOff = false;
  for (const Tag& t : tags) {
    const auto at = s.find(t.tag);
    if (at == std::string::npos) continue;
    if (t.on) {
      s.replace(at, std::strlen(t.tag), t.value());
      on = true;
    } else if (t.blank ? t.blank() : plat::trimSpaces(t.value()).empty()) {
      s.erase(at, std::strlen(t.tag));
      blankOff = true;
    } else {
      s.replace(at, std::strlen(t.tag), t.value());
    }
  }
  // With neither flag set, add keeps the caller's value. The callers here start it at true, so
  // plain text and lines with only filled "off" tags are printed.
  if (on) add = true;
  else if (blankOff) add = false;
  return s;
}

// Each figure is the doctor's when entered, otherwise the computed one from tpr. The answer has
// three entries even when the last is empty, and the spacing in UpdateTitleTable counts on that.
std::vector<std::string> TitleMeasurementLines(const TPacientInfo& P) {
  const TDoctorValues& dv = P.DoctorValues;
  const auto& tc = tpr.Tc;
  const auto& opt = Base::ECGOptions;
  auto val = [](float doctor, float computed) { return doctor > 0 ? static_cast<double>(doctor) : computed; };
  const double hr = val(dv.CSS, tc[0][TcChSS]), hmin = val(dv.MinCSS, tc[0][TcMiChSS]),
               hmax = val(dv.MaxCSS, tc[0][TcMaChSS]);
  auto fx = [](double v, int p, int d) { return plat::floatToStrFix(v, p, d); };
  // A positive rhythm mark prints the rate as minimum, rate and maximum; otherwise only the rate
  // itself is printed.
  const bool varies = tpr.Tp0[Tp0Ritm] > 0;
  std::string l1 =
      "ЧСС " + (varies ? fx(hmin, 3, 0) + "-" + fx(hr, 3, 0) + "-" + fx(hmax, 3, 0) : fx(hr, 3, 0)) + " уд/мин ";
  if (opt.ShowRR) {
    // The interval in seconds is 60 divided by the rate: 75 gives 0.800. A zero rate prints as
    // zero instead of dividing by it. In a range the minimum rate comes first, so the longest
    // interval does too.
    auto rr = [&](double x) { return fx(x == 0 ? 0.0 : 60 / x, 5, 3); };
    l1 += "RR=" + (varies ? rr(hmin) + "-" + rr(hr) + "-" + rr(hmax) : rr(hr)) + "c ";
  }
  // The axis class: the doctor's from 1 up, otherwise the computed one. Class 0 is undetermined, 1
  // to 7 print the angle and the name, and 8 prints the name alone.
  const int k = dv.ElOsDirect >= 1 ? static_cast<int>(dv.ElOsDirect) : static_cast<int>(tpr.Tp0[Tp0Eos]);
  std::string axis;
  if (k == 0) {
    axis = "не определена";
  } else {
    // The doctor's angle is tested against zero, not for being positive, because an axis may be
    // negative.
    if (k < 8) axis = fx(dv.ElOs != 0 ? static_cast<double>(dv.ElOs) : tc[0][TcElO], 4, 0) + "°-";
    if (k >= 1 && k <= 8) axis += std::string(C_Elos[k]);
  }
  l1 += "Эл. ось " + axis + "  Инд.Сок.=" + pick(dv.Sokolov, tc[0][TcSokol], 4, 1);
  std::string l2;
  const double pq = val(dv.PQ, tc[0][TcPQ]), p = val(dv.P, tc[0][TcPDur]);
  // The P duration is printed only beside a known PQ.
  if (pq > 0) {
    l2 += "PQ=" + fx(pq, 5, 2) + "с ";
    if (p > 0) l2 += "P=" + fx(p, 5, 2) + "с ";
  }
  const double qt = val(dv.QT, tc[0][TcQT]);
  l2 += " QRS=" + pick(dv.QRS, tc[0][TcQRS], 5, 2) + "с " + " QT=" + fx(qt, 5, 2) + "с ";
  if (hr > 0) l2 += " QTд=" + pick(dv.QTd, tc[1][TcQTc], 5, 2) + "с ";
  std::string l3;
  if (hr > 0 && Sl.V6[98] == 0) {
    // The formula is named as soon as a setting asks for it or a second correction may follow, so
    // that the two values can be told apart.
    l3 = (opt.UseQTcFramingham || opt.printQTcBazettAnnotation) ? "  QTc(B)=" : "  QTc=";
    // A side effect on shared state: the rounded rate goes into Css, and only when this line is
    // printed.
    Css = static_cast<plat::I16>(round(hr));
    l3 += pick(dv.QTcB, tc[0][TcQTc], 5, 2) + "с ";
    // The rounded rate decides whether the second correction appears, so 100.4 counts as 100 and
    // prints none. The formula itself takes the unrounded rate: QT 0.40 at 120 gives 0.40 + 0.154
    // * (1 - 0.5) = 0.477.
    const int r = round(hr);
    if (opt.UseQTcFramingham && r != 0 && (r < 60 || r > 100))
      l3 += "  QTc(F)=" + fx(dv.QTcF > 0 ? static_cast<double>(dv.QTcF) : qt + 0.154 * (1 - 60 / hr), 5, 2) + "с ";
  }
  return {l1, l2, l3};
}

namespace {

// The logo into the title cell c2, alone or with the lines of template
// page 2 beside it.
void addLogo(TProtocolDocument& RV, plat::rt::Document& c2, TMaketDescr& maket) {
  if (std::shared_ptr<plat::draw::Metafile> logo = getLogoFileBMP()) {
    const int n2 = maket.Count(2);
    // With template lines beside it the logo may take only half of the cell, about 65 of its 130
    // mm.
    fitLogo(*logo, n2 > 0 ? pxH(kLogoCellMm / 2) : pxH(kLogoCellMm));
    if (n2 == 0) {
      RV.addSheet(c2, logo, 0);
    } else {
      plat::rt::Document nested;
      plat::rt::Table& t = nested.addTable(1, 2, 0);
      t.borderPt = 0;
      // Pixels to points: 600 pixels at 600 per inch make 72 points. The zero leaves the column of
      // lines without a preferred width.
      t.columnWidthsPt = {logo->width * 72.0 / logo->inch, 0};
      plat::rt::Document& pic = t.cell(0, 0).content;
      plat::rt::Document& lines = t.cell(0, 1).content;
      // A paragraph refers to its style by number in its own cell's list, so the lists must be in
      // place before the lines are added.
      pic.styles = lines.styles = c2.styles;
      RV.addSheet(pic, logo, 0);
      for (int i = 0; i < n2; ++i) {
        const TMaketProperty& mp = maket.GetProperty(i, 2);
        lines.addParagraph(mp.Text, TMaketDescr::CheckStyle(lines.styles, mp), TMaketDescr::CheckPara(mp));
      }
      c2.items.push_back(nested.items.front());
    }
  }
}

} // namespace

// Text goes into the first cell while h keeps an estimate of its height in printer pixels; the
// height left over decides how many strips follow there. The third cell then gets the logo and the
// template lines. The middle cell is left as it is. The column widths must be set before the call,
// since the estimate wraps text at them.
void UpdateTitleTable(TProtocolDocument& RV, plat::rt::Table& tbl, TPacientInfo& P, bool Filtered,
                      bool _FlagDoctorDecision, bool _NotPrintDecision) {
  const int gw = pxH(280), gh = pxV(GetPhysicalPageHeight()), hw = gw / 2;
  // A line of a cell is one paragraph, wrapped once where the cell ends
  // (the layout, or the reader of the RTF, wraps it); the height estimate
  // counts the lines it takes there.
  auto cellWidth = [&](std::size_t c) {
    const double pt = c < tbl.columnWidthsPt.size() ? tbl.columnWidthsPt[c] : 0;
    // Points to pixels: 144 points at 600 per inch make 1200. A column without a width is
    // estimated as half the title less 200 pixels.
    return pt > 0 ? static_cast<int>(pt * GetXDPI() / 72) : hw - 200;
  };
  TMaketDescr maket(MaketFile());
  const TMaketProperty def = defaultLine(maket);
  plat::rt::Document& c0 = tbl.cell(0, 0).content;
  plat::rt::Document& c2 = tbl.cell(0, 2).content;
  c0.styles = c2.styles = RV.doc.styles;
  const int stNo = TMaketDescr::CheckStyle(c0.styles, def), prNo = TMaketDescr::CheckPara(def);
  TMaketProperty boldLine = def;
  boldLine.Style = 1;
  const int boldStNo = TMaketDescr::CheckStyle(c0.styles, boldLine);
  const plat::draw::Font font = fontOf(def);
  auto height = [&](const std::string& t) {
    // An empty line is measured as if it held a digit, so it still counts with the height of a
    // line.
    return plat::draw::measureText(font, t.empty() ? "0" : t, GetXDPI()).height;
  };
  int h = 10;
  const auto& opt = Base::ECGOptions;
  if (BookProtocol == 1) {
    const auto lines = TitleMeasurementLines(P);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      c0.addParagraph(lines[i], stNo, prNo);
      h += height(lines[i]) + (i < 2 ? 10 : 15);
    }
    auto conclusion = [&](const std::string& heading, const TDecisionLines& lines) {
      c0.addParagraph(heading, boldStNo, 1);
      c0.addParagraph("", boldStNo, 1);
      h += height(heading) + 10 + height("") + 10;
      for (const TDecisionLine& l : lines) {
        c0.addParagraph(plat::trimSpaces(l.Text), stNo, prNo);
        // The pieces serve only the height estimate; the paragraph above was added whole.
        for (const std::string& piece : pieces(l.Text, font, cellWidth(0))) h += height(piece) + 5;
      }
      h += 10;
    };
    // ZaklPrint 0 prints the conclusion chosen by _FlagDoctorDecision, 1 prints the doctor's and
    // only when that flag is set, 2 prints none.
    if (!_NotPrintDecision && opt.ZaklPrint != 2) {
      if (opt.ZaklPrint == 0) {
        std::string H = _FlagDoctorDecision ? opt.DoctorZaklCaption : opt.CompZaklCaption;
        // Only the heading is emptied here; the conclusion lines themselves are still printed.
        if (!_FlagDoctorDecision && !opt.ShowCompZakl) H.clear();
        conclusion(H, ConclusionLines(_FlagDoctorDecision));
      } else if (opt.ZaklPrint == 1 && _FlagDoctorDecision) {
        conclusion(std::string("ВРАЧЕБНОЕ") + " ЗАКЛЮЧЕНИЕ", DoctorConclusionLines(P));
      }
    }
    if (opt.Podpis) {
      const std::string sig = opt.DoctorPodpis + "______________________   ";
      c0.addParagraph(sig, stNo, 4);
      h += height(sig);
    }
    const int n1 = maket.Count(1);
    // The first line of page 1 also supplies the default style, so a single blank line there only
    // carries that style and is not printed.
    if (n1 > 1 || (n1 == 1 && !plat::trimSpaces(maket.GetString(0, 1)).empty()))
      for (int i = 0; i < n1; ++i) {
        const TMaketProperty& mp = maket.GetProperty(i, 1);
        c0.addParagraph(mp.Text, TMaketDescr::CheckStyle(c0.styles, mp), 3);
        h += plat::draw::measureText(fontOf(mp), mp.Text.empty() ? "0" : mp.Text, GetXDPI()).height;
      }
  }
  // Test strips beside the text.
  PrintPreview::FromDopECG = 0;
  if (!P.DopECG.empty() && Base::PrintProbes) {
    int total = 0;
    std::vector<std::pair<std::size_t, int>> fitting;
    // Strips are measured first and drawn afterwards, because the picture's height is the sum of
    // those that fit.
    for (std::size_t l = 0; l < P.DopECG.size(); ++l) {
      P.TestLeadsCount = P.DopECG[l].LeadsCount;
      ModeCaption = P.DopECG[l].ecgtype;
      const int sh = GetTestHeight(P, l);
      // Stopping at the first strip too high, instead of trying smaller ones, keeps the placed
      // strips a leading run, which a single index can describe. With gh 5000, h 1000 and strips
      // of 1500, the limit is 4660: two fit, reaching 4000, and FromDopECG becomes 2.
      if (h + sh > gh - 340) break;
      fitting.emplace_back(l, total);
      h += sh;
      total += sh;
      PrintPreview::FromDopECG = static_cast<std::int32_t>(l + 1);
    }
    auto mf = std::make_shared<plat::draw::Metafile>();
    mf->width = hw;
    mf->height = total;
    mf->inch = GetXDPI();
    {
      plat::draw::Canvas cv(*mf);
      for (const auto& [l, top] : fitting) {
        // The measuring loop left the lead count of the last strip it looked at, so it is set
        // again for each strip drawn.
        P.TestLeadsCount = P.DopECG[l].LeadsCount;
        SetMaskAForTestECG(P);
        DrawTestECG(cv, P, l, top, 0, Filtered);
      }
    }
    RV.addSheet(c0, mf, 0);
  }
  // The logo is added before the template lines so that it stands above them in the cell.
  addLogo(RV, c2, maket);
  // Template lines of page 0.
  for (int i = 0; i < maket.Count(0); ++i) {
    const TMaketProperty& mp = maket.GetProperty(i, 0);
    bool add = true;
    const std::string text = ReplaceTitleTags(mp.Text, P, add);
    if (!add) continue;
    c2.addParagraph(plat::trimSpaces(text), TMaketDescr::CheckStyle(c2.styles, mp), TMaketDescr::CheckPara(mp));
  }
}

bool MakeEMFTitul(plat::draw::Metafile& emf, TPacientInfo& P, bool Filtered, bool, bool) {
  // The title is one page: at most as high as the page inside its margins,
  // in the PDF and in the RTF alike, and as high as what it holds.
  const int gw = pxH(280), gh = pxV(TFPrintPreview::PrintableHeightMm()), hw = gw / 2, limit = hw - 200;
  emf = plat::draw::Metafile{};
  emf.width = gw;
  // The frame starts at the full height available; finish cuts it down to what was drawn.
  emf.height = gh;
  emf.inch = GetXDPI();
  plat::draw::Canvas cv(emf);
  // bottom stays 0 until something visible is drawn, and that zero is how finish recognises an
  // empty title.
  int top = 10, bottom = 0;
  PrintPreview::FromDopECG = 0;
  if (!P.DopECG.empty() && Base::PrintProbes)
    for (std::size_t l = 0; l < P.DopECG.size(); ++l) {
      P.TestLeadsCount = P.DopECG[l].LeadsCount;
      ModeCaption = P.DopECG[l].ecgtype;
      const int sh = GetTestHeight(P, l);
      if (top + sh > gh) break;
      SetMaskAForTestECG(P);
      DrawTestECG(cv, P, l, top, 0, Filtered);
      top += sh;
      bottom = top;
      PrintPreview::FromDopECG = static_cast<std::int32_t>(l + 1);
    }
  // The template lines have the right half to themselves, so they start again near the top, beside
  // the strips.
  top = 40;
  // The picture ends a little below the last thing drawn in it.
  auto finish = [&] {
    emf.height = bottom > 0 ? std::min(gh, bottom + pxH(5)) : 0;
    return bottom > 0;
  };
  // This setting drops the template lines but keeps the strips already drawn.
  if (Base::ECGOptions.NotPrintTitulByBookProtocol2) return finish();
  TMaketDescr maket(MaketFile());
  for (int i = 0; i < maket.Count(0); ++i) {
    const TMaketProperty& mp = maket.GetProperty(i, 0);
    cv.font = fontOf(mp);
    bool add = true;
    const std::string text = ReplaceTitleTags(mp.Text, P, add);
    if (!add) continue;
    for (const std::string& piece : pieces(text, cv.font, limit)) {
      const int w = cv.textWidth(piece);
      // With hw 3000 and a piece 1000 wide, x is 3200 on the left, 4200 centred and 4800 on the
      // right.
      int x = hw + 200;
      if (mp.Alignment == rvaCenter) x = hw + (hw - w) / 2 + 200;
      if (mp.Alignment == rvaRight) x = 2 * hw - w - 200;
      cv.textOut(x, top, piece);
      top += cv.textHeight(piece.empty() ? "0" : piece) + 35;
      // Blank pieces move top but not bottom, so trailing empty lines do not lengthen the picture.
      // The maximum keeps the end of the strips when they reach lower.
      if (!plat::trimSpaces(piece).empty()) bottom = std::max(bottom, top);
    }
  }
  return finish();
}

void AddTitul2RV(TProtocolDocument& RV, TPacientInfo& P, bool PrintFiltered, bool _FlagDoctorDecision,
                 bool _NotPrintDecision) {
  // Set before either form is built, and left at landscape on return even when no title is added.
  SetPrinterOrientation(plat::draw::Orientation::Landscape);
  if (BookProtocol != 2) {
    plat::rt::Document table;
    plat::rt::Table& tbl = table.addTable(1, 3, 0);
    // Preferred widths 400 and 180 of 1080 on the 280-mm title; the third
    // cell (logo and template lines) has the rest, whatever width a reader
    // of the RTF takes for a cell without one.
    tbl.columnWidthsPt = {280 / 25.4 * 72 * 400 / 1080, 280 / 25.4 * 72 * 180 / 1080, 280 / 25.4 * 72 * 500 / 1080};
    tbl.borderPt = 0;
    UpdateTitleTable(RV, tbl, P, PrintFiltered, _FlagDoctorDecision, _NotPrintDecision);
    // The break is asked for only after the table is filled and just before it is appended, so it
    // falls directly ahead of the title.
    RV.pageBreakBeforeNext();
    RV.doc.items.push_back(table.items.front());
    return;
  }
  if (Base::ECGOptions.NotPrintTitulByBookProtocol2 && P.DopECG.empty()) return;
  // A title with nothing to show (no template lines, no test strips) adds
  // no page.
  auto mf = std::make_shared<plat::draw::Metafile>();
  // The page break waits for this answer, so an empty title leaves no blank page.
  if (!MakeEMFTitul(*mf, P, PrintFiltered, _FlagDoctorDecision, _NotPrintDecision)) return;
  RV.pageBreakBeforeNext();
  RV.addSheet(mf, 0);
}

} // namespace q12
