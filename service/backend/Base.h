// Unit Base: the back-end form TFBase, home of the server's back-end, and
// the unit's working state shared by the back-end operations.
//
// TFBase owns the connection to the main database Q12.fdb, the optional
// connection to the outside medical information system's MIS.fdb, and the
// analysis object Vyru_DB with its two study records. Its set-up reads the
// settings files (BaseSettings.h) and opens the databases; its tear-down
// closes the main connection. Every back-end operation works on the main
// thread, one request at a time, and makes its own transactions on the main
// connection: a plat::db::Transaction on MainDatabase() and plat::db::Statement
// objects on it (what the form's transaction, dataset and query factories
// were), committing at the end; a failure rolls back and reaches the caller.
//
// The back-end's operations are defined in the folder of the server part
// they belong to. Methods of TFBase are the back-end's own: set-up, study
// identities, column accessors, catalogue, lists, statistics and the
// conclusion documents (service/backend). The parts above it are free
// functions of their folder's headers that take the form, or just the
// pieces of it they use, as their first argument: the intake's
// registration, analysis, upload, catalogue import, generic request, ECG
// rows, data.bin and probe files, sound file and statistics row
// (service/intake), the long-term recordings (service/holter), the expert
// conclusions, packages and folder rebuilds (service/conclusions). Each
// folder is a library of its own that calls nothing defined in a folder
// above it (README, Architecture); what a lower one needs of a higher one
// goes through an interface the higher one implements
// (Base::DecisionTabChange here, service/record/RecordHost.h for the study
// record).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Glob.h"
#include "core/Us_glob.h"
#include "platform/Checked.h"
#include "platform/DateTime.h"
#include "platform/RichText.h"
#include "platform/db/Db.h"
#include "service/backend/BaseSettings.h"
#include "service/backend/ConclusionView.h"
#include "service/backend/CycleTables.h"
#include "service/backend/DecisionItems.h"
#include "service/backend/PatientRow.h"
#include "service/backend/RegisteredStudy.h"
#include "service/backend/ResultCodeTree.h"
#include "service/record/RecordHost.h"

namespace q12 {

class TVelunarECG_DB;
class TPacientInfo;
class TQ12ECGObj;

class TFBase {
public:
  TFBase();
  ~TFBase();
  TFBase(const TFBase&) = delete;
  TFBase& operator=(const TFBase&) = delete;

  // ------------------------------------------------------------ set-up

  // Form events of the program's start and end: under the debug switch
  // (Glob_bd::DebVersion) they run Initialize and Finalize.
  void FormCreate();
  void FormDestroy();

  // Set-up; does nothing while Glob_bd::Initialized is set (the catalogue's
  // set-up, which runs right after this one, sets it). Logs "Version ..."
  // to Operations.log; makes the program folder's Temp; Path2 := program
  // folder/US; reads QXWServer.ini into Base::ServerSettings and
  // Glob_bd::MISDBPath; DBPath := root/QXWDatabase (or the server folder it
  // names), DataPath := root/DATA, Path := program folder/Temp; loads the
  // rule tables from Path2 and builds ResList; reads ecg.ini into
  // Base::ECGOptions and GrRight; makes the analysis object (reference
  // tables Path2, data folder DBPath); opens the main connection on
  // DBPath/Q12.fdb and sets Base::KatCreated; opens MIS.fdb in MISDBPath
  // when that is not blank.
  // TMyException (logged) when Q12.fdb is missing ("База данных не
  // найдена: " + file), when the main database does not open ("Нет
  // соединения с базой: " + the database's error) or when MIS.fdb does not
  // open ("Нет соединения с базой MIS: " + the error); the error of a rule
  // table passes as it is. What was set up before a failure stays; a later
  // Initialize sets up anew.
  void Initialize();
  // Tear-down; does nothing while Glob_bd::Initialized is clear (the
  // catalogue's tear-down, right after this one, clears it). Logs the time
  // under "finalize1", closes the main connection and frees the analysis
  // object. The MIS connection stays open.
  void Finalize();

  // ------------------------------------------------------------ connections

