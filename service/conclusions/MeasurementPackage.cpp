// The measurement package of a study for an expert: the package request
// (GroupProcess) with its preparation (Init: folders, study lists,
// predecessor and base study, re-analysis, conclusion lines and parts),
// the files it writes (the package form of the patient's data.xml,
// result.xml, the UTF-8 data.xml of a measurement folder, res.xml of the
// predecessor and base study) and the zip of them.
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>

#include "core/BaseLog.h"
#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Guid.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/RichText.h"
#include "platform/Round.h"
#include "platform/Zip.h"
#include "service/backend/Base.h"
#include "service/backend/katalog.h"
#include "service/conclusions/MeasurementPackage.h"
#include "service/conclusions/ParusAnswer.h"
#include "service/intake/AnalysisLoad.h"
#include "service/intake/DataBin.h"
#include "service/intake/ECGWork.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/ProbeFiles.h"
#include "service/intake/Registration.h"
#include "service/protocol/CompileDecision.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace fs = std::filesystem;

// Codes other than 1 and 2, a 0 included, come out as the third text, so the Constitution element
// written by CreateTekDataXML is never empty.
std::string ConstitutionText(std::int64_t kons) {
  if (kons == 1) return "Гиперстеник";
  if (kons == 2) return "Астеник";
  return "Нормостеник";
}

namespace {

// The string opens two font elements and closes one, as does the computer header.
// addConclusionPage therefore passes the joined list through htmlFragment before it goes into
// result.xml; a header used elsewhere needs the same treatment.
constexpr const char* kDoctorHeader =
    "<font style=\"letter-spacing: 0px;\" size=2 color=\"#00ffff\" face=\"times new roman\"><div><font "
    "style=\"letter-spacing: 0px;\" color=\"#800000\"> ВРАЧЕБНОЕ  ЗАКЛЮЧЕНИЕ</div></font>";
constexpr const char* kComputerHeader =
    "<font style=\"letter-spacing: 0px;\" size=2 color=\"#00ffff\" face=\"times new roman\"><div><font "
    "style=\"letter-spacing: 0px;\" color=\"#800000\"> КОМПЬЮТЕРНОЕ  ЗАКЛЮЧЕНИЕ</div></font>";

// The link of a Diagnose line to the ECG of a measurement folder.
std::string ecgLink(std::int32_t patientId, const std::string& timeId) {
  // The target is relative and has the same form as the folder part of the entry names in
  // CreateZIP: patient 12 gives 12/Measurements/ and the TimeID. If one of the two layouts
  // changes, the other must follow.
  return "<A HREF=\"" + std::to_string(patientId) + "/Measurements/" + timeId +
         "\"><font style=\"letter-spacing: 0px;\" size=2 color=\"#800000\" face=\"times new "
         "roman\"><b>Просмотр ЭКГ</b></font></A>";
}

// Copies byte for byte, with no change of encoding.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A rich-text document as the bytes the conclusion parts carry (RTF).
Bytes rtfOf(const plat::rt::Document& doc) { return bytesOf(plat::rt::toRtf(doc)); }

// Every line gets its CR LF, the last one too: "a" and "b" give "a\r\nb\r\n", and an empty list
// gives an empty string.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Encodes the memory image of the record, so T must be a plain record without pointers or owning
// members. Its field order, padding and byte order become part of the file format: a change to TX6
// or TRR changes what data.xml carries.
template <class T>
std::string base64Of(const T& record) {
  return plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(&record), sizeof(T)), 76);
}

// The document that res.xml carries for a stored Decision value: the Data
// of the history's current item, or the value itself when it is no history
// or its item holds no Data; nullopt when a history cannot be parsed.
std::optional<Bytes> lastConclusionDocument(const Bytes& stored) {
  // A value that is no history is the document itself and goes back untouched.
  if (!DecisionHistory::isHistory(stored)) return stored;
  plat::xml::Doc history;
  try {
    history = DecisionHistory::readTolerant(stored);
  } catch (const std::runtime_error&) {
    // Nullopt, unlike an empty document, says that the history was unreadable. CreatePredResXML
    // treats both alike and writes no res.xml.
    return std::nullopt;
  }
  // The current item is found by name, not by position: edition 3 looks for ITEM3. Both names are
  // compared in upper case, so Item3 in the file matches too.
  const std::string item = "ITEM" + std::to_string(DecisionHistory::edition(history.get()));
  Bytes document;
  bool found = false;
  for (xmlNode* c = xmlDocGetRootElement(history.get())->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || plat::xml::upperName(c) != item) continue;
    for (xmlNode* f = c->children; f; f = f->next) {
      if (f->type != XML_ELEMENT_NODE || plat::xml::upperName(f) != "DATA") continue;
      // Decoding appends, so several Data elements of the item would be joined in document order.
      plat::base64DecodeAppend(plat::xml::textOf(f), document);
      found = true;
    }
  }
  // The flag tells an empty Data from a missing one: an empty Data gives an empty document, while
  // without any Data the whole stored value is returned.
  return found ? document : stored;
}

