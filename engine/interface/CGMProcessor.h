// Unit unitCGMProcessor: the engine object TCGMProcessor, which drives one
// export call: the request and its ECG items, the two study records of the
// pair being analysed, the series pass with one TDinamicParams record per
// request item, the main pass over the newest item and its predecessor, and
// the result document. Everything else the analysis works on is the
// process-wide analysis state (engine/state/AnalysisState.h).
//
// One engine object exists per export call: the exports create it, run the
// request and free it. The engine is not reentrant (the exports serialise
// their callers).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Glob.h"
#include "core/PacientInfoEngine.h"
#include "core/Us_glob.h"
#include "engine/interface/AnalysisReuse.h"
#include "engine/interface/JsonWriter.h"
#include "engine/rules/EcgSeries.h"
#include "engine/state/AnalysisState.h"
#include "platform/DateTime.h"

namespace q12e {

// A key that a list request or an ECG item must hold and does not: the list
// exports name it in their failure reply. `current` tells an item key of the
// current ECG's item from one of its previous ECG's item.
class MissingKeyError : public std::runtime_error {
public:
  MissingKeyError(std::string key, std::string message, bool current = true)
      : std::runtime_error(std::move(message)), key_(std::move(key)), current_(current) {}
  const std::string& key() const { return key_; }
  bool current() const { return current_; }

private:
  std::string key_;
  bool current_;
};

// The request's items, the two study records of the pair, the results kept
// per item and the base line list are the fields of TSeriesHost, the part
// of the engine object that the series conclusion works with.
class TCGMProcessor : public TSeriesHost {
public:
  // TCGMProcessor.Create: floating-point rounding to nearest, debug flag
  // clear, two fresh study records, empty RR texts and base line list.
  TCGMProcessor();
  // TCGMProcessor.Destroy: frees the study records, empties the run-time
  // phrase tables and the reference tables.
  ~TCGMProcessor() override;
  TCGMProcessor(const TCGMProcessor&) = delete;
  TCGMProcessor& operator=(const TCGMProcessor&) = delete;

  // ---- Fields -------------------------------------------------------------
  std::int32_t LayoutMode = 1;  // 1 single layout, 2 grouped six leads, 3 three groups of four
  std::int32_t LeadKind = 8;    // 8 for twelve leads, else the lead count
  // Texts of the current item, kept as read.
  std::string InputDateTime, PrintFrom, Type, Description, ivr, TypeOrigin;
  std::string PrevRRText;    // RR text of the previous ECG of the last pair (rrIntervals_previous)
  std::string RRText2;       // text of rrIntervals2 of the last result document
  bool StepSamples = false;  // the loaded 250-Hz record is a stepped test signal
  std::int32_t BaseEcgNumber = 0;      // the base ECG named by the series conclusion
  plat::TDateTime BaseEcgDate = 0;
  bool Debug = false;
  std::int32_t CalibrationTest = 0;  // the test signal recognised in the current record, 0 = none
  // The analyses of the call's records: run, or put back where one of the
  // same record in the same state ran before.
  TAnalysisReuse Analyses;
  // The loads of the call's records: run, or put back where the same record
  // was loaded from the same layout values before.
  TLoadReuse Loads;
  // The folder whose "us" subfolder holds the reference tables: the
  // request's working folder (ProcessListECGMS) or the host's current
  // folder (the JNI exports). Absolute.
  std::string WorkFolder;

  // ---- Request and items ----------------------------------------------------
  // TCGMProcessor.InitPaths: clears channel 0; Path2 := WorkFolder + "/us/".
  void InitPaths();
  // "InputDateTime" of an item: "dd.mm.yyyy hh:nn:ss" (date separator ".",
  // time separator ":"). A missing key or another form raises.
  static plat::TDateTime GetInputDateTime(std::string_view item);
  // The same for an item of the request, from its parse kept by the engine
  // object (any other text is parsed as above).
  plat::TDateTime InputDateTimeOf(std::string_view item);
  // The engine reset before every ECG pair: ClientType := 0, the run-time
  // phrase tables, the reference tables from Path2 (a failed load is
  // absorbed), LayoutMode 1, LeadKind 8, LeadOrder and both records' Ot1
  // 1..12, the current record 10 s long and the previous one taking its
  // Strok1, ecg_type and length.
  void InitStandardECGEMIAS();
  // Parse and import of the current item into rec, and of the previous item.
  void LoadECGDataVUVUZ(std::string_view item, TPacientInfo& rec) override;
  void ParsePreviousECGItem(std::string_view item, TPacientInfo& rec) override;