  // The open main connection; TMyException "Нет соединения с базой" when
  // set-up has not opened it.
  plat::db::Database& MainDatabase();
  // The open MIS connection; TMyException when there is none.
  plat::db::Database& MISDatabase();
  // Whether the main connection is open; the connection given in place of
  // the one open (which is closed); the main connection closed.
  bool HasMainDatabase() const { return pFIBDatabase1.has_value(); }
  void AttachMainDatabase(plat::db::Database db) { pFIBDatabase1.emplace(std::move(db)); }
  void CloseMainDatabase() { pFIBDatabase1.reset(); }
  // The same for the MIS connection.
  bool HasMISDatabase() const { return pFIBMISDatabase.has_value(); }
  void AttachMISDatabase(plat::db::Database db) { pFIBMISDatabase.emplace(std::move(db)); }
  void CloseMISDatabase() { pFIBMISDatabase.reset(); }

  // The analysis object (made by set-up, freed by tear-down); TMyException
  // "Нет объекта анализа" when there is none. Whether there is one; a fresh
  // one in place of the one there (what set-up makes, for callers that set
  // up the pieces themselves).
  TVelunarECG_DB& Analysis() const;
  bool HasAnalysis() const { return Vyru_DB != nullptr; }
  void CreateAnalysis();

private:
  std::optional<plat::db::Database> pFIBDatabase1;    // main database Q12.fdb
  std::optional<plat::db::Database> pFIBMISDatabase;  // MIS.fdb (table MAIN)
  std::unique_ptr<TVelunarECG_DB> Vyru_DB;            // the analysis object

public:
  // ------------------------------------------------------------ switches and codes

  // A switch of ecg.ini [Options] by number, read from the file at each
  // call: 9 MSK_PRINT_ECG_50_MM_SEK (Boolean, false), 10 CONNECTION (1),
  // 11 PacientSelect (1), 12 ViewArchive (0), 13 Server (0) (true when not
  // 0), 14 PreAddress (Boolean, true); false for any other number, without
  // reading the file.
  bool GetKeyByIndex(int Index) const;

  // Builds ResList from the loaded rule tables (Up, MU7): part by part the
  // part head, then in listing order each code of no group and each group
  // (under the first part one of its codes falls in) followed by its members.
  void fillResultCodes();
  const std::vector<TRes>& ResList() const { return resList_; }

private:
  std::vector<TRes> resList_;

public:
  // ------------------------------------------------------------ study identities

  // Study id (as text) to TimeID; "" when no study has that id.
  // TMyException for a text that is not a whole number.
  std::string ConvertID(std::string_view MeasurementID);
  // The study's patient id; 0 when the study does not exist or has none.
  std::int32_t GetPacID(std::int32_t MeasurementID);
  // Replaces Base::StudyList and Base::DateStudyList with the patient's
  // analysable studies in ascending registration time: comment not
  // "отказ"/"ОТКАЗ" (and not null), dlit not 1, holtertype not 1, 2 or 3,
  // and at least one ECG row of TYPE 0, 13, 14, 15, 18, 19 or 20.
  void GetListID(std::int32_t PatientID);
  // 0-based position of the study in Base::StudyList, -1 when absent.
  std::int32_t GetIndex(std::int32_t MeasurementID) const;
  // 1-based number of the study among its patient's analysable studies, 0
  // when it is none of them; Base::StudyList then holds that patient's list.
  std::int32_t getExaminationNumber(std::int32_t MeasurementID);
  // The TimeIDs of all studies of the patient by registration time, joined
  // by ","; "" when there are none.
  std::string GetPacStudyList(std::int32_t PatientID);
  // Surname, first name and patronymic of the study's patient, each " " when
  // empty; the patronymic followed by "," and the study's TimeID.
  // TMyException "GetPatInfo MeasurementID=<id>" on failure.
  void GetPatInfo(std::int32_t MeasurementID, std::string& Fam, std::string& Name, std::string& PName);
  // The patient row's name, birth date, gender and card (empty for a
  // patient that does not exist). TMyException "GetPatientInfoByOID
  // ObjectID=<id>" on a database failure.
  TObjectPatient GetPatientInfoByOID(std::int32_t ObjectID);
  // Whether a patient row of that id exists (database errors reach the caller).
  bool PatientExists(std::int32_t PatientID);

