// The engine call (EngineCall.h) and ProcessingJSON, the analysis of one
// stored study.
#include "service/intake/EngineCall.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/BaseLog.h"
#include "core/EngineImportSpan.h"
#include "core/Q12ECG.h"
#include "core/unitMyException.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Path.h"
#include "platform/SharedLibrary.h"
#include "service/backend/Base.h"
#include "service/backend/StudyLoad.h"
#include "service/record/VelunarECG_DB.h"
#include "service/signal/ecgJSON.h"

namespace q12 {

namespace {

using ProcessListECGMSFn = std::int32_t (*)(std::int32_t, std::int32_t, const std::uint8_t*);

// Deleting and reading both take their path from here, so they look for the file in the same way.
std::filesystem::path resultFile(const std::string& workFolder) {
  return plat::resolveCase(plat::includeTrailingSep(workFolder) + std::string(kEngineResultName));
}

} // namespace

// The two parts are joined without a separator, so programFolder() has to end with one.
std::string EngineLibraryFile() { return plat::programFolder() + std::string(kEngineLibraryName); }

void RemoveEngineResult(const std::string& workFolder) {
  const std::filesystem::path result = resultFile(workFolder);
  std::error_code ec;
  // A missing file is no error for remove and leaves ec clear, so a first run in a fresh folder
  // passes. A file that exists but cannot be deleted must stop the call, because its old content
  // would later be read as the new answer.
  std::filesystem::remove(result, ec);
  if (ec)
    throw TMyException(ErrorKind::Storage, "ProcessingJSON",
                       "the earlier result " + result.string() + " cannot be deleted: " + ec.message());
}

void RunEngine(std::string_view request) {
  // Loaded by its path at each call: the loader hands back the instance it
  // holds. A file cut short is refused before it is mapped (touching a
  // segment past its end would kill the server).
  const std::string file = EngineLibraryFile();
  void* handle = nullptr;
  try {
    handle = plat::openSharedLibrary(file);
  } catch (const plat::LibraryError& e) {
    // Loader errors are rethrown as Engine errors, so callers handle one exception type whether
    // the library or its export is at fault.
    throw TMyException(ErrorKind::Engine, "ProcessingJSON",
                       "the analysis library " + file + " cannot be loaded: " + e.what());
  }
  // The name is a string_view, which promises no terminating zero; the temporary string supplies
  // it and lives until dlsym returns.
  void* symbol = dlsym(handle, std::string(kEngineExport).c_str());
  if (symbol == nullptr)
    throw TMyException(ErrorKind::Engine, "ProcessingJSON",
                       "the analysis library " + file + " has no export " + std::string(kEngineExport));
  ProcessListECGMSFn process = nullptr;
  static_assert(sizeof process == sizeof symbol);
  // The address is copied bytewise because dlsym answers an object pointer, which standard C++
  // need not allow to be cast to a function pointer. The assertion above makes sure both have the
  // same size.
  std::memcpy(&process, &symbol, sizeof process);

  // Four bytes of length, then the text. A request of 300 bytes takes a buffer of 304 that begins
  // 2C 01 00 00 on a little-endian machine. No zero follows the text, so the length is what tells
  // the engine where it ends; being 32 bits wide, it limits a request to under 4 GiB.
  std::vector<std::uint8_t> buffer(4 + request.size());
  const auto length = static_cast<std::uint32_t>(request.size());
  std::memcpy(buffer.data(), &length, 4);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!request.empty()) std::memcpy(buffer.data() + 4, request.data(), request.size());
  // The engine gets the address of the text, not of the buffer, and finds the length just before
  // it. The buffer is freed on return, so the pointer is valid during the call alone.
  process(0, 0, buffer.data() + 4);  // its answer is the file it writes
}

