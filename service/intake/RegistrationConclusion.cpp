// The conclusion layout that ends the registration of an ECG at rest: the
// conclusion laid out into the back-end's conclusion view rvProtocol by
// the protocol composer (the computer conclusion with its tactics) or read
// into it (the expert's document), and written from that view as
// Result.txt, str.html, str.txt and, for an expert's document, ResultRV.txt.
#include <algorithm>
#include <filesystem>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "platform/RichText.h"
#include "platform/Text.h"
#include "service/backend/Base.h"
#include "service/backend/BaseSettings.h"
#include "service/backend/DecisionItems.h"
#include "service/intake/AnalysisLoad.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/Registration.h"
#include "service/intake/tele_qxw_work.h"
#include "service/protocol/CompileDecision.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kComputerHeading = "КОМПЬЮТЕРНОЕ  ЗАКЛЮЧЕНИЕ";

// Every occurrence of from (Latin letters in any case) replaced by to.
std::string replaceAllNoCase(const std::string& s, std::string_view from, std::string_view to) {
  const std::string l = plat::lowerAscii(s), f = plat::lowerAscii(std::string(from));
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = l.find(f, at)) != std::string::npos; at = hit + f.size())
    out += s.substr(at, hit - at) + std::string(to);
  return out + s.substr(at);
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

bool pacemaker(const TPacientInfo& p) { return p.DiagnosCode1() == 21 || p.DiagnosCode2() == 21; }

std::string workFile(const char* name) { return plat::includeTrailingSep(Path) + name; }

} // namespace

std::vector<std::string> SaveViewHtml(const plat::rt::Document& view) {
  const std::string page = workFile("str.html");
  plat::writeFileAtomic(page, plat::toCp1251(plat::rt::toHtml(view, {}, "windows-1251")));
  return SplitTextLines(plat::fromCp1251(plat::readFileBytes(page)));
}