// The file is replaced as a whole, so a reader does not meet a half-written one. Empty bytes are
// allowed and give an empty file, as CreateTekDataXML uses for PacemakerFile.xml.
void writeWhole(const std::string& file, const Bytes& bytes) {
  plat::writeFileAtomic(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The 16-bit value at index i of a blob, 0 past its end.
std::int16_t blobCode(const Bytes& blob, std::size_t i) {
  // Index i needs 2 * (i + 1) bytes. The low byte comes first: bytes 21, 0, 23, 0 give 21 at index
  // 0 and 23 at index 1, while a blob of three bytes gives 0 at index 1.
  if (blob.size() < 2 * (i + 1)) return 0;
  return static_cast<std::int16_t>(blob[2 * i] | (blob[2 * i + 1] << 8));
}

// Every value other than 1 yields the second letter, including the 0 that CreateDataXML passes
// when the patient has no row.
std::string genderText(std::int64_t gender) { return gender == 1 ? "М" : "Ж"; }

// Reads one row of a query with the study or patient id bound as :id;
// nullopt without a row.
std::optional<plat::db::Row> oneRow(plat::db::Database& db, const char* sql, std::int32_t id) {
  // Only the first row is returned, so a query that can match several rows needs its own order, as
  // the ECG query in readMeasurementDataValues has.
  return plat::db::selectFirst(db, sql, {{"id", std::int64_t{id}}}, plat::db::Access::ReadOnly);
}

} // namespace

// Gathers the values of a measurement folder's data.xml. The study row is read first because the
// patient's id may have to come from it; the patient, the nurse, the diagnosis names and the ECG
// row follow. Rows that are not found leave their fields at the initial values instead of failing
// the call.
TMeasurementDataValues readMeasurementDataValues(plat::db::Database& db, std::int32_t patientId, std::int32_t studyId) {
  TMeasurementDataValues v;
  const std::optional<plat::db::Row> study = GuardStep("select kd", [&] {
    return oneRow(db,
                  "select pacient_id, kons, kd, operatorid, operatorphonenumber, parusxmlfilename, regnum, "
                  "medsister_id from study where id=:id",
                  studyId);
  });
  // A patient id given by the caller wins over the study's. With 0 the study's pacient_id is
  // taken, and without a study row the id stays 0.
  v.patientId = patientId != 0 ? patientId : (study ? static_cast<std::int32_t>(study->asInt(0)) : std::int32_t{0});
  GuardStep("select fam", [&] {
    const std::optional<plat::db::Row> p =
        oneRow(db,
               "select fam, name, pname, birth_date, gender, address, mip_id_num, snils, misperson_id "
               "from pacient where id=:id",
               v.patientId);
    if (!p) return;
    // The two spaces are put in even when a part is empty, so a patient without a pname gets a
    // name that ends in a space.
    v.name = p->asText("fam") + " " + p->asText("name") + " " + p->asText("pname");
    if (!p->isNull("birth_date")) v.birthDate = plat::formatDateTime("dd.mm.yyyy", p->asDays("birth_date"));
    v.gender = genderText(p->asInt("gender"));
    v.address = p->asText("address");
    v.mipIdNum = p->asText("mip_id_num");
    v.snils = p->asText("snils");
    v.mispersonId = p->asText("misperson_id");
  });
  GuardStep("select kd", [&] {
    if (study) {
      v.kons = static_cast<std::int32_t>(study->asInt("kons"));
      // The blob holds the two diagnosis codes as 16-bit values, one after the other; a short or
      // empty blob gives 0 for the code it lacks.
      const Bytes kd = study->asBytes("kd");
      v.codes = {blobCode(kd, 0), blobCode(kd, 1)};
      v.operatorId = study->asText("operatorid");
      v.operatorPhoneNumber = study->asText("operatorphonenumber");
      v.parusXmlFileName = study->asText("parusxmlfilename");
      v.regNum = study->asInt("regnum");
      const std::int64_t nurse = study->asInt("medsister_id");
      // Ids 0 and 1 are not looked up. The nurse's name then stays empty, and CreateTekDataXML
      // leaves out the Medsister element.
      if (nurse > 1) {
        const std::optional<plat::db::Row> m =
            oneRow(db, "select name from medsister where id=:id", static_cast<std::int32_t>(nurse));
        if (m) v.medsister = m->asText(0);
      }
    }
    for (std::size_t i = 0; i < 2; ++i) {
      // The codes are stored signed but compared and looked up unsigned: without the cast a code
      // above 32767 would be negative and be skipped as below 23.
      const auto code = static_cast<std::uint16_t>(v.codes[i]);
      if (code < 23) continue;
      const std::optional<plat::db::Row> name = oneRow(db, "select name from diagn where kd=:id", code);
      // Here a missing name becomes an empty string, not an unset text. With codes 21 and 40 and
      // no row for 40, DiagnoseText1 is left out while DiagnoseText2 is written empty.
      v.diagnoseTexts[i] = name ? name->asText(0) : std::string();
    }
    // The codes also go into the shared ish, so a call of this reader changes state beyond its
    // return value.
    ish.kd1 = v.codes[0];
    ish.kd2 = v.codes[1];
    v.externalId = getExternalID(db, studyId);
    v.globAriadnaData = getGlobAriadnaDataBase64(db, studyId);
    v.localNumber = getLocalNumber(db, studyId);
    v.organizationOID = getOrganizationOID(db, studyId);
    v.organizationOGRN = getOrganizationOGRN(db, studyId);
    // A study may have several ECG rows of these types; the order by id makes the one with the
    // lowest id count.
    const std::optional<plat::db::Row> ecg =
        oneRow(db,
               "select \"TYPE\", frequency, amplitude from ecg where study_id=:id and \"TYPE\" in "
               "(0, 13, 14, 15, 18, 19, 20) order by id",
               studyId);
    if (ecg) {
      // Only the stored type 20 becomes 1; the other types the query lets through become 0.
      v.type = ecg->asInt(0) == 20 ? 1 : 0;
      v.frequency = ecg->asInt(1);
      v.amplitude = ecg->asInt(2);
    }
    // An amplitude of 0 is replaced by 100, whether the ECG row holds it or no row has set another
    // value.
    if (v.amplitude == 0) v.amplitude = 100;
  });
  return v;
}

// Reads all values first, then builds one tree in three steps that share d, root and data, and
// writes it at the end of the last step. The steps must keep this order: the second adds to the
// DATA node made by the first, and the order of the calls is the order of the elements in the
// file.
void CreateTekDataXML(plat::db::Database& db, const std::string& PathStr, std::int32_t pNum,
                      const TTekDataXMLOptions& options) {
  const TMeasurementDataValues v = readMeasurementDataValues(db, options.patientId, pNum);
  plat::xml::Doc d;
  xmlNode* root = nullptr;
  xmlNode* data = nullptr;
  GuardStep("doc:=CoDOMDocument.Create;", [&] {
    d = SystemXml::fromText("<?xml version='1.0' encoding='utf-8'?> <ROOT></ROOT>");
    root = xmlDocGetRootElement(d.get());
    for (const char* e : {"DateTimeOfCreated", "DATAFile", "AudioDescriptionFile", "TextDescription"})
      plat::xml::addTextChild(root, e, "");
    xmlNode* object = plat::xml::addTextChild(root, "Object", "");
    plat::xml::addTextChild(object, "ID", std::to_string(v.patientId));
    data = plat::xml::addTextChild(object, "DATA", "");
    plat::xml::addTextChild(data, "DateOfCreated", "");
    plat::xml::addTextChild(data, "Name", v.name);
    plat::xml::addTextChild(data, "BirthDate", v.birthDate);
    plat::xml::addTextChild(data, "Gender", v.gender);
    plat::xml::addTextChild(data, "Address", v.address);
  });
  GuardStep("select kd", [&] {
    // A constitution given in the options replaces the study's: with 2 there, the file says
    // Астеник even when the study's kons is 1.
    plat::xml::addTextChild(data, "Constitution", ConstitutionText(options.kons ? *options.kons : v.kons));
    for (std::size_t i = 0; i < 2; ++i) {
      // The elements are numbered from 1 and the codes from 0, so Diagnose1 holds codes[0].
      const std::string n = std::to_string(i + 1);
      plat::xml::addTextChild(data, ("Diagnose" + n).c_str(), std::to_string(v.codes[i]));
      if (v.diagnoseTexts[i]) plat::xml::addTextChild(data, ("DiagnoseText" + n).c_str(), *v.diagnoseTexts[i]);
    }
    // The same pacemaker() answer decides on the PacemakerFile.xml below, so the flag and the file
    // written by this call agree.
    plat::xml::addTextChild(data, "IVR", v.pacemaker() ? "1" : "0");
    plat::xml::addTextChild(data, "TextDescription", "");
  });
  GuardStep("CatName", [&] {
    // Elements added through this helper are left out when empty. Those added directly, such as
    // RegNum or OperatorID, are always there, if need be with 0 or no text.
    const auto optional = [&](const char* name, const std::string& text) {
      if (!text.empty()) plat::xml::addTextChild(root, name, text);
    };
    // checkExternalID reads this pair back to decide whether the file still belongs to the study.
    // If it were renamed or moved, a study with an external id would get its data.xml rewritten at
    // each package request.
    if (!v.externalId.empty())
      plat::xml::addTextChild(plat::xml::addTextChild(root, "EMIASKIS", ""), "ExternalID", v.externalId);
    optional("SNILS", v.snils);
    optional("MISPerson_ID", v.mispersonId);
    optional("GlobAriadnaData", v.globAriadnaData);
    optional("ParusXMLFileName", v.parusXmlFileName);
    plat::xml::addTextChild(root, "RegNum", std::to_string(v.regNum));
    plat::xml::addTextChild(root, "LocalNumber", std::to_string(v.localNumber));
    optional("OrganizationOID", v.organizationOID);
    optional("OrganizationOGRN", v.organizationOGRN);
    if (options.withMedsister) optional("Medsister", v.medsister);
    plat::xml::addTextChild(root, "OperatorID", v.operatorId);
    plat::xml::addTextChild(root, "OperatorPhoneNumber", v.operatorPhoneNumber);
    plat::xml::addTextChild(root, "MIP_ID_Num", v.mipIdNum);
    plat::xml::addTextChild(root, "Transformed", "1");
    plat::xml::addTextChild(root, "Type", std::to_string(v.type));
    plat::xml::addTextChild(root, "Frequency", std::to_string(v.frequency));
    plat::xml::addTextChild(root, "Amplitude", std::to_string(v.amplitude));
    writeWhole(FolderFile(PathStr, "data.xml"), SystemXml::save(d.get(), "utf-8"));
    // The file has no content; its presence is what it conveys.
    if (v.pacemaker()) writeWhole(FolderFile(PathStr, "PacemakerFile.xml"), Bytes());
  });
}

// Writes the study's current conclusion document as the Zakl element of res.xml. When the decision
// is null, empty or unreadable, or its document is empty, the function returns before touching the
// folder, so no file is created and one already there stays as it is. CreateZIP accordingly treats
// res.xml as optional.
void CreatePredResXML(plat::db::Database& db, std::int32_t ID, const std::string& PathStr) {
  Bytes stored;
  {
    // The block ends the transaction before the history is parsed and the file written, so it is
    // not held open during that work.
    plat::db::Transaction tr(db, true);
    plat::db::Statement st(tr, "select Decision from study where id=:id");
    st.set("id", ID);
    if (st.fetch()) stored = st.row().asBytes(0);
    st.close();
    tr.commit();
  }
  if (stored.empty()) return;
  const std::optional<Bytes> document = lastConclusionDocument(stored);
  if (!document || document->empty()) return;
  plat::xml::Doc d = SystemXml::fromText("<?xml version='1.0' encoding='windows-1251'?> <ROOT></ROOT>");
  SystemXml::addBase64(xmlDocGetRootElement(d.get()), "Zakl", plat::base64Encode(std::span(*document), 76));
  writeWhole(FolderFile(PathStr, "res.xml"), SystemXml::save(d.get()));
}

} // namespace q12

