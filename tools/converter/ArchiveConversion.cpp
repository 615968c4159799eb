// A legacy data folder into per-patient archive files: every registration
// becomes one study of the file dta_q12/<name>_<birth year>.q12 of the
// current folder, an existing file being read whole and extended; each file
// is written once, with all its registrations. A file that cannot be read
// whole is never rewritten, and a registration whose birth year makes no
// date goes to no file: their registrations are reported and left out.
#include <map>
#include <utility>
#include <vector>

#include "platform/Cp1251.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "tools/converter/ArchiveFile.h"
#include "tools/converter/LegacyFolder.h"
#include "tools/converter/Operations.h"

namespace fs = std::filesystem;

namespace q12::conv {

namespace {

// The year rule of this conversion: below 100, 2000 + y when y is smaller
// than the current year modulo 100, else 1900 + y.
int ArchiveYear(int y, int currentYear2) {
  if (y >= 100) return y;
  return y < currentYear2 ? 2000 + y : 1900 + y;
}

double DateOrToday(int y, int m, int d) {
  return ValidDate(y, m, d).value_or(static_cast<double>(static_cast<long long>(plat::now())));
}

// Registration k of the folder as a new study of the archive: its fields,
// its main ECG, its long strip and its test ECG.
void AddRegistration(Session& s, TQ12FileObj& archive, const LegacyRegistration& r, std::int64_t k, int year2) {
  TQ12StudyFileObj& st = *archive.GetStudy(archive.NewStudy());
  st.SetReadOnly(false);
  const double date = DateOrToday(ArchiveYear(r.kat.RegYear, year2), r.kat.RegMonth, r.kat.RegDay);
  st.SetInputDateTime(date);
  st.SetKons(r.dan.Kons & 0xFF);
  st.SetAds(r.dan.Ads);
  st.SetAdd(r.dan.Add);
  st.SetKd(1, r.dan.Kd1);
  st.SetKd(2, r.dan.Kd2);
  st.SetMedik(1, r.dan.Medik);
  st.SetAreaName(OemText(r.dan.AreaName));
  st.SetDoctorName(OemText(r.dan.DoctorName));
  st.SetComment(OemText(r.dan.Comment));
  st.SetDni(r.dan.Dni);
  st.SetCito(r.dgncodes.cito);
  for (int i = 1; i <= 10; ++i) st.SetZakl(i, r.dgncodes.zakl[i]);

  MainEcgVariant v{};
  if (MainVariant(r.otv.ecg_type, v)) {
    TQ12ECGFileObj& e = *st.GetECG(st.NewECG(12, v.seconds, v.rate));
    e.SetInputDateTime(date);
    e.SetECGType(MAIN_ECG);
    e.SetStrok(static_cast<std::uint8_t>(r.otv.Strok1 & 0xFF));
    e.SetElectrodesControl(r.dan.RegTime == 0);
    for (int c = 1; c <= 12; ++c) e.SetLeads(c, r.otv.Ot1[c] & 0xFF);
    TUnPackedECG leads;
    UnpackMainECG(r.ekg2, leads);
    for (auto& lead : leads) lead.resize(static_cast<std::size_t>(e.LenghtECG()));
    e.AssignECG(leads);
  } else {
    s.ui.message("Регистрация " + std::to_string(k + 1) + ": неизвестный вид основной ЭКГ " +
                 std::to_string(r.otv.ecg_type.get()) + ", основная ЭКГ не записана");
  }
  if (r.dan.LongLead >= 1) {
    std::vector<std::int16_t> strip;
    UnpackLongECG(r.ekgd, strip);
    TQ12ECGFileObj& e = *st.GetECG(r.dan.LongRate == 0 ? st.NewECG(1, 30, 250) : st.NewECG(1, 60, 125));
    e.SetInputDateTime(date);
    e.SetECGType(ADD_ECG_LONG_30);
    e.AssignECG(TUnPackedECG{strip});
    e.SetLeads(1, r.dan.LongLead & 0xFF);
  }
  if (r.dan.TestKind >= 1) {
    TUnPackedECG test;
    UnpackTestECG(r.ekgp, test);
    TQ12ECGFileObj& e = *st.GetECG(st.NewECG(3, 5, 250));
    e.SetInputDateTime(date);
    TECG_Type type = UNKNOWN_ECG;
    int codes[3] = {1, 2, 3};
    TestVariant(r.dan.TestKind, r.dan.TestNehb >= 1, type, codes);
    e.SetECGType(type);
    e.SetNeb(0);
    e.AssignECG(test);
    for (int c = 1; c <= 3; ++c) e.SetLeads(c, codes[c - 1]);
  }
}

} // namespace

int ConvertFolderToArchives(Session& s, const fs::path& folder) {
  std::error_code missing;
  if (!fs::is_directory(plat::resolveCase(folder.string()), missing))
    return Stop(s, "Папка " + folder.string() + " не найдена!");
  LegacyFolderReader reader(folder);
  const int year2 = plat::decodeDateTime(plat::now()).year % 100;
  const fs::path target = s.currentFolder / "dta_q12";
  fs::create_directories(target);
  auto r = std::make_unique<LegacyRegistration>();
  s.ui.caption("Перевод в архивные файлы");

  // The registrations of each archive file, in the order of the folder; each
  // file is then read once and written once with all of them.
  std::vector<std::pair<fs::path, std::vector<std::int64_t>>> files;
  std::map<fs::path, std::size_t> fileAt;
  std::int64_t noBirthDate = 0;
  for (std::int64_t k = 0; k < reader.count(); ++k) {
    reader.read(k, *r);
    const std::string name = OemText(r->dan.Fio);
    const int birthYear = ArchiveYear(static_cast<std::uint16_t>(r->dan.BirthYear.get()), year2);
    if (const auto fault = BirthYearFault(r->dan.BirthYear, birthYear)) {
      ++noBirthDate;
      s.ui.error(LeftOut(k, name, *fault));
      continue;
    }
    const fs::path file = target / (MakeArchiveName(name, birthYear) + ".q12");
    const auto [at, added] = fileAt.try_emplace(file, files.size());
    if (added) files.emplace_back(file, std::vector<std::int64_t>{});
    files[at->second].second.push_back(k);
  }

  TQ12FileObj archive;
  std::int64_t damaged = 0, done = 0;
  s.ui.progressMax(reader.count());
  for (const auto& [file, registrations] : files) {
    archive.SetFileName(file.string());
    std::error_code ec;
    const bool exists = fs::exists(file, ec);
    if (exists && (archive.LoadFromFile(false) == 0 || !archive.Complete())) {
      damaged += static_cast<std::int64_t>(registrations.size());
      done += static_cast<std::int64_t>(registrations.size());
      s.ui.progress(done);
      s.ui.error("Файл <" + file.string() + "> поврежден или не является файлом ЭКГ!");
      continue;
    }
    for (const std::int64_t k : registrations) {
      reader.read(k, *r);
      s.ui.progress(++done);
      if (!exists && k == registrations.front()) {
        const std::string name = OemText(r->dan.Fio);
        const int birthYear = ArchiveYear(static_cast<std::uint16_t>(r->dan.BirthYear.get()), year2);
        archive.Clear();
        archive.Pacient.SetFio(name);
        archive.Pacient.SetBirthDate(plat::encodeDate(birthYear, 1, 1));
        archive.Pacient.SetOnlyBirthYear(1);
        archive.Pacient.SetGender(plat::upperRu(OemText(r->dan.GenderLetter)) == "Ж" ? 0 : 1);
        archive.Pacient.SetAddress(plat::upperRu(plat::trimDelphi(OemText(r->dan.Address))));
        const std::string mip = plat::upperRu(plat::trimDelphi(OemText(r->dan.MipNum)));
        if (!mip.empty()) archive.Pacient.SetMipNum(mip);
      }
      AddRegistration(s, archive, *r, k, year2);
    }
    archive.SaveToFile();
  }
  const std::int64_t incomplete = reader.incompleteBytes() > 0 ? 1 : 0;
  if (incomplete > 0) s.ui.error(LeftOut(reader.count(), "", IncompleteRecordFault(reader.incompleteBytes())));
  if (damaged > 0) Stop(s, "Не добавлено регистраций (файл архива поврежден): " + std::to_string(damaged));
  if (noBirthDate > 0)
    Stop(s, "Не добавлено регистраций (год рождения не является датой): " + std::to_string(noBirthDate));
  if (incomplete > 0) Stop(s, "Не добавлено регистраций (запись dan.dta неполная): 1");
  if (damaged + noBirthDate + incomplete > 0) return 1;
  s.ui.message("Добавление завершено");
  return 0;
}

} // namespace q12::conv