namespace {

// The computer conclusion: the main conclusion and, for a patient's later
// study, the tactics laid out into rvProtocol, mirrored as HTML lines into
// sdiagn; Result.txt's lines get the page of the view.
void layOutComputerConclusion(TFBase& base, TRegistration& reg, std::vector<std::string>& messages) {
  plat::db::Database& db = base.MainDatabase();
  TVelunarECG_DB& vyru = base.Analysis();
  const TPacientInfo& record = *vyru.Pacient();
  const std::int32_t study = reg.StudyID;
  reg.ComputerConclusion = true;
  messages.push_back(
      "<font style=\"letter-spacing: 0px;\" size=4 color=\"#00ffff\" face=\"times new roman\"><div>"
      "<font style=\"letter-spacing: 0px;\" color=\"#800000\"> " +
      std::string(kComputerHeading) + "</div></font>");
  base.TabDecision().SetTabIndex(0);
  std::vector<std::string> copy;
  for (const std::string& l : messages)
    if (l.find(kComputerHeading) == std::string::npos) copy.push_back(l);
  GuardStep("AddDecisionMain AddDM", [&] {
    CompileDecision::ComposeInto(base.rvProtocol(),
                                 [&](TProtocolDocument& view) { CompileDecision::AddDecisionMain(view, &copy, true); });
  });

  const std::int32_t patient =
      GuardStep("AddDecisionMain GetPacID " + std::to_string(study), [&] { return base.GetPacID(study); });
  GuardStep("AddDecisionMain GetListID " + std::to_string(study), [&] { base.GetListID(patient); });
  const std::int32_t position =
      GuardStep("AddDecisionMain GetIndex " + std::to_string(study), [&] { return base.GetIndex(study); });
  if (position <= 0) {
    vyru.DTakt.clear();
  } else {
    GuardStep("AddDecisionMain nekg>0 ", [&] {
      const std::int32_t previous = Base::StudyList[static_cast<std::size_t>(position - 1)];
      GuardStep("AddDecisionMain nekg>0 Pacientnnum",
                [&] { vyru.Pacient4Di()->SetPacientNum(static_cast<std::uint32_t>(previous)); });
      // The previous study, as the comparison object the tactics are laid out against.
      GuardStep("AddDecisionMain nekg>0 LoadInfo ",
                [&] { LoadInfo(base, *vyru.Pacient4Di(), Base::KatCreated, previous, db, Base::Q12ff.get(), false); });
      GuardStep("AddDecisionMain nekg>0 addtodtakt", [&] { base.AddToDTakt(position); });
      GuardStep("AddDecisionMain nekg>0 if", [&] {
        if (pacemaker(record)) return;
        copy.push_back(
            "<div align=\"center\"><font style=\"letter-spacing: 0px;\" size=4 color=\"#000000\" "
            "face=\"times new roman\">Рекомендация</font></div>");
        CompileDecision::ComposeInto(base.rvProtocol(),
                                     [&](TProtocolDocument& view) { CompileDecision::AddTaktika(view, &copy); });
      });
    });
  }
  GuardStep("AddDecisionMain sdiagn ", [&] {
    base.sdiagn() = joinLines(copy);
    base.sdiagnNotHTML() += "\r\n";
    for (const TDecisionLine& l : vyru.DMain) base.sdiagnNotHTML() += l.Text + "\r\n";
    const std::vector<std::string> page = SaveViewHtml(base.rvProtocol());
    messages.insert(messages.end(), page.begin(), page.end());
  });
}

// The expert's document: read into rvProtocol (RTF, an item stream or an
// HTML page) and written from there as ResultRV.txt (RTF) into the folder
// and as str.html and str.txt; sdiagnNotHTML gets the text of each of its
// paragraphs.
// Result.txt's lines get an HTML page's own lines, or else the view's
// page; sdiagn their normalised lines.
void layOutExpertConclusion(TFBase& base, TRegistration& reg, const std::string& folder,
                            std::vector<std::string>& messages) {
  const TPacientInfo& record = *base.Analysis().Pacient();
  const std::vector<std::uint8_t>& decision = record.DoctorDecision();
  reg.ComputerConclusion = false;
  messages.clear();
  base.rvProtocol().clear();
  GuardStep("regqxw DoctorDecision " + std::to_string(record.PacientNum()),
            [&] { base.loadConclusionDocument(base.rvProtocol(), decision); });
  plat::writeFileAtomic(FolderFile(folder, "ResultRV.txt"), plat::rt::toRtf(base.rvProtocol()));
  const std::vector<std::string> page = SaveViewHtml(base.rvProtocol());
  plat::writeFileAtomic(workFile("str.txt"), plat::toCp1251(plat::rt::toText(base.rvProtocol())));
  // A line per paragraph: the runs of one (a bold or italic word) stay on
  // its line.
  for (const std::string& l : SplitTextLines(plat::rt::toText(base.rvProtocol()))) base.sdiagnNotHTML() += l + "\r\n";
  std::vector<std::string> lines;
  if (ConclusionDocument::isHtml(decision)) {
    // An HTML page is shown as it came.
    lines = SplitTextLines(ConclusionDocument::htmlText(decision));
  } else {
    lines = SplitTextLines(plat::fromCp1251(plat::readFileBytes(workFile("str.txt"))));
    if (lines.empty() || lines.front().find("htm") == std::string::npos) lines = page;
  }
  messages.insert(messages.end(), lines.begin(), lines.end());
  base.sdiagn() = joinLines(NormaliseConclusionHtml(messages));
}

} // namespace

std::vector<std::string> SplitTextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> NormaliseConclusionHtml(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  const std::string white = "bgcolor=\"#ffffff";
  for (std::string line : lines) {
    if (plat::lowerAscii(line).find(white) == std::string::npos) {
      line = replaceAllNoCase(line, "ffffff", "0000a0");
      line = replaceAllNoCase(line, "ffff00", "000000");
      line = replaceAllNoCase(line, "00ffff", "0000a0");
      line = replaceAllNoCase(line, "size=2", "size=4");
      const std::size_t bg = line.find("bgcolor=\"#");
      if (bg != std::string::npos && bg + 10 + 6 <= line.size()) line.replace(bg + 10, 6, "ffffff");
      // The first font tag of the line: an opening one gets the letter
      // spacing unless its attributes start with a style; a closing one
      // comes first and nothing is inserted. "font" that names no tag (a
      // style's font-family, the text) is passed over.
      std::size_t font = line.find("font");
      while (font != std::string::npos && !(font > 0 && (line[font - 1] == '<' || line[font - 1] == '/')))
        font = line.find("font", font + 4);
      if (font != std::string::npos && line[font - 1] == '<' && font + 5 <= line.size() &&
          line.compare(font + 5, 5, "style") != 0)
        line.insert(font + 5, "style=\"letter-spacing: 0px;\" ");
      line = replaceAllNoCase(line, "Courier New", "times new roman");
    }
    out.push_back(line);
  }
  return out;
}

