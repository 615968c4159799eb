/*
 * Composes the protocol of the current study into RV4Print, driven by ecg.ini and by process-wide
 * state that the layout functions read. Prepare stores its arguments, loads the options and calls
 * the composers one after another on the same document. BookProtocol chooses the path: 0 gives
 * sheets, strips, registrations and text, while a value above 0 gives landscape sheets, a title
 * block and pages of registrations. Because the arguments are kept, a change of conclusion just
 * sets a flag and runs Prepare again. The last two functions derive page codes and usable height
 * from the printer's orientation.
 */
#include "service/protocol/PrintPreview.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/unitMyException.h"
#include "platform/IniFile.h"
#include "platform/draw/RichTextLayout.h"
#include "service/backend/BaseSettings.h"
#include "service/backend/FormAccess.h"
#include "service/protocol/CompileDecision.h"
#include "service/protocol/PrintState.h"
#include "service/protocol/TestStrips.h"
#include "service/protocol/Titul.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace PrintPreview {
std::uint8_t _Mode = 0;
std::int32_t _Speed = 1;
std::int32_t _Scale = 0;
std::set<int> _LeadMask;
bool _DecisionNewPage = false, _NotPrintDecision = false;
TShowCSS_RR _ShowCSS_RR = sNone;
bool PrintFiltered = true;
double SpeedMmPerSec(int code) { return code == 0 ? 12.5 : 25; }
} // namespace PrintPreview

namespace PP = PrintPreview;
namespace CD = CompileDecision;

// The options are process-wide, so creating a form also resets them for a form that already
// exists. The scale set here is what Prepare falls back on when ecg.ini cannot be read.
TFPrintPreview::TFPrintPreview() {
  PP::_Scale = 0;
  PP::_NotPrintDecision = false;
}

void TFPrintPreview::Prepare(std::uint8_t Mode, std::int32_t Speed, const std::set<int>& LeadMask,
                             bool FlagDoctorDecision) {
  // Settings that cannot be read leave the print options as they are (the
  // speed and scale of the call); the failure goes to the error log.
  std::optional<plat::IniFile> ini;
  try {
    ini.emplace(ECGIniFile());
  } catch (const std::exception& e) {
    LogError("TFPrintPreview.Prepare", std::string("ecg.ini not read, print options left as they are: ") + e.what());
  } catch (...) {
    LogError("TFPrintPreview.Prepare", "ecg.ini not read, print options left as they are");
  }
  PP::PrintFiltered = true;
  PP::_Mode = Mode;
  PP::_Speed = Speed;
  PP::_LeadMask = LeadMask;
  PP::_FlagDoctorDecision = FlagDoctorDecision;
  RV4Print.clear();
  // These starting values matter when ecg.ini is unreadable. Otherwise PrintSpeed replaces the
  // speed of the call, while _Speed keeps the argument for _Reprepare.
  int pageOrient = 0, speed = PP::_Speed, scale = PP::_Scale, decisionPos = 0;
  if (ini) {
    pageOrient = ini->readInteger("Options", "PageOrient", 0);
    speed = ini->readInteger("Options", "PrintSpeed", 1);
    scale = ini->readInteger("Options", "PrintScale", 0);
    decisionPos = ini->readInteger("Options", "DecisionPos", 0);
    // At -1 neither the blocks for 0 nor those for values above 0 run, which leaves the caption
    // line and the ECG sheets.
    BookProtocol = std::clamp(ini->readInteger("options", "BookProtocol", 0), -1, 2);
    Base::PrintProbes = ini->readBool("options", "PrintProbes", true);
    Base::FromEndECG = ini->readBool("options", "FromEndECG", false);
    Base::ECGOptions.PrDinamika = ini->readBool("options", "PrintDinamika", false);
    PrintOnlyBirthYear = ini->readBool("options", "PrintOnlyBirthYear", false);
  }
  const int sc = std::clamp(speed, -1, 1);
  const double sp = PP::SpeedMmPerSec(sc);
  PP::_Scale = scale;
  // Clamping before the narrowing prevents wrap-around: 256 becomes 255, not 0.
  const auto scaleCode = static_cast<std::uint8_t>(std::clamp(scale, 0, 255));
  if (ini) {
    PP::_DecisionNewPage = decisionPos == 1;
    PP::_NotPrintDecision = decisionPos == 2;
  }
  CD::LeadMasks masks;
  RV4Print.clear();
  if (BookProtocol > 0) SetPrinterOrientation(plat::draw::Orientation::Landscape);
  else CD::Addcaption2RV(RV4Print);

  TPacientInfo& P = *Base::Analysis().Pacient();
  const bool termo = Base::ECGOptions.TermoPrinter == 0;
  PP::_ShowCSS_RR = sNone;
  const int type = P.FOO.ecg_type;
  if (type == 1 || type == 4 || type == 7)
    Base::BookCheckHeight = CD::CheckHeight(P, masks, scaleCode, PP::_FlagDoctorDecision, sc);
  if (termo) masks = {{1, 2, 3}, {4, 5, 6}};
  // LoadRegistration overwrites Ot1 with a registration's lead numbers, so a repeated composition
  // has to restore the study's own twelve first.
  for (long i = 1; i <= 12; ++i) P.FOO.Ot1[i] = P.FECG.numotv[i];
  CD::AddECG2RV(RV4Print, P, masks, sp, scaleCode, PP::_ShowCSS_RR, true, Base::FromEndECG, false, PP::PrintFiltered);
  if (termo) {
    CD::AddECG2RV(RV4Print, P, {{2}, {}}, 25, scaleCode, PP::_ShowCSS_RR, false, true, false, PP::PrintFiltered);
    // The break is stored as the current item count and so belongs to the empty paragraph added
    // next; the call must come before it.
    RV4Print.pageBreakBeforeNext();
    RV4Print.doc.addParagraph("", 5, 4);
    CD::AddECG2RV(RV4Print, P, {{7, 8, 9}, {10, 11, 12}}, sp, scaleCode, PP::_ShowCSS_RR, true, Base::FromEndECG, false,
                  PP::PrintFiltered);
    RV4Print.pageBreakBeforeNext();
    RV4Print.doc.addParagraph("", 5, 4);
  } else if (P.FOO.Strok1 > 4 && BookProtocol == 0 && type != 7) {
    CD::AddECG2RV(RV4Print, P, {{2}, masks.right}, 25, scaleCode, PP::_ShowCSS_RR, false, P.Kefra(), false,
                  PP::PrintFiltered);
  }
  // This test of Ot1 must stay ahead of the registration loop, which replaces the lead numbers.
  if (BookProtocol == 0 && P.FOO.Strok1 != 12 && P.FOO.Ot1[7] > 0)
    CD::AddECG2RV(RV4Print, P, {{5}, masks.right}, 25, scaleCode, PP::_ShowCSS_RR, false, P.Kefra(), false,
                  PP::PrintFiltered);
  if (BookProtocol == 0 && !P.DopECG.empty() && Base::PrintProbes) {
    for (const TDopECG& r : P.DopECG) {
      LoadRegistration(P, r);
      if (PP::PrintFiltered) {
        P.SaveTestECGToT(T);
        P.LoadTestECGFromT(T);
      }
      P.TestLeadsCount = r.LeadsCount;
      CD::AddTestECG2RV(RV4Print, P, true, pageOrient == 1, 1, scaleCode);
    }
  }
  if (BookProtocol == 0)
    CD::AddText2RV(RV4Print, P, true, PP::_DecisionNewPage, false, PP::_NotPrintDecision, PP::_FlagDoctorDecision);
  if (BookProtocol > 0) {
    AddTitul2RV(RV4Print, P, PP::PrintFiltered, PP::_FlagDoctorDecision, PP::_NotPrintDecision);
    // AddTestECGs fills one page and returns the index of the first registration left over: with
    // five registrations and room for three, the calls return 3 and then 5, which ends the loop. A
    // page takes at least one strip, so the index advances.
    if (!P.DopECG.empty() && Base::PrintProbes)
      while (PP::FromDopECG <= static_cast<int>(P.DopECG.size()) - 1)
        PP::FromDopECG = AddTestECGs(RV4Print, P, PP::FromDopECG, PP::PrintFiltered);
  }
  if (BookProtocol == 0 && Base::ECGOptions.Podpis) {
    const std::string line = Base::ECGOptions.DoctorPodpis + "______________________         ";
    if (termo) {
      RV4Print.doc.addParagraph("", 1, 0);
      RV4Print.doc.addParagraph(line, 1, 0);
    } else {
      for (int i = 0; i < CD::EmptyLineCount; ++i) RV4Print.doc.addParagraph("", 1, 0);
      RV4Print.doc.addParagraph(line, 0, 4);
    }
  }
}