  // ------------------------------------------------------------ column accessors
  //
  // One row per call, in transactions of their own. A study is addressed by
  // its id, or (members whose first argument is N) by its position N in
  // Base::StudyList (TMyException when N is outside the list). Records in
  // blob columns are their byte images; a reader copies at most the
  // record's size, so a shorter blob leaves the rest of the record as it
  // was. A study that does not exist reads as null columns (integers 0,
  // records unchanged) and is written nowhere (the studydata writers insert
  // its row). Database errors reach the caller.
  //
  // Study writers log "begin id=<id> decision is null" before and "end
  // id=<id> decision is null" after the write to Operations.log when the
  // study has no decision yet; several also log "update ExecSQL <column> <id>"
  // and "update Commit <column> <id>" around the statement.

  // x6, rr, cikl1, cikl2 of the study at position N ("saveX6").
  void SaveX6(std::int32_t N, const TX6& x6, const TRR& rr, std::uint8_t c1, std::uint8_t c2);
  // The same by id ("SaveX6_", no write lines).
  void SaveX6_(std::int32_t StudyID, const TX6& x6, const TRR& rr, std::uint8_t c1, std::uint8_t c2);
  // tpr (2,824 bytes) by id ("SaveTPR_", no write lines).
  void SaveTPR_(std::int32_t StudyID, const Tpar& tpr_);
  // cito and z1..z10 of the study at position N ("SaveCito"; write lines
  // "saveCito").
  void SaveCito(std::int32_t N, const Zaklu& zz);
  // Further writers of the study at position N, each with its trace source
  // and write lines (source; column): stat, 906 bytes ("Savestatzakl";
  // "saveStatzakl", stat); takt := c1, with DocCodeWrite also doctorcode :=
  // c1, comment_din := qdin and z_d1..z_d10 := the codes of zz (its cito
  // is not stored) ("SaveTakt"; "saveTakt", takt); base := the study at
  // position b_n, only while the study belongs to Base::ForPacID
  // ("SavebaseID"; "saveBaseID", base); tpr ("SaveTPR"; "saveTPR", tpr);
  // din2, 1,293 bytes ("SaveDIN2"; "saveDin2", din2); comment ("SaveQ";
  // "saveQ", comment); rezdin and rezdin_op, 117 bytes each
  // ("SaveREZDIN_pred"; "saveRezdin_pred", rezdin and "SaveREZDIN_op";
  // "saveRezdin_op", rezdin_op).
  void Savestatzakl(std::int32_t N, const stat_rez& stat);
  void SaveTakt(std::int32_t N, std::int32_t c1, std::string_view qdin, const Zaklu& zz, bool DocCodeWrite);
  void SaveBaseID(std::int32_t N, std::int32_t b_n);
  void SaveTPR(std::int32_t N, const Tpar& tpr_);
  void SaveDIN2(std::int32_t N, const din_& din2_);
  void SaveQ(std::int32_t N, std::string_view q1);
  void SaveREZDIN_pred(std::int32_t N, const din_rez& rezdin_);
  void SaveREZDIN_op(std::int32_t N, const din_rez& rezdin_);
  // Does nothing (the tactics lines come with the engine's result).
  void AddToDTakt(std::int32_t NN);
  // z1..z10 by id ("SZ"; write lines "saveSZ").
  void SZ(std::int32_t StudyID, const TResultCodes& zz);
  // state := stat (with state_data := data), state_timestamp := now
  // ("setStudyState", "setStudyStateWithData"). The commit and its line
  // also follow a failed statement before the error passes on.
  void setStudyState(std::int32_t StudyID, std::int32_t stat);
  void setStudyStateWithData(std::int32_t StudyID, std::int32_t stat, std::string_view data);

