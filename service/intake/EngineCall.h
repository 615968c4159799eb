// Unit EngineCall: the server's binding to the analysis engine library.
//
// The engine is the shared library libEcgEngine.so beside the program (the
// program folder, plat::programFolder()). It is loaded by its path at every
// call with dlopen and never unloaded, so the process keeps one instance
// after the first call (a file whose header or segments do not lie whole
// within it, as a partial copy or a full disk leaves it, is refused before
// it is mapped, as a missing one is); its export ProcessListECGMS(0, 0, request) takes the
// request bytes with their byte count in the four bytes before the first
// one (32-bit little-endian), makes the request's "CurrentDir" its working
// folder and writes result.json there. The engine keeps global state and is
// not reentrant: the back-end calls it from the main thread only.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/record/VelunarECG_DB.h"

namespace plat::db {
class Database;
}

namespace q12 {

class TFBase;
class TQ12ECGObj;

// File name of the engine library in the program folder.
inline constexpr std::string_view kEngineLibraryName = "libEcgEngine.so";
// The engine's export.
inline constexpr std::string_view kEngineExport = "ProcessListECGMS";
// The engine's answer file in its working folder.
inline constexpr std::string_view kEngineResultName = "result.json";

// The library's full path: program folder + kEngineLibraryName.
std::string EngineLibraryFile();

// The three steps of a call, for callers that report them apart:
// RemoveEngineResult deletes a result.json left in the folder (an error when
// it cannot be deleted); RunEngine loads the library and calls the export
// (an error when the library is missing or damaged, does not load or lacks
// the export: the engine is not called); ReadEngineResult answers the bytes of the folder's
// result.json (an error when the engine wrote none).
void RemoveEngineResult(const std::string& workFolder);
void RunEngine(std::string_view request);
std::vector<std::uint8_t> ReadEngineResult(const std::string& workFolder);

// Runs the engine on one request (its JSON text) whose working folder
// ("CurrentDir") is workFolder, and answers the bytes of the result.json it
// wrote there. A result.json already in the folder is deleted first, so the
// answer is always this call's. Errors (std::runtime_error, with the
// library's or the file system's message): the old result.json cannot be
// deleted; the library does not load or lacks the export (the engine is not
// called); the engine wrote no result.json, or it cannot be read.
// The engine's own failures ("ERROR ...") are its answer, not errors here.
std::vector<std::uint8_t> CallEngine(std::string_view request, const std::string& workFolder);

// The engine analyses a long recording over its start only (it keeps at
// most 30,000 samples per lead at 250, 500 and 1,000 per second, 60 s at the
// other rates: core/EngineImportSpan.h). When it does with `sent`, the ECG
// a request sends as its current one, of a recording `recordedSeconds`
// long, the operation log says so ("<source>, <what>: the engine analyses
// the first 30.0 s of the 38.0 s recorded"); the text logged, empty when
// the recording is analysed whole.
std::string LogAnalysedSpan(std::string_view source, const std::string& what, const TQ12ECGObj& sent,
                            double recordedSeconds);

// Whether the study has an ECG row that an engine request sends: a resting
// ECG of a main kind the study loader takes (TYPE 0, 14, 15, 18, 19, 20, or
// 13 with twelve leads). A 13 of fewer leads is stored but never sent.
bool HasSendableEcg(plat::db::Database& db, std::int32_t study);

// What the analysis of a stored study gave: whether a request could be
// built for it, and the analysis the engine answered (none for its failure
// text).
struct TStudyAnalysis {
  bool requested = false;
  std::optional<TEngineResult> result;
};

// Analyses the stored study num with the engine (a request of this study
// alone; Base::StudyList := [num]) and reads its result.json into the
// back-end's analysis object (line lists; the tables come back in the
// answer and are published, TVelunarECG_DB::ReadDecisionFromJSON). A study
// whose ECG cannot be sent changes nothing and answers requested false.
// Failures raise TMyException("ProcessingJSON num=<num>", message) after an
// error-log line of the failing step: "ProcessingJSON getECGListJSON num=",
// "ProcessingJSON DLLHandle num=" (library missing, no export, earlier
// result.json not deletable), "ProcessingJSON result.json num=" (the engine
// wrote no result.json), "ProcessingJSON LoadDecisionFromJSON num=". With
// comparedWith above 0 the request holds that earlier study before num
// (Base::StudyList := [comparedWith, num]), so the engine compares num with
// it and the comparison lines (DDin) and tactics (DTakt) are read too; an
// earlier study without an ECG that a request sends (HasSendableEcg) is left
// out and num is analysed alone.
TStudyAnalysis ProcessingJSON(TFBase& base, std::int32_t num, std::int32_t comparedWith = 0);

} // namespace q12