  // ---- Driver ----------------------------------------------------------------
  // The main pass: the current item with its previous item (or none) and
  // the reply (the JSON result, or the XML envelope in XML reply mode). Each
  // step that fails raises with its prefix ("ERROR Path2 ", "ERROR
  // InitStandardECGEMIAS ", "ERROR LoadECGDataVUVUZ ", "ERROR Processing ",
  // "error in CreateDiagn ", "error in destroy TConclLogger.").
  void ProcessECG(std::string_view current, std::optional<std::string_view> previous, std::string& reply,
                  bool xmlReply);
  // Analyses the pair of the two study records: the previous ECG (when its
  // number is above 0), then the current one.
  void ProcessECGPair() override;
  // The lead layout of the current ECG before it is loaded (ProcessECGPair
  // sets it once the previous ECG is done): LeadOrder := its Ot1; AnalysisMode 1 for six leads per group
  // (without chest leads), 5 for four or fewer, 2 for three groups of four,
  // else 0; LeadsPerGroup := its Strok1.
  static void SetCurrentLayout(const TPacientInfo& cur);
  // The series pass over Items; absorbs its failures.
  void fillDinamicParams();
  // The RR text of row 1 of the cycles: the first position, then the
  // intervals, in milliseconds at 250 samples per second, joined by ",".
  std::string RRIntervalsText() const;

  // ---- Result document ---------------------------------------------------------
  std::string CreateDiagn();
  TJsonObjectRef MainParametersJSON();
  TJsonObjectRef ParametersTableJSON() const;
  TJsonObjectRef DecisionJSON() const;
  TJsonObjectRef DynamicDecisionJSON(int Mode) const;
  TJsonObjectRef SeriesDecisionJSON() const;
  std::string RRIntervals2Text() const;
  std::string ShortCommentText() const;
  // Conclusion code lists.
  std::vector<std::string> EKCodesText() const;
  static bool HasConclusionCode(int code);
  static void AddLocationCodes(std::vector<std::string>& list, int code);
  std::string RohmineCodesText() const;
  static int RohmineCode(int code, int flag, int rule);
  // The calibration test signal (1..19) that the measurements of a stepped
  // test recording match, 0 for none.
  static int RecogniseCalibrationTest();

private:
  // What the parse of a request item gives, kept for the rest of the call
  // (engine/interface/ItemImport.cpp): the item object and the recording
  // its "Data" holds, or the failure that text gives.
  struct ParsedItem;
  // The kept parse of a request item (the text of Items[k] itself, not a
  // copy), made when first asked for; nullptr for any other text. A text
  // that is not a JSON object raises as its parse does, every time.
  const ParsedItem* parsedItem(std::string_view item);
  static ParsedItem parseItemText(std::string_view text);
  std::vector<std::shared_ptr<const ParsedItem>> parsedItems_;  // by item of Items
  std::uint64_t parsedGeneration_ = 0;                          // the generation of Items they belong to
  void parseItem(std::string_view item, TPacientInfo& rec, bool current);
  // Keeps item i's results (with the cycle tables on the first save).
  void saveItemResults(int i, bool withCycles);
  std::string tracePass_ = "main";  // pass named in the state trace
};

// The XML reply around the Base64 HTML conclusion (Windows-1251 text): the
// conclusion is carried twice, as ComputerDiagnose1251 and Diagnose1251.
std::string XmlEnvelope(std::string_view conclusionBase64);

// unitCGMProcessor.SplitText: the non-empty pieces of text between the
// occurrences of the one-character delimiter.
std::vector<std::string> SplitText(std::string_view text, char delimiter);
// Whole days from the earlier of two moments to the later.
int DaysBetween(plat::TDateTime a, plat::TDateTime b);
// A measurement value of the record, 0 when it is not a finite number.
double Measured(float v);

// The trace and log hooks of the engine: every trace and log line goes here
// and nothing is written.
namespace EngineLog {
void Trace(std::string_view text);
void WriteLogLine(std::string_view text, bool flag);
} // namespace EngineLog

} // namespace q12e