  // breath, frequency, amplitude of the study's first ECG row (by id) of
  // TYPE 0, 15 or 20; 0, 0, 0 when it has none.
  void LoadBreath(std::int32_t StudyID, std::int32_t& Breath, std::int32_t& Frequency, std::int32_t& Amplitude);
  // x6, rr and the low bytes of cikl1, cikl2 by id.
  void LoadX6(std::int32_t StudyID, TX6& x6, TRR& rr, std::uint8_t& c1, std::uint8_t& c2);
  // The low byte of consulting by id.
  void Load_KonsOb(std::int32_t StudyID, std::uint8_t& k);
  // The study's conclusion document: decision as stored when it is no XML
  // history ("?xml" not in its first 29 bytes); else the Base64 DATA
  // children of the history's item of its current EDITION (names compared
  // in upper case, the last EDITION counting, 1 without one) decoded in
  // order, or the history itself when that item decodes to nothing. A
  // history without an encoding in its declaration is Windows-1251.
  // TMyException for a history that is not well-formed or whose edition is
  // not a number.
  std::vector<std::uint8_t> Load_Decision(std::int32_t StudyID);
  // Fills the legacy card FInfo of the record from the study's row of
  // LoadDan (texts trimmed, Latin letters upper-cased, cut to their fields;
  // Gr the birth year modulo 100; Mr and WorkPlace both LoadDan's Mr; Q_din
  // kept) and copies it into FIsh. TMyException when the study has no row
  // or its birth year is not a number.
  void LoadIsh(TPacientInfo& Pacient, std::int32_t StudyID);
  // tpr and din2 of the study at position N.
  void LoadTPR(std::int32_t N, Tpar& tpr_);
  void LoadDIN2(std::int32_t N, din_& din2_);
  // Further readers of the study at position N: zakl (10 bytes), stat (906
  // bytes), the lead layout of the procedure loadotv (strok1 into k,
  // ot1..ot12 into arrOtv, ecg_type into e_t; all 0 without a main ECG),
  // the low byte of consulting, rezdin and rezdin_op (117 bytes each), and
  // the doctor's codes z_d1..z_d10 into zd's codes with takt into its cito
  // (takt below 3 as it is, otherwise takt - 8; all 0 without a row).
  void Load_zakl(std::int32_t N, TResultCodes& zz);
  void Loadstatzakl(std::int32_t N, stat_rez& stat);
  void Load_Otv(std::int32_t N, std::uint8_t& k, plat::Arr<std::int16_t, 1, 12>& arrOtv, std::uint8_t& e_t);
  void Load_Kons(std::int32_t N, std::uint8_t& k);
  void LoadREZDIN_pred(std::int32_t Nsl, din_rez& rezdin_);
  void LoadREZDIN_op(std::int32_t N, din_rez& rezdin_);
  void Load_ZD(std::int32_t N, Zaklu& zd);

  // Columns of the study's studydata row (inserted when missing).
  // saveFlags stores flags OR the current value (0 without a row) and
  // returns what is stored.
  std::int32_t saveFlags(std::int32_t StudyID, std::int32_t flags);
  void saveDoctorPerson_id(std::int32_t StudyID, std::string_view dPerson_id);
  void saveExternalID(std::int32_t StudyID, std::string_view extID);
  void saveLocalNumber(std::int32_t StudyID, std::int32_t locNum);
  void saveOrganizationOID(std::int32_t StudyID, std::string_view orgOID);
  void saveOrganizationOGRN(std::int32_t StudyID, std::string_view orgOGRN);
  // globariadnadata := the bytes of the file, read as outside input
  // (plat::InputFile, at most kParusAnswerBytes); the file's error (nothing
  // written) when it cannot be read.
  void saveParusXMLFileNameToBase(std::string_view FName, std::int32_t StudyID);
  // The most bytes read of a PARUS answer file (an XML document of a few
  // fields) of a measurement folder.
  static constexpr std::uint64_t kParusAnswerBytes = 16u << 20;
  // doctorperson_id of the study's studydata row; "" without a row.
  std::string getDoctorPerson_id(std::int32_t StudyID);
  // snils and misperson_id of the patient row (no row is inserted).
  void saveSNILS(std::int32_t PatientID, std::string_view snils);
  void saveMISPerson_ID(std::int32_t PatientID, std::string_view persID);

  // ------------------------------------------------------------ conclusions

  // The largest id of table consultant, 0 for an empty table.
  std::int32_t getMaxConsultantID();