// LeadMask then refers to PP::_LeadMask itself, so the assignment in Prepare is a self-assignment,
// which std::set permits.
void TFPrintPreview::_Reprepare() { Prepare(PP::_Mode, PP::_Speed, PP::_LeadMask, PP::_FlagDoctorDecision); }

void TFPrintPreview::GrSelectDecisionChanging(int newIndex) {
  GrSelectDecision = newIndex;
  PP::_FlagDoctorDecision = newIndex == 1;
  _Reprepare();
}

namespace {
// The RTF page set-up of each orientation, in twips.
struct RtfPage {
  int width, height, left, right, top, bottom;
};
// A twip is 1/1440 inch, so 16840 by 11907 is 297 by 210 mm, A4.
constexpr RtfPage kRtfLandscape{16840, 11907, 363, 363, 323, 386}, kRtfPortrait{11907, 16840, 323, 386, 357, 295};
} // namespace

std::string TFPrintPreview::RV4PrintSaveRTFExtra() {
  const RtfPage& p = PrinterPortrait() ? kRtfPortrait : kRtfLandscape;
  return "\\paperw" + std::to_string(p.width) + "\\paperh" + std::to_string(p.height) + "\\margl" +
         std::to_string(p.left) + "\\margr" + std::to_string(p.right) + "\\margt" + std::to_string(p.top) + "\\margb" +
         std::to_string(p.bottom) + (PrinterPortrait() ? "" : "\\lndscpsxn");
}

double TFPrintPreview::PrintableHeightMm() {
  const RtfPage& p = PrinterPortrait() ? kRtfPortrait : kRtfLandscape;
  const plat::draw::PageSetup pdf = plat::draw::PageSetup::of(plat::draw::printer());
  // For the RTF in portrait, 16840 - 357 - 295 = 16188 twips, about 285.5 mm; in landscape 11198
  // twips, about 197.5 mm.
  return std::min((p.height - p.top - p.bottom) * 25.4 / 1440, pdf.heightMm - pdf.marginTopMm - pdf.marginBottomMm);
}

} // namespace q12
