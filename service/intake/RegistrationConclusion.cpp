// The conclusion layout that ends the registration of an ECG at rest.
//
// The conclusion document is written here as plain HTML lines, one
// paragraph per conclusion line (LayOutConclusionPage); the protocol's rich-text
// layout of the conclusion views replaces it once it is there, with the
// same lines and the same place in Result.txt.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/backend/BaseSettings.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/Registration.h"
#include "service/intake/tele_qxw_work.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace fs = std::filesystem;

namespace RegistrationText {
std::string sdiagn;
std::string sdiagnNotHTML;
} // namespace RegistrationText

namespace {

constexpr std::string_view kComputerHeading = "КОМПЬЮТЕРНОЕ  ЗАКЛЮЧЕНИЕ";

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Every occurrence of from (Latin letters in any case) replaced by to.
std::string replaceAllNoCase(const std::string& s, std::string_view from, std::string_view to) {
  const std::string l = lower(s), f = lower(std::string(from));
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = l.find(f, at)) != std::string::npos; at = hit + f.size())
    out += s.substr(at, hit - at) + std::string(to);
  return out + s.substr(at);
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

bool pacemaker(const TPacientInfo& p) { return p.DiagnosCode1() == 21 || p.DiagnosCode2() == 21; }

} // namespace

std::vector<std::string> LayOutConclusionPage(const TDecisionLines& lines) {
  std::vector<std::string> html{"<html><body>"};
  for (const TDecisionLine& l : lines) {
    const std::string text = escapeHtml(l.Text);
    const std::string font = "<font style=\"letter-spacing: 0px;\" size=2 color=\"#000000\" face=\"times new roman\">";
    if (l.Style == 3) html.push_back("<div align=\"center\">" + font + "<b>" + text + "</b></font></div>");
    else if (l.Style == 1) html.push_back("<div>" + font + "<b>" + text + "</b></font></div>");
    else html.push_back("<div>" + font + text + "</font></div>");
  }
  html.emplace_back("</body></html>");
  return html;
}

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
    if (lower(line).find(white) == std::string::npos) {
      line = replaceAllNoCase(line, "ffffff", "0000a0");
      line = replaceAllNoCase(line, "ffff00", "000000");
      line = replaceAllNoCase(line, "00ffff", "0000a0");
      line = replaceAllNoCase(line, "size=2", "size=4");
      const std::size_t bg = line.find("bgcolor=\"#");
      if (bg != std::string::npos && bg + 10 + 6 <= line.size()) line.replace(bg + 10, 6, "ffffff");
      const std::size_t font = line.find("font");
      if (font != std::string::npos && (font == 0 || line[font - 1] != '/')) {
        const std::size_t style = line.find("style");
        if (style != font + 5 && font + 5 <= line.size()) line.insert(font + 5, "style=\"letter-spacing: 0px;\" ");
      }
      line = replaceAllNoCase(line, "Courier New", "times new roman");
    }
    out.push_back(line);
  }
  return out;
}

void CopyParusAnswer(const std::string& folder, const TPatientInfo& tp, std::int32_t MesID) {
  const std::string& name = tp.ParusXMLFileName;
  // Without an object id there is no patient folder to copy into.
  if (tp.Parus != 1 || name.empty() || !IsPlainFileName(name) || DynamPath.empty()) return;
  const std::string target = plat::includeTrailingSep(DynamPath) + Base::InpDateTimeStr + "/" + name;
  const std::string source = folder + name;
  const auto state = [&] { return "Файл " + target + (fs::exists(target) ? " существует!" : " не существует!"); };
  std::vector<std::string> log{state(), "Начинаю копирование из " + source + " в " + target};
  if (fs::is_regular_file(source)) plat::copyFileInside(DataTreeOf(DynamPath), source, target);
  log.push_back(state());
  // Without a study the log stays in the measurement folder.
  const std::string logFolder = MesID > 0 ? ParusCopyFolder(MesID) : plat::excludeTrailingSep(folder);
  fs::create_directories(logFolder);
  WriteAnsiLines(logFolder + "/regParusXMLFileName.log", log);
}