  // ------------------------------------------------------------ operations of the client requests
  //
  // The back-end operations that the front end's requests call beside the
  // set-up, the study identities and the catalogue. Texts are UTF-8;
  // "stream" arguments and results are the bytes a memory stream held.

  // Patient lookup and creation, lists.
  // The patients that the search request (XML) names, as an XML list.
  std::string GetPatientIDs(std::string_view request);
  // Finds or creates the patient of the request (XML) and answers the result.
  std::string GetPatient(std::string_view request);
  // The list family: Holter studies (the latest count, within the user
  // domains, by the upper-cased start of the family name), the server-wide
  // search of an XML request, the latest count resting ECGs, a patient's
  // studies (TimeIDs; within domains; of a kind with their states) and the
  // studies of a parameter XML.
  std::string GetHolterList(std::int32_t Count);
  std::string GetHolterList1(std::int32_t Count, std::string_view UserDomains);
  std::string GetHolterListByContext(std::string_view UpperName);
  std::string GetHolterListByContext1(std::string_view UpperName, std::string_view UserDomains);
  std::string getFullServerList(std::string_view Request, std::string_view UserDomains);
  std::string GetMeasList(std::int32_t Count, std::string_view Request, std::string_view UserDomains);
  std::string GetObjectsList(std::int32_t PatientID);
  std::string GetObjectsList1(std::int32_t PatientID, std::string_view UserDomains);
  std::string GetObjectsList2(std::int32_t PatientID, std::int32_t MeasurementType, std::string_view UserDomains);
  std::string GetMeasListByParams(std::string_view Params);

  // ---- patient lookup (BasePatients.cpp)
  // Whether the patient has a resting-ECG study visible under the domain
  // list (open condition; none for a list without entries).
  bool checkStudyExistsByParams(std::int32_t PatientID, std::string_view Domains);

  // The comparison study the caller chose for the work form's selection
  // (TFECGWork::SelectPacient); 0 or less: none. The conclusion requests
  // clear it before they select the study.
  std::int32_t PredECGID() const { return predECGID_; }
  void SetPredECGID(std::int32_t StudyID) { predECGID_ = StudyID; }

  // Measurement information, expert statistics and the statistics reports.
  void GetMeasurementInfo(std::int32_t MeasurementID, std::int32_t Version, std::string& Text);
  void AddExpertStat(std::string_view Text);
  std::string GetStatistics(std::string_view Request);
  // The disorder report of the standard and Holter studies that the expert
  // (consultant name, compared exactly) concluded from fromTime to the end
  // of day tillTime: Base64 of the HTML body in lines of 76 characters; ""
  // when no standard study of the expert carries a listed finding.
  std::string getReportHTMLTextByExpert(std::string_view exp, plat::TDateTime fromTime, plat::TDateTime tillTime);

  // The study that the last long-term recording lookup (holter::CheckMeasurement)
  // or upload measurement (AddECG) created or found. A registration answers
  // its own study in its TRegistration (service/intake/Registration.h).
  std::int32_t MesID() const { return mesID_; }
  void SetMesID(std::int32_t StudyID) { mesID_ = StudyID; }

  // Patient id of the last long-term description read: the OBJECT/ID of a
  // measurement description (holter::IsLongTermMeasurement) or of a
  // fragment folder's portion (holter::CreateHolterDir); the registration
  // that follows stores its study for it. It stays from request to request.
  std::int32_t HolPacID() const { return holPacID_; }
  void SetHolPacID(std::int32_t PatientID) { holPacID_ = PatientID; }

  // ------------------------------------------------------------ conclusion documents
  // (service/backend/DecisionItems.cpp)

