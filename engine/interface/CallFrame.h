// The call frame of the engine library's exports: the single engine object,
// the reply mode, and what each processing export does with its request
// and its failures. The exports themselves (exports/EcgEngineExports.cpp)
// only convert the host's data, take the process-wide lock and call these.
#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace q12e {

class TCGMProcessor;

// The exports' lock: the engine keeps one global analysis state, so one
// call runs at a time.
std::mutex& EngineLock();

// On after the Java host's Initialize, for the rest of the process: the
// processing exports answer with the XML envelope instead of the JSON result.
extern bool XmlReplyMode;

// The engine object: nil while none exists.
TCGMProcessor* Engine();
// Frees the engine object (if any) and creates a new one.
void CreateEngine();
void FreeEngine();
// The start of every processing call: a new engine object and a fresh
// analysis state, so that nothing of an earlier request (samples, tables,
// comparison state, conclusion lines that a failed call left in the
// collector) is seen by this one; the state trace reads its folder again.
void StartRequest();

// Replies of the list exports.
inline constexpr std::string_view kMainPassFailed = "ERROR Processing List ECG";
inline constexpr std::string_view kListFailed = "ERROR processing list ECG";
// Message prefix of a failed ProcessShortECG.
inline constexpr std::string_view kShortFailedPrefix = "Error: ошибка обработки ЭКГ. Отказ. ";

// ProcessShortECG: the reply for one ECG item (the JSON result, the XML
// envelope in XML reply mode, or the error reply). Never raises; the engine
// object is freed afterwards. The reference tables are read from the "us"
// folder of the host's current folder; the error reply names that folder
// when it is missing or cannot be read.
std::string ProcessShortItem(std::string_view item);

// ProcessListECG: the reply for a list request; the reference tables are
// read from the "us" folder of the host's current folder. Never raises.
// (The export answers a request of no bytes with the empty reply, which
// Java receives as null.)
//  - a request that cannot be read (not a JSON object, "ItemsCount" not a
//    whole number or negative), a bad "InputDateTime" of an item, or a
//    failure around the passes: "ERROR processing list ECG";
//  - a request without "ItemsCount" or a named item, or an item without
//    "InputDateTime": "ERROR processing list ECG: " and the key missing
//    ("the request has no "Item2"", ""Item0" has no "InputDateTime"");
//  - a request beyond the bounds (RequestLimits): "ERROR processing list
//    ECG: " and the bound;
//  - a "us" folder of the working folder that is missing or cannot be read:
//    "ERROR processing list ECG: " and the folder;
//  - no items, or a failed main pass: "ERROR Processing List ECG"; when the
//    main pass failed because its current or previous item lacks a key it
//    needs ("Description", "PrintFrom", "Type", "Data"), followed by ": "
//    and the key missing (""Item1" has no "PrintFrom"");
//  - a failure of the series pass is absorbed.
std::string ProcessListRequest(std::string_view request);

// The parsed list request on the engine object (its WorkFolder set and
// InitPaths done): the items, the series pass, the main pass; the reply as
// ProcessListRequest gives it once the request is read.
std::string RunListRequest(TCGMProcessor& engine, const nlohmann::json& request);

// ProcessListECGMS: runs a list request and writes the reply's bytes to
// result.json in the folder the request names in "CurrentDir" (absolute;
// a relative name counts from the host's current folder). The host's current
// folder is never changed. Returns:
//   0  result.json written in that folder (whatever the reply);
//   1  the request names no existing folder (it is not JSON or has no
//      "CurrentDir", or the folder does not exist): "ERROR processing list
//      ECG" written to result.json in the host's current folder instead, so
//      no earlier result.json is taken for this request's answer; the same
//      for a request of more bytes than the bound, with the bound's reply;
//  -1  result.json could not be written.
int ProcessListRequestToFile(std::string_view request);

// Bounds of a list request, so that one request cannot hold the engine for
// minutes and take gigabytes: its size in bytes and its item count. The
// environment variables Q12_ENGINE_MAX_REQUEST_BYTES and
// Q12_ENGINE_MAX_ITEMS of the host process set them (a positive whole
// number; anything else keeps the default). A request beyond them gets the
// reply "ERROR processing list ECG: " and the bound it passes.
inline constexpr const char* kMaxRequestBytesVariable = "Q12_ENGINE_MAX_REQUEST_BYTES";
inline constexpr const char* kMaxItemsVariable = "Q12_ENGINE_MAX_ITEMS";
inline constexpr std::size_t kDefaultMaxRequestBytes = 64u << 20;
inline constexpr std::size_t kDefaultMaxItems = 200;
struct RequestLimits {
  std::size_t maxBytes = kDefaultMaxRequestBytes;
  std::size_t maxItems = kDefaultMaxItems;
};
// The bounds in force (read from the environment on every call).
RequestLimits CurrentRequestLimits();
// A request beyond one of the bounds; the message names the bound.
class RequestLimitError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The parse of a list request: its text as JSON (nlohmann's parse_error when
// it is none, plat::JsonDepthError when it nests deeper than
// plat::kJsonMaxDepth), then the ECG items that "ItemsCount" names,
// "Item0", "Item1", ..., oldest first; std::runtime_error when the request
// is no object, "ItemsCount" or a named item is missing, "ItemsCount" is
// not a whole number of items, or an item is not a text. RequestLimitError
// for a text longer than limits.maxBytes (before it is parsed) and for more
// items than limits.maxItems.
nlohmann::json ParseListRequest(std::string_view request, const RequestLimits& limits = CurrentRequestLimits());
std::vector<std::string> ListRequestItems(const nlohmann::json& request,
                                          const RequestLimits& limits = CurrentRequestLimits());

// The error reply of ProcessShortECG: the fixed XML with the Base64 of the
// message in its Log element.
std::string ShortECGErrorReply(std::string_view message);

} // namespace q12e