std::vector<std::uint8_t> ReadEngineResult(const std::string& workFolder) {
  const std::filesystem::path result = resultFile(workFolder);
  std::error_code ec;
  // With ec given, a missing file answers false instead of throwing, and so does a folder of that
  // name; both are reported as no result. An empty file passes and gives an empty vector.
  if (!std::filesystem::is_regular_file(result, ec))
    throw TMyException(ErrorKind::Engine, "ProcessingJSON",
                       "the analysis engine wrote no result (" + result.string() + ")");
  const std::string bytes = plat::readFileBytes(result);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> CallEngine(std::string_view request, const std::string& workFolder) {
  // The order is what ties the answer to this call: once the old file is gone, a file found
  // afterwards was written since.
  RemoveEngineResult(workFolder);
  RunEngine(request);
  return ReadEngineResult(workFolder);
}

std::string LogAnalysedSpan(std::string_view source, const std::string& what, const TQ12ECGObj& sent,
                            double recordedSeconds) {
  // The request's EDF holds every second of the ECG sent.
  const long seconds = sent.LenghtECGSec();
  const TEngineImportSpan span = EngineImportSpan(sent.Frequency(), seconds, seconds * sent.Frequency());
  // A shortfall under one sample counts as analysed whole. At 250 per second the limit is 0.004 s:
  // 38 s recorded with 30 s kept is logged, 30.002 s is not. The rate is tested first, which also
  // keeps the division from meeting zero.
  if (span.rate <= 0 || recordedSeconds - span.keptSeconds < 1.0 / span.rate) return std::string();
  const std::string text = what + ": the engine analyses the first " + plat::floatToStrFix(span.keptSeconds, 15, 1) +
                           " s of the " + plat::floatToStrFix(recordedSeconds, 15, 1) + " s recorded";
  BaseLog::SaveToLog(source, text);
  return text;
}

bool HasSendableEcg(plat::db::Database& db, std::int32_t study) {
  // One id is enough, as only the existence of a row is asked.
  return !StudyLoad::Rows(db,
                          "select first 1 id from ecg where study_id = :id and (\"TYPE\" in (0, 14, 15, 18, 19, 20) or "
                          "(\"TYPE\" = 13 and leads_count = 12))",
                          study)
              .empty();
}

TStudyAnalysis ProcessingJSON(TFBase& base, std::int32_t num, std::int32_t comparedWith) {
  const std::string id = std::to_string(num);
  return GuardStep("ProcessingJSON num=" + id, [&] {
    plat::db::Database& db = base.MainDatabase();
    // The study analysed has to stand last, because its index is taken as size - 1 below.
    // Comparing 12 with 7 gives the list 7, 12 and index 1; 12 alone gives index 0.
    if (comparedWith > 0 && HasSendableEcg(db, comparedWith)) Base::StudyList = {comparedWith, num};
    else Base::StudyList.assign(1, num);
    std::optional<nlohmann::ordered_json> request = GuardStep("ProcessingJSON getECGListJSON num=" + id, [&] {
      return getECGListJson(base.Analysis(), db, Base::StudyList, static_cast<std::int32_t>(Base::StudyList.size()) - 1,
                            Base::Q12ff);
    });
    TStudyAnalysis analysis;
    // Returning here leaves requested false, and the engine is not called.
    if (!request) return analysis;
    analysis.requested = true;
    const std::string text = request->dump();
    const std::string folder = (*request)["CurrentDir"].get<std::string>();
    request.reset();
    // The steps of CallEngine are made one by one here, so a failed run and a missing answer are
    // reported under different names.
    GuardStep("ProcessingJSON DLLHandle num=" + id, [&] {
      RemoveEngineResult(folder);
      RunEngine(text);
    });
    // The request's last item, the study analysed, holds the ECG left in the buffer.
    if (Base::Q12ff) LogAnalysedSpan("ProcessingJSON", "study " + id, *Base::Q12ff, Base::Q12ff->LenghtECGSec());
    const std::vector<std::uint8_t> result =
        GuardStep("ProcessingJSON result.json num=" + id, [&] { return ReadEngineResult(folder); });
    // The result stays empty when the engine answered with its failure text, while requested is
    // already true; callers can so tell "not sent" from "sent but not analysed".
    analysis.result = GuardStep("ProcessingJSON LoadDecisionFromJSON num=" + id,
                                [&] { return base.Analysis().ReadDecisionFromJSON(result); });
    return analysis;
  });
}

} // namespace q12
