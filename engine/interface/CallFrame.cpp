/*
 * Carries a request from its raw text to its reply, turning failures along the way into reply
 * texts or return codes. A processing call starts by replacing the one engine object and resetting
 * the shared analysis state, then sets the working folder, runs the passes and frees the engine.
 * List requests go through a bounded parse, a check of the item list, the series pass over the
 * items and the main pass over the newest one. The engine and the analysis state are shared by the
 * whole process, so callers must hold EngineLock for the length of a call.
 */
#include "engine/interface/CallFrame.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "core/Base64.h"
#include "core/ConclLogger.h"
#include "engine/interface/CGMProcessor.h"
#include "engine/state/StateTrace.h"
#include "platform/FileIO.h"
#include "platform/Json.h"
#include "platform/Path.h"

namespace q12e {

namespace {

using json = nlohmann::json;

// The engine object, made on the first call: an engine that a host leaves
// behind (Initialize without Finalize) is then freed at exit or unload before
// the shared units' tables, which its release empties, are destroyed.
std::unique_ptr<TCGMProcessor>& engine() {
  static std::unique_ptr<TCGMProcessor> e;
  return e;
}

std::string hostFolder() {
  // The error_code form of current_path does not throw; when the folder cannot be determined, "."
  // still gives callers a usable relative path.
  std::error_code ec;
  const auto p = std::filesystem::current_path(ec);
  return ec ? std::string(".") : p.string();
}

} // namespace

namespace {

// Accepts a whole positive decimal number and nothing after it: "200" gives 200, while "200k"
// stops at the k and gives the fallback, as do "0" and an empty value.
std::size_t limitFromEnvironment(const char* variable, std::size_t fallback) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old value would make a
  // good number look out of range.
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  // The minus test is needed because strtoull accepts a sign and wraps the result: "-1" would
  // otherwise become the largest possible limit.
  if (errno != 0 || *end != '\0' || v == 0 || text[0] == '-') return fallback;
  return static_cast<std::size_t>(v);
}

// A key missing from item i of the request, named as the reply gives it.
std::string itemHasNo(std::size_t i, const std::string& key) {
  return "\"Item" + std::to_string(i) + "\" has no \"" + key + "\"";
}

// The failure reply of a request beyond a bound.
std::string limitReply(const RequestLimitError& e) { return std::string(kListFailed) + ": " + e.what(); }

// Without its reference tables the engine would answer every ECG as if it
// had no finding: a "us" folder of the working folder (any letter case)
// that is missing or cannot be read is a failure, the folder named.
std::string referenceFolderProblem(const std::string& workFolder) {
  const std::filesystem::path folder = plat::resolveCase(plat::includeTrailingSep(workFolder) + "us");
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return "the reference tables folder \"" + folder.string() + "\" does not exist";
  // Opening the folder finds one that exists but refuses to be listed, which is_directory alone
  // would let through.
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return "the reference tables folder \"" + folder.string() + "\" cannot be read: " + ec.message();
  return {};
}

} // namespace

RequestLimits CurrentRequestLimits() {
  return {limitFromEnvironment(kMaxRequestBytesVariable, kDefaultMaxRequestBytes),
          limitFromEnvironment(kMaxItemsVariable, kDefaultMaxItems)};
}

json ParseListRequest(std::string_view request, const RequestLimits& limits) {
  // A text of exactly maxBytes still passes.
  if (request.size() > limits.maxBytes)
    throw RequestLimitError("the request of " + std::to_string(request.size()) + " bytes is larger than the " +
                            std::to_string(limits.maxBytes) + " allowed (" + kMaxRequestBytesVariable + ")");
  return plat::parseJson(request);
}