namespace q12 {

// Adds one study's values under names that start with the prefix: "Tek" gives TekCikl1, TekX6 and
// so on. The prefix keeps up to three studies apart in the one flat root that CreateDataXML fills.
void AddStudyValues(TFBase& base, xmlNode* root, const std::string& prefix, std::int32_t studyId) {
  // The records are zeroed because base64Of writes out every byte of them; fields that the loading
  // leaves alone then go out as zeros and not as chance memory.
  TX6 x6{};
  TRR rr{};
  std::uint8_t c1 = 0, c2 = 0;
  base.LoadX6(studyId, x6, rr, c1, c2);
  std::int32_t breath = 0, frequency = 0, amplitude = 0;
  base.LoadBreath(studyId, breath, frequency, amplitude);
  const auto add = [&](const char* name, const std::string& text) {
    plat::xml::addTextChild(root, (prefix + name).c_str(), text);
  };
  // to_string widens the byte to an integer, so a count of 12 is written as the digits "12" and
  // not as a character.
  add("Cikl1", std::to_string(c1));
  add("Cikl2", std::to_string(c2));
  SystemXml::addBase64(root, (prefix + "X6").c_str(), base64Of(x6));
  SystemXml::addBase64(root, (prefix + "RR").c_str(), base64Of(rr));
  add("Breath", std::to_string(breath));
  add("Frequency", std::to_string(frequency));
  add("Amplitude", std::to_string(amplitude));
}

// Writes the patient's data.xml for the package, with the values of the package's study and of its
// base and previous studies. Init must have run: ForPacID, the two study ids and PredStudyList are
// taken as it left them. This is another file than the one CreateTekDataXML writes, which lies in
// the measurement folder.
void TMeasurementPackage::CreateDataXML(const std::string& PathStr) {
  plat::db::Database& db = base_.MainDatabase();
  const std::int32_t patientId = Base::ForPacID;
  const std::optional<plat::db::Row> p =
      oneRow(db,
             "select fam, name, pname, kd, address, card, mip_id_num, work_place, birth_date, gender "
             "from pacient where id=:id",
             patientId);
  // Without a patient row each of these texts is empty; the elements are still written.
  const auto pText = [&](const char* column) { return p ? p->asText(column) : std::string(); };
  // Department, doctor and nurse are looked up on their own, so that a
  // study without one of them still carries the others and its operator's
  // phone number.
  const std::optional<plat::db::Row> s =
      oneRow(db,
             "select s.operatorphonenumber, o.name, d.name, m.name from study s "
             "left join otdel o on o.id = s.otdel_id left join doctor d on d.id = s.doctor_id "
             "left join medsister m on m.id = s.medsister_id where s.id=:id",
             base_.PacientNum());
  // Columns are taken by position because three of them are called name. The indexes 0 to 3 used
  // below follow the select list, so a column added there must go to the end or shift them.
  const auto sText = [&](std::size_t i) { return s ? s->asText(i) : std::string(); };
  // These codes are those of the patient's row, whereas CreateTekDataXML uses the study's kd.
  const Bytes kd = p ? p->asBytes("kd") : Bytes();

  plat::xml::Doc d = SystemXml::fromText("<?xml version='1.0' encoding='windows-1251'?> <ROOT></ROOT>");
  xmlNode* root = xmlDocGetRootElement(d.get());
  const auto add = [&](const char* name, const std::string& text) { plat::xml::addTextChild(root, name, text); };
  add("ID", std::to_string(patientId));
  add("Name", pText("fam") + " " + pText("name") + " " + pText("pname"));
  // Code 21 in either of the two places sets the flag.
  add("IVR", blobCode(kd, 0) == 21 || blobCode(kd, 1) == 21 ? "1" : "0");
  add("Address", pText("address"));
  add("Card", pText("card"));
  add("OperatorPhoneNumber", sText(0));
  add("MIP_ID_Num", pText("mip_id_num"));
  add("Work_Place", pText("work_place"));
  add("Otdel", sText(1));
  add("Doctor", sText(2));
  add("Medsister", sText(3));
  add("Birthdate",
      p && !p->isNull("birth_date") ? plat::formatDateTime("dd.mm.yyyy", p->asDays("birth_date")) : std::string());
  add("Gender", genderText(p ? p->asInt("gender") : 0));
  add("TextDescription", "");
  add("DateOfCreated", "");
  AddStudyValues(base_, root, "Tek", base_.PacientNum());
  // The id is written even when it is 0, and the block of values only for a real study, so the id
  // tells a reader whether Base elements follow. PredECGID works the same way.
  add("BaseECGID", std::to_string(base_.BaseECGID()));
  if (base_.BaseECGID() > 0) AddStudyValues(base_, root, "Base", base_.BaseECGID());
  add("PredECGID", std::to_string(base_.PredECGID()));
  if (base_.PredECGID() > 0) AddStudyValues(base_, root, "Pred", base_.PredECGID());
  // Both lists are built in one loop, so that the n-th time belongs to the n-th id: studies 5 and
  // 8 give "5,8" and their two TimeIDs in that order. The patient's first study has no earlier
  // ones and gets neither element.
  if (!PredStudyList.empty()) {
    std::string ids, times;
    for (std::size_t i = 0; i < PredStudyList.size(); ++i) {
      const std::string id = std::to_string(PredStudyList[i]);
      ids += (i ? "," : "") + id;
      times += (i ? "," : "") + base_.ConvertID(id);
    }
    add("ECGList", ids);
    add("ECGDateList", times);
  }
  writeWhole(FolderFile(PathStr, "data.xml"), SystemXml::save(d.get()));
}

// Packs what Init has composed into result.xml; apart from the TPR bytes and the DMain lines, the
// conclusion parts are ready streams. It has to run after Init and before CreateZIP, which
// requires the file.
void TMeasurementPackage::CreateResultXML(const std::string& PathStr) {
  // The memory image of tpr_glob is carried, so its layout is part of the format. Init copied it
  // from tpr right after the study was selected; what happens to tpr later does not reach the
  // file.
  TPRStream.assign(reinterpret_cast<const std::uint8_t*>(&tpr_glob),
                   reinterpret_cast<const std::uint8_t*>(&tpr_glob) + sizeof(tpr_glob));
  std::vector<std::string> main;
  for (const TDecisionLine& l : base_.Analysis().DMain) main.push_back(l.Text);

  plat::xml::Doc d = SystemXml::fromText("<?xml version='1.0' encoding='windows-1251'?> <ROOT></ROOT>");
  xmlNode* root = xmlDocGetRootElement(d.get());
  const auto add = [&](const char* name, const std::string& text) { plat::xml::addTextChild(root, name, text); };
  const auto add64 = [&](const char* name, const Bytes& bytes) {
    SystemXml::addBase64(root, name, plat::base64Encode(std::span(bytes), 76));
  };
  add("Version", "0");
  // Despite its name the element holds the folder path, such as 12/Measurements/ and the TimeID,
  // not the study's number.
  add("MeasurementID", std::to_string(Base::ForPacID) + "/Measurements/" + TekCatName);
  add("Diagnose", joinLines(DiagnoseList));
  add("Diagnose3", joinLines(main));
  add64("Taktika", TaktStream);
  add64("Pac", PacStream);
  add64("Zakl", ZaklStream);
  // The questionnaire and the history are left out when empty. The two Dinam elements depend on
  // the study ids instead, and the remaining streams are written even when empty.
  if (!AnketaStream.empty()) add64("Anketa", AnketaStream);
  if (!HistoryStream.empty()) add64("History", HistoryStream);
  if (base_.PredECGID() > 0) add64("DinamPred", DinamPredStream);
  if (base_.BaseECGID() > 0) add64("DinamBase", DinamBaseStream);
  add64("Table", TableStream);
  add64("TPR", TPRStream);
  add("PatientID", std::to_string(base_.GetPacID(base_.PacientNum())));
  add("ExamNumber", std::to_string(base_.getExaminationNumber(base_.PacientNum())));
  // selectStudy clears these codes before it selects the study, so codes of an earlier request do
  // not end up here.
  if (!Base::EKCodes.empty()) add("EKCodes", Base::EKCodes);
  writeWhole(FolderFile(PathStr, "result.xml"), SystemXml::save(d.get()));
}

namespace {

// The text of the last ROOT/EMIASKIS/EXTERNALID of the file (names in
// any case); "" without one. TMyException for a file that is not XML.
std::string getExternalIDFromFile(const std::string& FName) {
  // A file that cannot be parsed raises an error instead of giving an empty id, so it is not
  // mistaken for a file without one.
  plat::xml::ParseResult p = plat::xml::parseFile(FName);
  if (!p.doc) throw TMyException(ErrorKind::BadInput, "getExternalIDFromFile", FName + ": " + p.error);
  std::string id;
  xmlNode* root = xmlDocGetRootElement(p.doc.get());
  for (xmlNode* c = root ? root->children : nullptr; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || plat::xml::upperName(c) != "EMIASKIS") continue;
    for (xmlNode* e = c->children; e; e = e->next)
      if (e->type == XML_ELEMENT_NODE && plat::xml::upperName(e) == "EXTERNALID") id = plat::xml::textOf(e);
  }
  return id;
}

} // namespace