void LayOutRegistration(TFBase& base, const std::string& folder, const TPatientInfo& tp,
                        std::vector<std::string>& messages) {
  plat::db::Database& db = base.MainDatabase();
  TVelunarECG_DB& vyru = *base.Vyru_DB;
  TPacientInfo& record = *vyru.Pacient();
  messages.emplace_back("ЭКГ получена. Подождите!");
  {
    const plat::IniFile ini(ECGIniFile());
    Base::PreAddr = ini.readBool("Options", "Preaddress", true) ? 1 : 0;
  }
  Base::StudyID = base.FPacientNum;
  record.SetPacientNum(static_cast<std::uint32_t>(Base::StudyID));
  const std::int32_t loaded = GuardStep(
      "regqxw LoadInfo", [&] { return base.LoadInfo(record, true, Base::StudyID, db, Base::Q12ff.get(), true); });
  if (loaded != 0) return;

  messages.clear();
  std::vector<std::string> html, plain;
  base.GetECGInfo(html, plain);
  RegistrationText::sdiagnNotHTML = joinLines(plain);
  messages.insert(messages.end(), html.begin(), html.end());

  if (record.DoctorDecision().empty()) {
    GuardStep("AddDecisionMain", [&] {
      Base::CompZakl = 1;
      messages.push_back(
          "<font style=\"letter-spacing: 0px;\" size=4 color=\"#00ffff\" face=\"times new roman\"><div>"
          "<font style=\"letter-spacing: 0px;\" color=\"#800000\"> " +
          std::string(kComputerHeading) + "</div></font>");
      std::vector<std::string> copy;
      for (const std::string& l : messages)
        if (l.find(kComputerHeading) == std::string::npos) copy.push_back(l);
      TDecisionLines view = vyru.DMain;
      for (const TDecisionLine& l : vyru.DMain) copy.push_back("<div>" + escapeHtml(l.Text) + "</div>");

      const std::int32_t patient = GuardStep("AddDecisionMain GetPacID " + std::to_string(Base::StudyID),
                                             [&] { return base.GetPacID(Base::StudyID); });
      GuardStep("AddDecisionMain GetListID " + std::to_string(Base::StudyID), [&] { base.GetListID(patient); });
      const std::int32_t position = GuardStep("AddDecisionMain GetIndex " + std::to_string(Base::StudyID),
                                              [&] { return base.GetIndex(Base::StudyID); });
      if (position <= 0) {
        vyru.DTakt.clear();
      } else {
        GuardStep("AddDecisionMain nekg>0 ", [&] {
          const std::int32_t previous = Base::StudyList[static_cast<std::size_t>(position - 1)];
          vyru.Pacient4Di()->SetPacientNum(static_cast<std::uint32_t>(previous));
          GuardStep("AddDecisionMain nekg>0 LoadInfo ", [&] {
            base.LoadInfo(*vyru.Pacient4Di(), Base::KatCreated, previous, db, Base::Q12ff.get(), false);
          });
          if (!pacemaker(record)) {
            copy.push_back(
                "<div align=\"center\"><font style=\"letter-spacing: 0px;\" size=4 color=\"#000000\" "
                "face=\"times new roman\">Рекомендация</font></div>");
            view.insert(view.end(), vyru.DTakt.begin(), vyru.DTakt.end());
          }
        });
      }
      GuardStep("AddDecisionMain sdiagn ", [&] {
        RegistrationText::sdiagn = joinLines(copy);
        RegistrationText::sdiagnNotHTML += "\r\n";
        for (const TDecisionLine& l : vyru.DMain) RegistrationText::sdiagnNotHTML += l.Text + "\r\n";
        const std::vector<std::string> page = LayOutConclusionPage(view);
        WriteAnsiLines(plat::includeTrailingSep(Path) + "str.html", page);
        const std::vector<std::string> back =
            SplitTextLines(plat::fromCp1251(plat::readFileBytes(plat::includeTrailingSep(Path) + "str.html")));
        messages.insert(messages.end(), back.begin(), back.end());
      });
    });
  } else {
    Base::CompZakl = 0;
    messages.clear();
    const std::vector<std::uint8_t>& decision = record.DoctorDecision();
    const std::string head(decision.begin(),
                           decision.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(28, decision.size())));
    const std::string text = plat::fromCp1251(std::string(decision.begin(), decision.end()));
    if (head.find("htm") == std::string::npos) {
      // An expert document in the rich-text form: its text, line by line.
      RegistrationText::sdiagnNotHTML += text;
    }
    const std::vector<std::string> lines = SplitTextLines(text);
    messages.insert(messages.end(), lines.begin(), lines.end());
    RegistrationText::sdiagn = joinLines(NormaliseConclusionHtml(messages));
  }
  WriteAnsiLines(folder + "Result.txt", messages);
  GuardStep("CheckForDinAuto", [&] { base.CheckForDinAuto(); });
  iwr = pacemaker(record) ? 1 : 0;
  GuardStep("regqxw Processing 3378", [&] {
    const std::int32_t study = static_cast<std::int32_t>(record.PacientNum());
    AnalyseAndStore(base, study);
  });
  CopyParusAnswer(folder, tp, base.MesID);
}

} // namespace q12