void CopyParusAnswer(const std::string& folder, const std::string& timeId, const TPatientInfo& tp, std::int32_t MesID) {
  const std::string& name = tp.ParusXMLFileName;
  // Without a stored study there is no patient folder to copy into.
  if (tp.Parus != 1 || name.empty() || !IsPlainFileName(name) || DynamPath.empty()) return;
  const std::string target = FolderFile(plat::includeTrailingSep(DynamPath) + timeId, name);
  const std::string source = FolderFile(folder, name);
  const auto state = [&] { return "Файл " + target + (fs::exists(target) ? " существует!" : " не существует!"); };
  std::vector<std::string> log{state(), "Начинаю копирование из " + source + " в " + target};
  if (fs::is_regular_file(source)) plat::copyFileInside(DataTreeOf(DynamPath), source, target);
  log.push_back(state());
  // Without a study the log stays in the measurement folder.
  const std::string logFolder = MesID > 0 ? ParusCopyFolder(MesID) : plat::excludeTrailingSep(folder);
  fs::create_directories(logFolder);
  WriteAnsiLines(logFolder + "/regParusXMLFileName.log", log);
}

void LayOutRegistration(TFBase& base, TRegistration& reg, const std::string& folder, const TPatientInfo& tp,
                        std::vector<std::string>& messages) {
  plat::db::Database& db = base.MainDatabase();
  TPacientInfo& record = *base.Analysis().Pacient();
  messages.emplace_back("ЭКГ получена. Подождите!");
  {
    const plat::IniFile ini(ECGIniFile());
    Base::PreAddr = ini.readBool("Options", "Preaddress", true) ? 1 : 0;
  }
  // The study the ECG store loaded last (SaveECG).
  reg.StudyID = base.PacientNum();
  record.SetPacientNum(static_cast<std::uint32_t>(reg.StudyID));
  // Loaded again: the store's load came before the analysis, and the layout
  // shows the study as stored with it (its codes and comment, the expert's
  // decision the folder brought).
  const std::int32_t loaded = GuardStep(
      "regqxw LoadInfo", [&] { return LoadInfo(base, record, true, reg.StudyID, db, Base::Q12ff.get(), true); });
  if (loaded != 0) return;

  messages.clear();
  std::vector<std::string> html, plain;
  GetECGInfo(tpr, html, plain);
  base.sdiagnNotHTML() = joinLines(plain);
  messages.insert(messages.end(), html.begin(), html.end());

  // ResultRV.txt is the document of this layout only: one that an earlier
  // registration of the folder left goes.
  if (FolderHasFile(folder, "ResultRV.txt")) fs::remove(FolderFile(folder, "ResultRV.txt"));
  if (record.DoctorDecision().empty())
    GuardStep("AddDecisionMain", [&] { layOutComputerConclusion(base, reg, messages); });
  else layOutExpertConclusion(base, reg, folder, messages);
  WriteAnsiLines(FolderFile(folder, "Result.txt"), messages);
  GuardStep("CheckForDinAuto", [&] { CheckForDinAuto(base, reg); });
  iwr = pacemaker(record) ? 1 : 0;
  // The study analysed alone once more, its tables stored: the comparisons
  // ran the engine on requests that held an earlier study before it, and
  // the tables kept with the study, and the analysis the requests after
  // this one find, are of the study alone.
  GuardStep("regqxw Processing 3378", [&] {
    const std::int32_t study = static_cast<std::int32_t>(record.PacientNum());
    AnalyseAndStore(base, study);
  });
  CopyParusAnswer(folder, reg.TimeID, tp, reg.MesID);
}

} // namespace q12