// True means that the folder's data.xml may stay; on false GroupProcess writes a new one. A
// missing file gives false. A study without an external id accepts whatever file is there, and it
// is not even opened. Otherwise the ids must be equal: "A1" in the study and "A2" in the file is
// logged and gives false.
bool checkExternalID(plat::db::Database& db, const std::string& FName, std::int32_t pNum) {
  if (!fs::is_regular_file(FName)) return false;
  const std::string studyId = getExternalID(db, pNum);
  if (studyId.empty()) return true;
  const std::string fileId = getExternalIDFromFile(FName);
  if (fileId == studyId) return true;
  BaseLog::SaveToLog("checkExternalID",
                     "pNum=" + std::to_string(pNum) + " extID=" + studyId + " extIDFromFile=" + fileId);
  return false;
}

// Works in three stages: collect the entry names with their source files, check that every source
// exists, then write the archive to a temporary file and read it back. The caller's bytes are
// replaced only after the archive is complete. It must be the last step of the package, since it
// takes the files as they lie in the folders.
void TMeasurementPackage::CreateZIP(Bytes& memstr) {
  const std::string patient = std::to_string(Base::ForPacID);
  const std::string tek = plat::includeTrailingSep(TekPathStr);
  const auto entry = [&](const std::string& timeId, const std::string& name) {
    return patient + "/Measurements/" + timeId + "/" + name;
  };
  // Entry name and source file, in the package's order.
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> json;
  std::string probes;
  for (const fs::directory_entry& e : fs::directory_iterator(tek)) {
    // This test follows links, so a link to a regular file passes it and has to be caught
    // separately below.
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    // A link would pack the file it names, wherever that lies.
    if (e.is_symlink()) {
      BaseLog::SaveToLog("CreateZIP", "a link, not packed: " + tek + name);
      continue;
    }
    const std::string lower = plat::lowerRu(name);
    if (lower.ends_with(".json")) {
      // A backslash is a folder separator to the clients that unpack the
      // package: such a name (from a folder that came from outside) could
      // place the file anywhere, so it stays out.
      if (name.find('\\') != std::string::npos) {
        BaseLog::SaveToLog("CreateZIP", "not packed: " + tek + name);
        continue;
      }
      json.push_back(name);
    }
    // Probes.xml as the package has just written it; another spelling only
    // without it (the first in name order).
    if (lower == "probes.xml" && probes != "Probes.xml" && (probes.empty() || name == "Probes.xml" || name < probes))
      probes = name;
  }
  // A directory is listed in no particular order; sorting gives the package the same entry order
  // each time.
  std::sort(json.begin(), json.end());
  for (const std::string& name : json) files.emplace_back(entry(TekCatName, name), tek + name);
  if (!probes.empty()) files.emplace_back(entry(TekCatName, "probes.xml"), tek + probes);
  // The entries are named in lower case; their files are found whatever
  // the letter case of their names (a device writes DATA.xml, the
  // registration Result.xml).
  files.emplace_back(entry(TekCatName, "result.xml"), FolderFile(tek, "result.xml"));
  files.emplace_back(entry(TekCatName, "data.bin"), FolderFile(tek, "data.bin"));
  const std::string& pred = PredPathStr;
  const std::string& basePath = BasePathStr;
  // layOutEarlierStudies has dropped a previous or base study that shares a folder with another,
  // so these data.bin entries do not repeat a name.
  if (base_.PredECGID() > 0) files.emplace_back(entry(PredCatName, "data.bin"), FolderFile(pred, "data.bin"));
  if (base_.BaseECGID() > 0) files.emplace_back(entry(BaseCatName, "data.bin"), FolderFile(basePath, "data.bin"));
  files.emplace_back(patient + "/data.xml", FolderFile(DataPathStr, "data.xml"));
  if (base_.PredECGID() > 0 && FolderHasFile(pred, "res.xml"))
    files.emplace_back(entry(PredCatName, "res.xml"), FolderFile(pred, "res.xml"));
  if (base_.BaseECGID() > 0 && FolderHasFile(basePath, "res.xml"))
    files.emplace_back(entry(BaseCatName, "res.xml"), FolderFile(basePath, "res.xml"));
  if (FolderHasFile(tek, "data.xml")) files.emplace_back(entry(TekCatName, "data.xml"), FolderFile(tek, "data.xml"));

  // Checking before the archive is opened gives an error that names the missing file and leaves no
  // temporary archive behind.
  for (const auto& [name, source] : files)
    if (!fs::is_regular_file(source))
      throw TMyException(ErrorKind::Storage, "CreateZIP", "The package file " + source + " is missing");
  // A fresh GUID in the name keeps packages built at the same time from using one file.
  const fs::path zipFile = plat::programFolder() + "Temp/arch" + GenerateGUID() + ".zip";
  try {
    {
      // The archive must be closed before it is read back: a zip's central directory is written at
      // its end, and without it the bytes are no usable archive.
      plat::ZipWriter zip(zipFile);
      for (const auto& [name, source] : files) zip.addFile(name, source);
      zip.close();
    }
    const std::string bytes = plat::readFileBytes(zipFile);
    memstr.assign(bytes.begin(), bytes.end());
  } catch (...) {
    // The form with an error code does not throw, so a failed removal cannot take the place of the
    // error being passed on.
    std::error_code ec;
    fs::remove(zipFile, ec);
    throw;
  }
  fs::remove(zipFile);
}

