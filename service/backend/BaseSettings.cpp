#include "service/backend/BaseSettings.h"

#include "platform/IniFile.h"
#include "platform/Path.h"

namespace q12 {

const plat::Arr<TColorKey, 1, 12> ColorKeys{{
    {"BackgroundColor", 6697728},
    {"KatalogListColor", 16776960},
    {"LastRegistredColor", 65535},
    {"LimitedMatching", 8421504},
    {"ECGGridColor", 12632256},
    {"ECGGraphicColor", 8454143},
    {"ECGTextColor", 16777215},
    {"ECGMeterLineColor", 65280},
    {"DecisionBasicColor", 16776960},
    {"DecisionDetail1Color", 65535},
    {"DecisionDetail2Color", 16777215},
    {"CSS_RRLabelColorOnECG", 255},
}};

std::filesystem::path InstallationRoot() {
  std::filesystem::path root = plat::excludeTrailingSep(plat::programFolder());
  for (int i = 0; i < 4; ++i) root = root.parent_path();
  return root;
}

std::filesystem::path ServerIniFile() { return plat::resolveCase((InstallationRoot() / "CFG/QXWServer.ini").string()); }

std::filesystem::path ECGIniFile() { return plat::resolveCase(plat::programFolder() + "ecg.ini"); }

TServerSettings ReadServerSettings(const std::filesystem::path& file) {
  const plat::IniFile ini(file);
  const TServerSettings d;
  TServerSettings s;
  s.QXWDatabase = ini.readString("Default", "QXWDatabase", d.QXWDatabase);
  s.MISDBPath = ini.readString("Default", "MISDBPath", d.MISDBPath);
  s.VUVUZServer = ini.readInteger("Instance", "VUVUZServer", d.VUVUZServer);
  s.ParusFolder = ini.readString("Instance", "ParusFolder", d.ParusFolder);
  s.CheckZone = ini.readBool("Instance", "CheckZone", d.CheckZone);
  s.UseDomainsSearch = ini.readBool("Instance", "UseDomainsSearch", d.UseDomainsSearch);
  s.saveLog = ini.readBool("Instance", "saveLog", d.saveLog);
  return s;
}

TECGOptions ReadECGOptions(const std::filesystem::path& file) {
  const plat::IniFile ini(file);
  const TECGOptions d;
  TECGOptions o;
  for (long i = 1; i <= 12; ++i) o.VyruColors[i] = ini.readInteger("Options", ColorKeys[i].key, ColorKeys[i].def);
  o.PrDinamika = ini.readBool("Options", "PrintDinamika", d.PrDinamika);
  o.TermoPrinter = ini.readInteger("Options", "TermoPrinter", d.TermoPrinter);
  o.CompZaklCaption = ini.readString("Options", "CompZaklCaption", d.CompZaklCaption);
  o.DoctorZaklCaption = ini.readString("Options", "DoctorZaklCaption", d.DoctorZaklCaption);
  o.Podpis = ini.readBool("Options", "Podpis", d.Podpis);
  o.ShowCompZakl = ini.readBool("Options", "ShowCompZakl", d.ShowCompZakl);
  o.InstitAtTop = ini.readBool("Options", "InstitAtTop", d.InstitAtTop);
  o.printSex = ini.readBool("Options", "printSex", d.printSex);
  o.ShowRR = ini.readBool("Options", "ShowRR", d.ShowRR);
  o.UseQTcFramingham = ini.readBool("Options", "UseQTcFramingham", d.UseQTcFramingham);
  o.printQTcBazettAnnotation = ini.readBool("Options", "printQTcBazettAnnotation", d.printQTcBazettAnnotation);
  o.DecisionPos = ini.readInteger("Options", "DecisionPos", d.DecisionPos);
  o.ZaklPrint = ini.readInteger("Options", "ZaklPrint", d.ZaklPrint);
  o.LogoFile = ini.readString("Options", "LogoFile", d.LogoFile);
  o.NotPrintTitulByBookProtocol2 =
      ini.readBool("Options", "NotPrintTitulByBookProtocol2", d.NotPrintTitulByBookProtocol2);
  o.PrintGridType = ini.readInteger("printoptions", "PrintGridType", d.PrintGridType);
  o.PrintGridDensity = ini.readInteger("printoptions", "PrintGridDensity", d.PrintGridDensity);
  return o;
}

} // namespace q12