  // The off-screen view a conclusion is laid out in before it is stored,
  // on the style sheet RVStyle; the tab control whose tab index selects
  // which page of the conclusion it shows (its OnChange lays the page out,
  // through Base::DecisionTabChange).
  plat::rt::Document& rvProtocol() { return rvProtocol_; }
  const plat::rt::StyleSheet& RVStyle() const { return rvStyle_; }
  TTabDecision& TabDecision() { return tabDecision_; }
  // The ecg.ini colours (Base::ECGOptions.VyruColors) of the conclusion
  // views: rvProtocol's background the background colour (1), text style 0
  // of RVStyle the basic decision colour (9), 1 and 5 the first detail
  // colour (10), 2, 3, 4 and 6 the second (11); rvProtocol's own styles
  // follow.
  void ColourScreenStyles();
  // Side values of the last conclusion document loaded or to be written.
  TDecisionSideFields& Side() { return side_; }
  // The conclusion of the study laid out last (a registration, a rebuilt
  // result, the EDF information request) as plain text, and as the clients
  // show it: HTML lines joined, each ended by CR LF.
  std::string& sdiagnNotHTML() { return sdiagnNotHTML_; }
  std::string& sdiagn() { return sdiagn_; }

  // The item stream of the view with the side values (rtfContent only with
  // the flag), replacing mstr.
  void SaveXMLToStream(const plat::rt::Document& rv, bool flSaveRTFContent, Bytes& mstr);
  // The view := the stream's items, each a paragraph of its own; the side
  // values from the stream (all emptied first). The parser's or a
  // conversion's error passes as std::runtime_error.
  void LoadXMLFromStream(plat::rt::Document& rv, const Bytes& ms);
  // The text of the last RTFCONTENT / PDFCONTENT child of the stream's
  // root; "" for an empty stream, one that is not XML or has none.
  static std::string getRTFContent(const Bytes& FDec);
  static std::string getPDFContent(const Bytes& FDec);
  // The doctor's measurement line of the stream (all empty without one);
  // the parser's error for a stream that is not XML.
  static TMeasurementResults getMeasurementResults(const Bytes& FDec);
  // A stored conclusion document into a view: RTF (where documents of the
  // rich-text views were stored), the text of an expert's HTML page, or an
  // item stream.
  void loadConclusionDocument(plat::rt::Document& rv, const Bytes& doc);
  // The current conclusion of a Decision value as plain text (items joined
  // by CR), with the edition's time, expert name and expert id (a legacy
  // value leaves those as passed).
  std::string GetTextDecisionFromStream(const Bytes& FDec, plat::TDateTime& tm, std::string& FIO, std::int32_t& expID);

  // ------------------------------------------------------------ per-request state

  // Study id of the base ECG of the last comparison.
  std::int32_t BaseECGID() const { return baseECGID_; }
  void SetBaseECGID(std::int32_t StudyID) { baseECGID_ = StudyID; }
  // Generic requests handled since the form was made (FormCreate clears it).
  std::int32_t ProcRequestCount() const { return procRequestCount_; }
  void CountProcRequest() { ++procRequestCount_; }

  // ------------------------------------------------------------ the study under work