namespace {

// The folder <patient folder>/Measurements/<TimeID>, created when missing.
std::string measurementFolder(const std::string& patientFolder, const std::string& timeId) {
  // The patient folder may come with or without its trailing separator; the result has none, and
  // CreateZIP adds it where it joins names directly. A folder that already exists is no error.
  const std::string folder = plat::includeTrailingSep(patientFolder) + "Measurements/" + timeId;
  fs::create_directories(folder);
  return folder;
}

// Writes data.bin and res.xml of a predecessor or base study into its folder.
void writeStudyFiles(TFBase& base, std::int32_t id, const std::string& folder, const std::string& source) {
  // The two files written here are the ones CreateZIP takes from an earlier study's folder:
  // data.bin as mandatory, res.xml when there is one.
  const std::string where = std::to_string(id) + " Directory=" + folder;
  GuardStep(source + "  CreateData_bin " + where, [&] { CreateData_Bin(base.MainDatabase(), id, folder); });
  GuardStep(source + "  CreatePredresXML " + where, [&] { CreatePredResXML(base.MainDatabase(), id, folder); });
}

// The view saved as HTML and as plain text into the working folder (str.html,
// str.txt); the page's lines.
std::vector<std::string> saveWorkingCopies(const plat::rt::Document& doc, std::string* text = nullptr) {
  // Each call overwrites str.html and str.txt, which therefore show the last view saved. The
  // returned lines are the HTML form; the caller's text receives the plain form before its
  // conversion to windows-1251.
  const std::vector<std::string> page = SaveViewHtml(doc);
  const std::string plain = plat::rt::toText(doc);
  plat::writeFileAtomic(plat::includeTrailingSep(Path) + "str.txt", plat::toCp1251(plain));
  if (text) *text = plain;
  return page;
}

// The study's records selected into the working form (timed in the log,
// with a note when its decision is null before or after).
void selectStudy(TMeasurementPackage& package, TFECGWork& work, const std::string& sid) {
  TFBase& base = package.backEnd();
  package.AnketaStream.clear();
  // Cleared before the selection, since this is shared state that would otherwise still hold an
  // earlier study's codes; CreateResultXML writes whatever is in it.
  Base::EKCodes.clear();
  const auto decisionIsNull = [&] {
    const std::optional<plat::db::Row> r =
        oneRow(base.MainDatabase(), "select decision from study where id=:id", base.PacientNum());
    // A study without a row counts as one with a null decision.
    return !r || r->isNull(0);
  };
  if (decisionIsNull()) BaseLog::SaveToLog("Init", "before SelectPacient id=" + sid + " decision is null");
  // A steady clock is used, so a change of the system time during the selection does not distort
  // the logged duration.
  const auto started = std::chrono::steady_clock::now();
  work.SelectPacient(base.PacientNum(), true);
  if (decisionIsNull()) BaseLog::SaveToLog("Init", "after SelectPacient id=" + sid + " decision is null");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Halves go to the even second: 2.5 is logged as 2 and 3.5 as 4.
  BaseLog::SaveToLog(" Init SelectPacient " + sid, std::to_string(plat::roundHalfEven(seconds)) + " сек.");
}

// The folders of the previous study and of the base study (the previous one
// when there is no previous) with their files, or their ids cleared when
// they share the study's own folder.
void layOutEarlierStudies(TMeasurementPackage& package) {
  // Settles which earlier studies the package carries. Afterwards each id still above 0 has a
  // folder of its own with its files in it, and its path and name are set in the package.
  // CreateDataXML, CreateResultXML, composeStreams and CreateZIP rely on that when they test only
  // the id.
  TFBase& base = package.backEnd();
  std::string pTimeID;
  if (base.PredECGID() > 0) {
    // Kept outside the guarded step because the base study is compared with it below, even when
    // the previous study has been dropped.
    pTimeID = base.ConvertID(std::to_string(base.PredECGID()));
    const std::string folder = plat::includeTrailingSep(package.DataPathStr) + "Measurements/" + pTimeID;
    GuardStep("TcoZOROzuriv.init PredECGID>0 PredECGID=" + std::to_string(base.PredECGID()) + " CatName=" + pTimeID +
                  " TekCatName=" + package.TekCatName + " Directory=" + folder,
              [&] {
                // Two studies with the same TimeID would write into one folder, and the earlier
                // one's data.bin would replace that of the package's study. The earlier one is
                // dropped before any file is written.
                if (pTimeID == package.TekCatName) {
                  base.SetPredECGID(0);
                  return;
                }
                package.PredCatName = pTimeID;
                package.PredPathStr = measurementFolder(package.DataPathStr, pTimeID);
                writeStudyFiles(base, base.PredECGID(), package.PredPathStr, "TcoZOROzuriv.init PredECGID>0");
              });
  }
  if (base.BaseECGID() > 0) {
    GuardStep("TcoZOROzuriv.init BaseECGID>0 ", [&] {
      const std::string bTimeID = base.ConvertID(std::to_string(base.BaseECGID()));
      // A base study of the package study's own second shares its folder:
      // its data.bin would replace the study's own.
      if (pTimeID.empty() || pTimeID == bTimeID || bTimeID == package.TekCatName) {
        // With no previous study to begin with, pTimeID is empty and the base study is dropped
        // too.
        base.SetBaseECGID(0);
        return;
      }
      package.BasePathStr = measurementFolder(package.DataPathStr, bTimeID);
      package.BaseCatName = bTimeID;
      writeStudyFiles(base, base.BaseECGID(), package.BasePathStr, "TcoZOROzuriv.init BaseECGID>0");
      // Reached with 0 when the previous study was dropped for sharing the package's folder. Say
      // the package's and the previous study both have TimeID T2 and the base study has T1: the
      // previous id is 0, pTimeID is T2, and the base study at T1 takes the previous one's place.
      if (base.PredECGID() == 0) {
        // The order matters: the id is copied before the base id is cleared below. The study then
        // counts only as the previous one, and its files enter the archive once.
        base.SetPredECGID(base.BaseECGID());
        package.PredCatName = bTimeID;
        package.PredPathStr = package.BasePathStr;
        base.SetBaseECGID(0);
      }
    });
  }
}

// The header and the page of the study's conclusion (the doctor's, else the
// computer's) in the diagnosis list, as one well-formed fragment.
void addConclusionPage(TMeasurementPackage& package, TFECGWork& work, const TPacientInfo& record) {
  // Expects the list to hold the lines of GetECGInfo already. It appends a header and the
  // conclusion's lines, then folds the whole list into a single entry.
  TFBase& base = package.backEnd();
  if (!record.FDoctorDecision.empty()) {
    package.DiagnoseList.push_back(kDoctorHeader);
    // The view is cleared after the tab is switched, so nothing that was in it before stands ahead
    // of the loaded document.
    work.TabDecision.SetTabIndex(1);
    work.rvProtocol.clear();
    try {
      base.loadConclusionDocument(work.rvProtocol, record.FDoctorDecision);
    } catch (const std::exception& e) {
      // An unreadable document leaves the view as far as it was read.
      LogFailure("addConclusionPage", e);
    }
    std::string text;
    const std::vector<std::string> page = saveWorkingCopies(work.rvProtocol, &text);
    // An expert's HTML page goes in as its own lines, as the folder
    // rebuild lays it out.
    const std::vector<std::string> textLines =
        ConclusionDocument::isHtml(record.FDoctorDecision)
            ? SplitTextLines(ConclusionDocument::htmlText(record.FDoctorDecision))
            : SplitTextLines(text);
    // Only the first line is tested, and in lower case: "<html>" counts, "<HTML>" does not. When
    // it matches, the text is HTML source itself and its lines go in as they are; otherwise the
    // HTML made from the view is used.
    const bool textIsHtml = !textLines.empty() && textLines.front().find("htm") != std::string::npos;
    for (const std::string& l : textIsHtml ? textLines : page) package.DiagnoseList.push_back(l);
  } else {
    package.DiagnoseList.push_back(kComputerHeader);
    work.TabDecision.SetTabIndex(0);
    // Without a doctor's decision the computer's conclusion is composed afresh into the cleared
    // view and saved in the same way.
    CompileDecision::ComposeInto(
        work.rvProtocol, [](TProtocolDocument& view) { CompileDecision::AddDecisionMain(view, nullptr, true); });
    for (const std::string& l : saveWorkingCopies(work.rvProtocol)) package.DiagnoseList.push_back(l);
  }
  // The parameter lines, the header and the conclusion's page as one
  // well-formed fragment (the page is whole, the lines leave a font open).
  package.DiagnoseList = {plat::rt::htmlFragment(joinLines(package.DiagnoseList))};
}

// The links of the study and of the previous one, and the streams of each
// part of the conclusion, laid out in turn into the back-end view.
void composeStreams(TMeasurementPackage& package) {
  // The back-end view is the one work surface for every part, so each stream must be taken from it
  // before the next part is composed. Moving a stream assignment away from its part would store
  // another part's text.
  TFBase& base = package.backEnd();
  // Each part laid out into the cleared back-end view.
  const auto part = [&](auto&& compose) {
    base.rvProtocol().clear();
    CompileDecision::ComposeInto(base.rvProtocol(), compose);
  };
  package.DiagnoseList.push_back(ecgLink(Base::ForPacID, package.TekCatName));
  // The comparison's page and the link to the earlier ECG become one entry of the list, placed
  // after the link to the package's own ECG.
  if (base.PredECGID() > 0) {
    part([](TProtocolDocument& view) { CompileDecision::AddDecisionDinam(view, false); });
    base.TabDecision().SetTabIndex(2);
    TabDecisionChange(base);
    std::string page;
    for (const std::string& l : saveWorkingCopies(base.rvProtocol())) page += l + "\r\n";
    package.DiagnoseList.push_back(plat::rt::htmlFragment(page) + ecgLink(Base::ForPacID, package.PredCatName));
  }

  part([](TProtocolDocument& view) { CompileDecision::AddTaktika(view, nullptr); });
  package.TaktStream = rtfOf(base.rvProtocol());
  part([](TProtocolDocument& view) { CompileDecision::AddDecisionMain(view, nullptr, false); });
  // The main conclusion is kept in the form SaveXMLToStream writes, while the other composed parts
  // are kept as RTF.
  base.SaveXMLToStream(base.rvProtocol(), true, package.ZaklStream);
  package.DinamPredStream.clear();
  // The comparison is composed a second time, now for its RTF stream, because the view has since
  // been used for two other parts.
  if (base.PredECGID() > 0) {
    part([](TProtocolDocument& view) { CompileDecision::AddDecisionDinam(view, false); });
    package.DinamPredStream = rtfOf(base.rvProtocol());
  }
  package.DinamBaseStream.clear();
  if (base.BaseECGID() > 0) {
    part([](TProtocolDocument& view) { CompileDecision::AddDecisionBaseDinam(view); });
    package.DinamBaseStream = rtfOf(base.rvProtocol());
  }
  // The amplitude table is the page of tab 3.
  base.rvProtocol().clear();
  // Moving to tab 3 lays out its page. When the tab is already there the index does not change, so
  // the handler is called directly; otherwise the cleared view could stay empty.
  if (base.TabDecision().TabIndex() == 3) TabDecisionChange(base);
  else base.TabDecision().SetTabIndex(3);
  package.TableStream = rtfOf(base.rvProtocol());
  base.TabDecision().SetTabIndex(0);
  // The decision is read from the database as stored, with its whole history. Without a row the
  // stream is empty, and CreateResultXML leaves the element out.
  const std::optional<plat::db::Row> r =
      oneRow(base.MainDatabase(), "select decision from study where id=:id", base.PacientNum());
  package.HistoryStream = r ? r->asBytes(0) : Bytes();
}

} // namespace