std::vector<std::string> ListRequestItems(const json& j, const RequestLimits& limits) {
  if (!j.is_object()) throw std::runtime_error("the request is not a JSON object");
  const auto count = j.find("ItemsCount");
  if (count == j.end()) throw MissingKeyError("ItemsCount", "the request has no \"ItemsCount\"");
  // Stays -1 for a value of any other type, such as 2.5, true or null, so these end in the same
  // refusal as a negative count.
  long long n = -1;
  if (count->is_number_integer() || count->is_number_unsigned()) {
    n = count->get<long long>();
  } else if (count->is_string()) {
    const std::string s = count->get<std::string>();
    std::size_t used = 0;
    try {
      n = std::stoll(s, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // The whole text must be used up: "3" reads 1 of 1 characters and counts, "3 items" reads 1 of
    // 7 and is refused.
    if (used == 0 || used != s.size()) n = -1;
  }
  if (n < 0) throw std::runtime_error("\"ItemsCount\" is not a whole number of items");
  // Tested before the loop, so an oversized count costs no item copies. n is not negative here, so
  // the cast keeps its value.
  if (static_cast<unsigned long long>(n) > limits.maxItems)
    throw RequestLimitError("the request has " + std::to_string(n) + " items, more than the " +
                            std::to_string(limits.maxItems) + " allowed (" + kMaxItemsVariable + ")");
  std::vector<std::string> items;
  // The count decides what is read: with "ItemsCount" 2, Item0 and Item1 must be there and an
  // Item2 is ignored.
  for (long long i = 0; i < n; ++i) {
    const std::string key = "Item" + std::to_string(i);
    const auto it = j.find(key);
    if (it == j.end()) throw MissingKeyError(key, "the request has no \"" + key + "\"");
    // An item is the JSON of one ECG as a text; any other value is refused
    // (never written back as text here).
    if (!it->is_string()) throw std::runtime_error("\"" + key + "\" is not a text holding an ECG item");
    items.push_back(it->get<std::string>());
  }
  return items;
}

std::string RunListRequest(TCGMProcessor& e, const json& j) {
  std::vector<std::string> items;
  try {
    // The limits are left to their default argument, so the environment is read again here,
    // separately from the parse.
    items = ListRequestItems(j);
  } catch (const RequestLimitError& ex) {
    return limitReply(ex);
  } catch (const MissingKeyError& ex) {
    return std::string(kListFailed) + ": " + ex.what();
  } catch (const std::exception& ex) {
    EngineLog::Trace(ex.what());
    return std::string(kListFailed);
  }
  const std::size_t n = items.size();
  // Must come before the main pass, where n - 1 would wrap round for an empty list.
  if (n == 0) return std::string(kMainPassFailed);
  if (const std::string problem = referenceFolderProblem(e.WorkFolder); !problem.empty())
    return std::string(kListFailed) + ": " + problem;
  try {
    // The engine takes over the texts before any pass runs, because its kept parses belong to the
    // elements of Items themselves; a copy of an item would be parsed again.
    e.Items = std::move(items);
    e.DinamicParams.assign(n, TDinamicParams{});
    SeriesDates.assign(n, 0.0);
    // Every item's date is read before the passes start, so one bad date refuses the whole
    // request, even for an item that the main pass does not use.
    for (std::size_t i = 0; i < n; ++i) {
      try {
        SeriesDates[i] = e.InputDateTimeOf(e.Items[i]);
      } catch (const MissingKeyError& ex) {
        return std::string(kListFailed) + ": " + itemHasNo(i, ex.key());
      }
    }
  } catch (const std::exception& ex) {
    EngineLog::Trace(ex.what());
    return std::string(kListFailed);
  }
  e.fillDinamicParams();
  std::string reply;
  try {
    // These views point into e.Items, which must stay unchanged until ProcessECG returns. With
    // three items the current ECG is Items[2] and the previous one Items[1]; a single item has no
    // previous.
    const std::optional<std::string_view> previous =
        n >= 2 ? std::optional<std::string_view>(e.Items[n - 2]) : std::nullopt;
    e.ProcessECG(e.Items[n - 1], previous, reply, XmlReplyMode);
  } catch (const MissingKeyError& ex) {
    EngineLog::Trace(ex.what());
    // The flag in the exception tells which of the two items lacked the key: with three items the
    // reply names "Item2" or "Item1".
    reply = std::string(kMainPassFailed) + ": " + itemHasNo(ex.current() ? n - 1 : n - 2, ex.key());
  } catch (const std::exception& ex) {
    EngineLog::Trace(ex.what());
    reply = std::string(kMainPassFailed);
  }
  e.Items.clear();
  return reply;
}

namespace {

bool writeResult(const std::filesystem::path& folder, const std::string& reply) {
  try {
    // A write failure becomes false here, which the caller reports as -1 instead of letting the
    // exception reach the export.
    plat::writeFileAtomic(folder / "result.json", reply);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

} // namespace

bool XmlReplyMode = false;

std::mutex& EngineLock() {
  static std::mutex m;
  return m;
}

// The pointer is borrowed: CreateEngine and FreeEngine both end its life, so it must not be kept
// across calls.
TCGMProcessor* Engine() { return engine().get(); }

void CreateEngine() {
  // The old engine must be gone before the new one is built. Its destructor empties the shared
  // phrase and reference tables, and assigning directly would run it after the new constructor.
  engine().reset();
  engine() = std::make_unique<TCGMProcessor>();
}

void FreeEngine() { engine().reset(); }

void StartRequest() {
  CreateEngine();
  StartRequestState();
  TConclLogger::Destroy();
  plat::zeroFill(Din1);
  plat::zeroFill(rez_din);
  StateTrace::Begin();
}

// Builds the reply from a fixed table, with tags numbered by position: the first row becomes
// <I0><ID>1_2_3</ID><Value>0</Value><Code>0</Code></I0>. Inserting or moving a row therefore
// renames the tags after it. Table texts are written without escaping, so they must not hold XML
// special characters.
std::string ShortECGErrorReply(std::string_view message) {
  struct Element {
    const char* id;
    const char* exists;  // nullptr: no Exists element
    const char* value;
    const char* code;    // nullptr: no Code element
  };
  static constexpr Element elements[] = {
      {"1_2_3", nullptr, "0", "0"},
      {"1_2_3_1", nullptr, "0", "0"},
      {"1_2_3_2", nullptr, "0", "0"},
      {"1_2_4", nullptr, "0", "0"},
      {"1_2_5", nullptr, "0", "0"},
      {"1_2_6", nullptr, "0", "0"},
      {"1_2_8", nullptr, "0", "0"},
      {"1_2_9", nullptr, "0", "?"},
      {"1_2_11", nullptr, "0", "0"},
      {"1_2_12", nullptr, "0", "0"},
      {"1_2_13", nullptr, "0", "0"},
      {"2_1_1_1", "0", "нет", "at0002"},
      {"2_1_1_2", "0", "нет", "at0010"},
      {"2_1_2_1", "0", "нет", "at0003"},
      {"2_1_2_2", "0", "нет", "at0035"},
      {"2_1_2_3", "0", "нет", "at0043"},
      {"2_1_3_1", "0", "нет", "at0002"},
      {"2_1_3_2", "0", "нет", "at0008"},
      {"2_1_3_3", "0", "нет", "at0014"},
      {"2_1_3_4", "0", "нет", "at0039"},
      {"2_1_3_5", "0", "нет", "at0020"},
      {"2_1_3_6", "0", "нет", "at0023"},
      {"2_1_3_7", "0", "нет", "at0033"},
      {"2_1_3_8", "0", "нет", "at0044"},
      {"2_1_4", "0", "нет", "at0056"},
      {"2_1_4_10", "0", "нет", "at0060"},
      {"2_1_5", "0", "нет", "at0002"},
      {"2_1_6", "0", "нет", "at0008"},
      {"2_1_7_1", "0", "нет", "at0016"},
      {"2_1_7_2", "0", "нет", "at0018"},
      {"2_1_7_3", "0", "нет", "at0073"},
      {"2_1_8", "0", "нет", "at0075"},
      {"2_1_9_1", "0", "нет", "at0045"},
      {"2_1_9_3", "0", "нет", "at0068"},
      {"2_1_9_4", "0", "нет", "at0058"},
      {"999", nullptr, "0L7RiNC40LHQutCwINC+0LHRgNCw0LHQvtGC0LrQuCDQrdCa0JMuINCe0YLQutCw0Lcu", nullptr}};
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ROOT><Items>";
  for (std::size_t i = 0; i < std::size(elements); ++i) {
    const Element& el = elements[i];
    const std::string tag = "I" + std::to_string(i);
    x += "<" + tag + "><ID>" + el.id + "</ID>";
    if (el.exists != nullptr) x += std::string("<Exists>") + el.exists + "</Exists>";
    x += std::string("<Value>") + el.value + "</Value>";
    if (el.code != nullptr) x += std::string("<Code>") + el.code + "</Code>";
    x += "</" + tag + ">";
  }
  x += "</Items><RRIntervals></RRIntervals><Log>";
  // Base64 keeps characters such as < or & in the message from breaking the XML.
  x += EncodeBase64Text(message);
  x += "</Log></ROOT>";
  return x;
}

std::string ProcessShortItem(std::string_view item) {
  std::string reply;
  try {
    StartRequest();
    engine()->WorkFolder = hostFolder();
    // Thrown rather than returned, so that a folder problem gets the same prefix and XML form as
    // any other failure.
    if (const std::string problem = referenceFolderProblem(engine()->WorkFolder); !problem.empty())
      throw std::runtime_error(problem);
    engine()->ProcessECG(item, std::nullopt, reply, XmlReplyMode);
  } catch (const std::exception& e) {
    // Replaces whatever the failed run had already put into the reply.
    reply = ShortECGErrorReply(std::string(kShortFailedPrefix) + e.what());
  }
  FreeEngine();
  return reply;
}

std::string ProcessListRequest(std::string_view request) {
  std::string reply;
  try {
    StartRequest();
    engine()->WorkFolder = hostFolder();
    // Needs WorkFolder set first, since the path of the reference tables is built from it.
    engine()->InitPaths();
    json j;
    // An inner try of its own lets a passed bound be named in the reply, while other parse
    // failures give the plain text. Both early returns free the engine themselves.
    try {
      j = ParseListRequest(request);
    } catch (const RequestLimitError& e) {
      FreeEngine();
      return limitReply(e);
    } catch (const std::exception& e) {
      EngineLog::Trace(e.what());
      FreeEngine();
      return std::string(kListFailed);
    }
    reply = RunListRequest(*engine(), j);
  } catch (const std::exception& e) {
    EngineLog::Trace(e.what());
    reply = std::string(kListFailed);
  }
  FreeEngine();
  return reply;
}

int ProcessListRequestToFile(std::string_view request) {
  // Stays empty until the request has named an existing folder; this alone later decides between
  // running the request and answering in the host's folder.
  std::optional<std::filesystem::path> folder;
  std::string reply;
  try {
    StartRequest();
    json j;
    try {
      j = ParseListRequest(request);
      const auto dir = j.is_object() ? j.find("CurrentDir") : j.end();
      if (j.is_object() && dir != j.end() && dir->is_string() && !dir->get<std::string>().empty()) {
        std::error_code ec;
        const std::filesystem::path p = std::filesystem::absolute(plat::nativePath(dir->get<std::string>()), ec);
        // The directory test also turns down a "CurrentDir" that names an ordinary file.
        if (!ec && std::filesystem::is_directory(p, ec)) folder = p;
      }
    } catch (const RequestLimitError& e) {
      reply = limitReply(e);  // unread: written in the host's folder
    } catch (const std::exception& e) {
      EngineLog::Trace(e.what());
    }
    if (folder) {
      engine()->WorkFolder = folder->string();
      engine()->InitPaths();
      reply = RunListRequest(*engine(), j);
    }
  } catch (const std::exception& e) {
    EngineLog::Trace(e.what());
    // If the folder was already found, this text is still written there and the call returns 0,
    // because the code reports where the file went and not whether the analysis worked.
    reply = std::string(kListFailed);
  }
  FreeEngine();
  // The reply is empty here when the parse failed or no folder was named, so the general failure
  // text stands in. A request over the byte bound arrives with its own reply; one over the item
  // bound is answered in its own folder with 0.
  if (!folder) return writeResult(hostFolder(), reply.empty() ? std::string(kListFailed) : reply) ? 1 : -1;
  return writeResult(*folder, reply) ? 0 : -1;
}

} // namespace q12e