  std::int32_t PacientNum() const { return FPacientNum; }
  void SetPacientNum(std::int32_t Value) { FPacientNum = Value; }
  // Rows of the earlier-studies list SetDinMode opened.
  std::vector<plat::db::Row>& pFIBDataSet1() { return earlierStudies_; }

private:
  std::int32_t predECGID_ = 0;
  std::int32_t mesID_ = 0;
  std::int32_t holPacID_ = 0;
  plat::rt::Document rvProtocol_;
  plat::rt::StyleSheet rvStyle_;
  TTabDecision tabDecision_;
  TDecisionSideFields side_;
  std::string sdiagnNotHTML_;
  std::string sdiagn_;
  std::int32_t baseECGID_ = 0;
  std::int32_t procRequestCount_ = 0;
  std::int32_t FPacientNum = 0;                 // the study under work
  std::vector<plat::db::Row> earlierStudies_;  // rows of the earlier-studies list SetDinMode opened
};

namespace Base {
// The single back-end form.
extern std::unique_ptr<TFBase> FBase;
// The version line set-up logs.
inline constexpr std::string_view VersionText = "Version 20240508";

// StudyList, DateStudyList, EKCodes, LastPatID, AddrStudyID and KatCreated:
// service/record/RecordHost.h.
// Patient and study ids that an upload or a catalogue import receives, and
// whether it registers the study as well as the patient. A registration
// keeps its own in its TRegistration (service/intake/Registration.h) and
// sets StudyID for the ECG store (SaveECG), which reads it.
extern std::int32_t PacientID;
extern std::int32_t StudyID;
extern bool SNRecord;

// The shared scratch stream of blobs (the study loads' long-lead recording).
extern std::vector<std::uint8_t> tmp_stream;
// Object (patient) id of the measurement folder being read; once the
// registration has stored its study, the id of the study's patient.
extern std::string DynStr;
// The shared working ECG record, created on first use and kept.
extern std::unique_ptr<TQ12ECGObj> Q12ff;
// The city archive's folder (ecg.ini [Common] Address).
extern std::string ArchPath;
// FILENAME of the last description file IsLongTermMeasurement read.
extern std::string sparcFileName;

// One update of study row id (bound as ":id"; bind sets the other values)
// in a transaction of its own, between the trace lines "begin id=<id>
// decision is null" and "end id=<id> decision is null" (source trace, only
// while the study has no decision) and, when write is not empty, the lines
// "update ExecSQL <column> <id>" and "update Commit <column> <id>" (source
// write) around the statement and its commit.
void UpdateStudyRow(plat::db::Database& db, std::string_view trace, std::string_view write, std::string_view column,
                    std::int32_t id, std::string_view sql, const std::function<void(plat::db::Statement&)>& bind);

// The location of a database file in a database folder: in a server folder
// (host:path) as written, in a local one found whatever the case of names.
std::string DatabaseFile(const std::string& folder, std::string_view file);
// Opens DBPath/Q12.fdb (structure checked) as the installation's
// administrator; TMyException(source, "Нет соединения с базой: " + the
// database's error) when it does not open.
plat::db::Database OpenMainDatabase(std::string_view source);
// A study's TimeID: day, month, year modulo 100, hour, minute and second of
// its registration time, two digits each ("050324090703").
std::string TimeID(plat::TDateTime InputDateTime);
// The form of the legacy card's texts: trimmed (blanks and control
// characters), Latin letters a..z upper-cased, other characters kept.
std::string CardText(std::string_view s);

// A condition on a study's domains column for a user's comma-separated
// domain list (entries untrimmed, empty ones dropped): the study's domains
// start with an entry; the open form also lets studies without domains
// (null or empty) through. Entries are bound as parameters named
// <prefix>0, <prefix>1, ...; a list without entries gives no condition
// (empty sql).
struct TDomainCondition {
  std::string sql;  // "(...)" or ""
  std::vector<std::pair<std::string, std::string>> params;
  void bind(plat::db::Statement& q) const;
};
TDomainCondition DomainCondition(std::string_view column, std::string_view domains, bool open,
                                 std::string_view prefix = "dom");

// The first patient (by id) of that surname, first name and patronymic
// (compared as values, a missing one as empty), birth date and gender; 0
// for none.
std::int32_t FindPatientByName(plat::db::Database& db, const std::string& fam, const std::string& name,
                               const std::string& pname, plat::TDateTime birth, int gender);

// The studies registered by the current upload, and the patient of the
// last one; the measurement package sets the patient of its own study.
extern std::vector<std::int32_t> StIDList;
extern std::int32_t ForPacID;

// What TabDecision's OnChange runs: TabDecisionChange (service/intake/Registration.h), which the
// intake (service/intake/DinAuto.cpp, where it is defined) registers; null,
// nothing is laid out.
extern void (*DecisionTabChange)(TFBase&);

// Appends the domain unless it is blank or already listed (compared exactly).
void addDomainToList(std::string_view domain, std::vector<std::string>& deviceList);
// The text of the last child of the XML file's root element named ZONE in
// any case; "" when there is none. FileError or TMyException when the file
// cannot be read or is not well-formed.
std::string getZone(const std::string& FName);
// Appends sRootDir + name of each immediate sub-folder of sRootDir (which
// ends with a separator), in the order the file system lists them.
void GetSubDirs(const std::string& sRootDir, std::vector<std::string>& slt);
// Adds to subZoneList (with addDomainToList) the level-lev prefix (parts 0
// to lev joined with ".", empty parts dropped) of each dotted zone name of
// ishZoneList that has at least lev + 1 parts.
void getSubZoneList(int lev, const std::vector<std::string>& ishZoneList, std::vector<std::string>& subZoneList);
} // namespace Base

} // namespace q12