// Fills the package for the study set as the back-end's PacientNum. The order is binding: shared
// state is emptied, the patient and folder are found, the earlier studies are listed, the study is
// selected, and only then are the folders laid out and the conclusion composed. The Create methods
// read what this leaves in the package and in the back-end.
void TMeasurementPackage::Init() {
  TFBase& base = base_;
  const std::string sid = std::to_string(base.PacientNum());
  // A reference into the back-end's analysis, not a copy: it shows the study's data once
  // selectStudy has run.
  TPacientInfo& record = *base.Analysis().Pacient();
  GuardStep("TcoZOROzuriv.init Vyru_DB.DDin.Clear ", [&] {
    // The back-end and these globals outlive a request. Comparison lines or values of the study
    // handled before would otherwise show up in this package.
    base.Side().clear();
    tpr.Tc = {};
    tpr.Tp = {};
    base.Analysis().DDin.clear();
    base.Analysis().DBaseDin.clear();
    // The catalogue and the working form are created at first use and kept for later requests.
    if (!katalog::FKatalog) katalog::FKatalog = std::make_unique<TFKatalog>();
    if (!ECGWork::FECGWork) ECGWork::FECGWork = std::make_unique<TFECGWork>();
    base.ColourScreenStyles();
    tdi = base.Analysis().StdDiagns();
  });
  // Must follow the step above, which creates the form if there is none yet.
  TFECGWork& work = *ECGWork::FECGWork;

  GuardStep("TcoZOROzuriv.init GetPacID " + sid, [&] {
    Base::ForPacID = base.GetPacID(base.PacientNum());
    TekCatName = base.ConvertID(sid);
    // Both checks come before the folder is made. An empty TimeID would point at the Measurements
    // folder itself, and a patient id of 0 would create a folder Objects/0.
    if (TekCatName.empty()) throw TMyException(ErrorKind::NotFound, "Init", "Исследование № " + sid + " не найдено");
    if (Base::ForPacID <= 0)
      throw TMyException(ErrorKind::NotFound, "Init", "Исследование № " + sid + " не относится ни к одному пациенту");
    DataPathStr = plat::includeTrailingSep(DataPath) + "Objects/" + std::to_string(Base::ForPacID) + "/";
    TekPathStr = measurementFolder(DataPathStr, TekCatName);
  });
  // Puts the study's data.bin into its folder; CreateZIP fails without it.
  GuardStep("TcoZOROzuriv.init CreateData_Bin 1 " + TekPathStr,
            [&] { CreateData_Bin(base.MainDatabase(), base.PacientNum(), TekPathStr); });
  std::int32_t StudyInd = 0;  // position of the package's study in Base::StudyList
  GuardStep("TcoZOROzuriv.init GetListID ", [&] {
    base.GetListID(Base::ForPacID);
    std::int32_t at = base.GetIndex(base.PacientNum());
    // A study missing from the patient's list is put at its end with the present time. Both lists
    // grow together, since they are read by the same index.
    if (at < 0) {
      Base::StudyList.push_back(base.PacientNum());
      Base::DateStudyList.push_back(plat::now());
      at = static_cast<std::int32_t>(Base::StudyList.size()) - 1;
    }
    StudyInd = at;
    // The studies ahead of the package's one. With the list 5, 8, 11 and study 11 the index is 2
    // and 5 and 8 are kept; with study 5 the index is 0 and the list is empty.
    PredStudyList.assign(Base::StudyList.begin(), Base::StudyList.begin() + at);
  });
  GuardStep("TcoZOROzuriv.init before Opr_i_op ", [&] {
    // The neighbour just before the study in the list: 8 for study 11 in a list of 5, 8, 11, and 0
    // for the first study.
    base.SetPredECGID(StudyInd > 0 ? Base::StudyList[static_cast<std::size_t>(StudyInd) - 1] : 0);
    base.SetBaseECGID(0);
    PredPathStr.clear();
    PredCatName.clear();
    BasePathStr.clear();
    BaseCatName.clear();
  });

  // Comes after the ids have been reset, so that ids left by an earlier request are gone when the
  // study is selected.
  GuardStep("TcoZOROzuriv.init SelectPacient ", [&] { selectStudy(*this, work, sid); });
  GuardStep("TcoZOROzuriv.init tpr_glob ", [&] {
    AnketaStream = record.Anketa;
    // A snapshot of the selected study's values, taken before the earlier studies are dealt with;
    // CreateResultXML writes this copy.
    tpr_glob = tpr;
    PacStream = rtfOf(work.rvAddPacientInfo);
  });

  layOutEarlierStudies(*this);

  GuardStep("TcoZOROzuriv.init GetECGInfo ", [&] {
    // The list is started anew here and grows through the next two steps.
    DiagnoseList.clear();
    std::vector<std::string> plain;  // the plain-text twin of the ECG information, not carried
    GetECGInfo(tpr, DiagnoseList, plain);
  });
  // This has to precede composeStreams: it folds all lines so far into one fragment, and the ECG
  // links must be added after that as entries of their own.
  GuardStep("TcoZOROzuriv.init Size>0 ", [&] { addConclusionPage(*this, work, record); });
  GuardStep("TcoZOROzuriv.init DiagnoseList.Add ", [&] { composeStreams(*this); });
}

// Serves a package request: marks the study with state 4, and for ProcessType 0 builds the
// package's files and returns the zip. With another ProcessType only the state is set and the
// result is empty. An error is logged as the end of the request and passed on, so no partial
// package is returned.
std::vector<std::uint8_t> GroupProcess(TFBase& base, std::int32_t MeasurementID, std::int32_t ProcessType) {
  const std::string sid = std::to_string(MeasurementID);
  Bytes result;
  try {
    // The patient records belong to the back-end and still hold the previous request's data until
    // they are cleared.
    base.Analysis().Pacient()->ClearAll();
    base.Analysis().Pacient4Di()->ClearAll();
    BaseLog::SaveToLog("GroupProcess", "SetStudyState 4 MeasurementID=" + sid);
    GuardStep("TFBase.GroupProcess setStudyState", [&] { base.setStudyState(MeasurementID, 4); });
    if (ProcessType == 0) {
      // Must come before the package is used: Init and the Create methods take the study from the
      // back-end and not as a parameter.
      base.SetPacientNum(MeasurementID);
      TMeasurementPackage package(base);
      GuardStep("TcoZOROzuriv.init", [&] { package.Init(); });
      // From here on the files are written from what Init prepared. All of them must be in place
      // before CreateZIP, which scans the measurement folder for the probes and JSON files and
      // checks the rest.
      GuardStep("TcoZOROzuriv.CreateDataXML", [&] { package.CreateDataXML(package.DataPathStr); });
      GuardStep("TcoZOROzuriv.CreateProbesXML",
                [&] { CreateProbesXML(base.MainDatabase(), package.TekPathStr, MeasurementID); });
      GuardStep("TcoZOROzuriv.CreateResultXML", [&] { package.CreateResultXML(package.TekPathStr); });
      GuardStep("TcoZOROzuriv.CreateTekDataXML", [&] {
        // A data.xml that is already in the folder is kept as long as its external id fits the
        // study; it is written anew only when missing or when it belongs to another id.
        if (!checkExternalID(base.MainDatabase(), FolderFile(package.TekPathStr, "data.xml"), MeasurementID))
          CreateTekDataXML(base.MainDatabase(), package.TekPathStr, MeasurementID, TTekDataXMLOptions{});
      });
      GuardStep("TcoZOROzuriv.CreateZIP", [&] { package.CreateZIP(result); });
    }
  } catch (...) {
    // Logged here as well as after the block, so the log shows the end of a request whether or not
    // it succeeded.
    BaseLog::SaveToLog("GroupProcess", "end MeasurementID=" + sid);
    throw;
  }
  BaseLog::SaveToLog("GroupProcess", "end MeasurementID=" + sid);
  return result;
}

} // namespace q12
