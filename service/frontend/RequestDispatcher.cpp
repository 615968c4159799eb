/*
 * Turns the text of one JSON request into the text of one reply, in two halves that may run on
 * different threads. ReadRequest parses the text, finds the row of kOperations whose type equals
 * "Type", and lets that row decode its arguments into a closure that owns them. The closure, run
 * later, calls the handler and words the answer. An exception thrown while reading or during the
 * call is turned into a Failure reply. A key that a row reads must also stand in kArgumentKeys.
 * ProcessRequest runs both halves in turn on the caller's thread.
 */
#include "service/frontend/RequestDispatcher.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/BaseLog.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Json.h"
#include "service/backend/BaseSettings.h"
#include "service/frontend/unitServiceHandler.h"
#include "service/frontend/unitTCPServer.h"

namespace q12 {

namespace Reply {

namespace {
// Puts the value between quotes as it stands, without JSON escaping, so callers may pass only text
// that needs none. The functions below pass Base64, decimal numbers and the words True and False.
std::string inQuotes(std::string_view value) { return "\"" + std::string(value) + "\""; }
} // namespace

// Encoding the text first lets it hold quotes, backslashes or any script without breaking the
// JSON: "abc" gives {"Result": "YWJj"}.
std::string Text(std::string_view text) { return "{\"Result\": " + inQuotes(TNetEncoding_Base64_Encode(text)) + "}"; }

// Has the same shape as Text, so the reply itself does not tell bytes from text; the client knows
// which it gets from the operation it asked for.
std::string Bytes(std::span<const std::uint8_t> bytes) {
  return "{\"Result\": " + inQuotes(TNetEncoding_Base64_EncodeBytesToString(bytes)) + "}";
}

// The number goes out as a quoted decimal text, not as a JSON number and not in Base64: 5 gives
// {"Result": "5"}.
std::string Number(std::int64_t n) { return "{\"Result\": " + inQuotes(std::to_string(n)) + "}"; }

// The flag is a quoted word, not a JSON boolean: id 7 with false gives {"Result": "7",
// "flExpertProcessed": "False"}.
std::string FolderRegistration(std::int32_t id, bool expertProcessed) {
  return "{\"Result\": " + inQuotes(std::to_string(id)) +
         ", \"flExpertProcessed\": " + inQuotes(expertProcessed ? "True" : "False") + "}";
}

// This reply has no "Result" member; the three parts are encoded one by one, so an empty part
// still has its key.
std::string PatientName(std::string_view fam, std::string_view name, std::string_view pname) {
  return "{\"Fam\": " + inQuotes(TNetEncoding_Base64_Encode(fam)) +
         ", \"Name\": " + inQuotes(TNetEncoding_Base64_Encode(name)) +
         ", \"PName\": " + inQuotes(TNetEncoding_Base64_Encode(pname)) + "}";
}

// Mixes two forms: "Result" is the plain decimal id, while "ProcessResult" has to be decoded from
// Base64.
std::string FragmentFolder(std::int32_t id, std::string_view processResult) {
  return "{\"Result\": " + inQuotes(std::to_string(id)) +
         ", \"ProcessResult\": " + inQuotes(TNetEncoding_Base64_Encode(processResult)) + "}";
}

// A client tells a failure by the member "Exception". The code is "-1" for every failure, so what
// went wrong is told by the text alone.
std::string Failure(std::string_view message) {
  return "{\"Exception\" : {\"Code\": \"-1\", \"Text\": " + inQuotes(TNetEncoding_Base64_Encode(message)) + "}}";
}

} // namespace Reply

namespace {

using json = nlohmann::json;

// Every key an operation reads, and "Type": a request's document keeps only
// these (its other members are never read), so that reading a request costs
// no more than its text and the values its operation takes.
constexpr std::array<std::string_view, 30> kArgumentKeys = {
    "Type",
    "Code",
    "Count",
    "Diagnosys",
    "ExpertID",
    "ExpertName",
    "ExpertSignature",
    "InData",
    "MID",
    "MeasurementFolder",
    "MeasurementFormat",
    "MeasurementFragment",
    "MeasurementFragmentFolder",
    "MeasurementID",
    "MeasurementTimeID",
    "MeasurementType",
    "MeasurementsFolder",
    "ObjectID",
    "ObjectName",
    "Params",
    "PatientFolder",
    "ProcessType",
    "Request",
    "TimeID",
    "UID",
    "UpdateFiles",
    "UpdateSubFolders",
    "UserDomains",
    "Version",
    "str",
};

// Serves twice: as the parser's filter in ReadRequest and as the check in Args::value. The
// comparison is exact, so "type" is not taken for "Type".
bool isArgumentKey(std::string_view key) {
  return std::find(kArgumentKeys.begin(), kArgumentKeys.end(), key) != kArgumentKeys.end();
}

// The arguments of one request, read by kind.
class Args {
public:
  // Keeps a reference and copies nothing, so the request document must outlive this object.
  // ReadRequest makes one just for the call of an operation's read function.
  explicit Args(const json& request) : r_(request) {}

  // B: Base64 of UTF-8 text.
  std::string text(const char* key) const {
    const std::vector<std::uint8_t> bytes = decoded(key);
    std::string s(bytes.begin(), bytes.end());
    // The check of the whole request in ReadRequest does not cover this: Base64 is plain ASCII,
    // whatever bytes it stands for, so the decoded text is checked by itself.
    if (!plat::isUtf8(s))
      throw TMyException(ErrorKind::BadInput, "ReadRequest", "\"" + std::string(key) + "\" is not UTF-8 text");
    return s;
  }
  // D: Base64 of bytes.
  std::vector<std::uint8_t> bytes(const char* key) const { return decoded(key); }
  // I: a whole number of 32 bits.
  std::int32_t integer(const char* key) const {
    const json& v = value(key);
    // The JSON library counts unsigned numbers as integers too, so they are shut out here and
    // handled in the second branch. For example, -5 held as signed is returned here, and 5 held as
    // unsigned is returned below. 2147483648 fails the range test and 5.0 is no integer type, so
    // both reach the throw.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      const auto n = v.get<std::int64_t>();
      if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max())
        return static_cast<std::int32_t>(n);
    } else if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()) {
      return static_cast<std::int32_t>(v.get<std::uint64_t>());
    }
    throw TMyException(ErrorKind::BadInput, "ReadRequest",
                       "\"" + std::string(key) + "\" is not a whole number of 32 bits");
  }
  // F: a number.
  double number(const char* key) const {
    const json& v = value(key);
    // Whole numbers pass as well as fractions: 45000 and 45000.5 are both read as a double. A
    // number written as a quoted text is refused.
    if (!v.is_number())
      throw TMyException(ErrorKind::BadInput, "ReadRequest", "\"" + std::string(key) + "\" is not a number");
    return v.get<double>();
  }
  // L: true or false.
  bool boolean(const char* key) const {
    const json& v = value(key);
    // Nothing is converted: the number 1 and the quoted text "true" are refused, as is null.
    if (!v.is_boolean())
      throw TMyException(ErrorKind::BadInput, "ReadRequest", "\"" + std::string(key) + "\" is not true or false");
    return v.get<bool>();
  }

private:
  const json& value(const char* key) const {
    // The parser drops keys that are not in the list, so a row reading an unlisted key would
    // otherwise blame the client for leaving it out. The logic_error points at the table instead;
    // ReadRequest turns it into a Failure reply like other exceptions.
    if (!isArgumentKey(key)) throw std::logic_error(std::string(key) + " is missing from the argument keys");
    const auto it = r_.find(key);
    // A key sent with the value null counts as present here and is refused afterwards by the
    // reader's own check of the kind.
    if (it == r_.end())
      throw TMyException(ErrorKind::BadInput, "ReadRequest", "the request has no \"" + std::string(key) + "\"");
    return *it;
  }
  // Hands out a reference into the request document, so a long encoded fragment is not copied
  // before it is decoded. The reference holds only as long as that document.
  const std::string& base64(const char* key) const {
    const json& v = value(key);
    if (!v.is_string())
      throw TMyException(ErrorKind::BadInput, "ReadRequest", "\"" + std::string(key) + "\" is not a Base64 text");
    return v.get_ref<const std::string&>();
  }
  std::vector<std::uint8_t> decoded(const char* key) const {
    // Only a decoding error is reworded here, to name the key. The exceptions of base64() and
    // value() for a text of the wrong kind or a missing key already name it and pass through.
    try {
      return TNetEncoding_Base64_DecodeStringToBytes(base64(key));
    } catch (const plat::Base64Error& e) {
      throw TMyException(ErrorKind::BadInput, "ReadRequest",
                         "\"" + std::string(key) + "\" is not a Base64 text: " + e.what());
    }
  }
  const json& r_;
};

// Request 18 names a file on the server: it must lie inside the allowed
// roots and be a regular file; its bytes are what the handler receives.
std::vector<std::uint8_t> serverFileBytes(const std::string& path) {
  // From here on the path that ConfinedPath returned is used; the request's own spelling serves
  // only for the error message.
  const std::string file = ConfinedPath(path, "ProcessRequest");
  std::error_code ec;
  // With an error code given, a missing file or one that cannot be examined yields false instead
  // of throwing, so both end as NotFound, and so does a directory.
  if (!std::filesystem::is_regular_file(file, ec))
    throw TMyException(ErrorKind::NotFound, "TServiceHandler.SetMeasurementHolterDiagnosys", "not a file: " + path);
  const std::string bytes = plat::readFileBytes(file);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The main thread's part of a request: the handler's call with the
// arguments read, answering the reply.
using Call = std::function<std::string(TServiceHandler&)>;

// One row of the protocol. read is a plain function pointer, so the lambdas in the table cannot
// capture anything and must take all they need from Args. A row that does not set anyThread stays
// bound to the main thread.
struct Operation {
  const char* type;
  // Reads the arguments (on any thread) into the call.
  Call (*read)(const Args&);
  // The call touches no back-end state: it may run on any thread.
  bool anyThread = false;
};

// The operations in the order in which "Type" is compared; each reads its
// keys in the protocol's order.
const std::array<Operation, 35> kOperations = {{
    {"GetPatientIDsList",
     [](const Args& a) -> Call {
       // Arguments are read before the closure is made, in this row and the others, so a bad one
       // fails in ReadRequest and the handler is never called.
       std::string str = a.text("str");
       // The closure must own its arguments: the request document is gone by the time it runs.
       // Moving the text in avoids a second copy, and capturing it by reference would leave it
       // dangling.
       return [str = std::move(str)](TServiceHandler& h) {
         std::string out;
         h.GetPatientIDsList(str, out);
         return Reply::Text(out);
       };
     }},
    {"UpdatePatientFolder",
     [](const Args& a) -> Call {
       std::string folder = a.text("PatientFolder");
       const bool files = a.boolean("UpdateFiles");
       const bool subFolders = a.boolean("UpdateSubFolders");
       return [folder = std::move(folder), files, subFolders](TServiceHandler& h) {
         h.UpdatePatientFolder(folder, files, subFolders);
         // An empty text is the success reply of an operation that has nothing to return; failures
         // come as exceptions, not as a return value.
         return std::string();
       };
     }},
    {"CreatePatient",
     [](const Args& a) -> Call {
       std::string str = a.text("str");
       return [str = std::move(str)](TServiceHandler& h) {
         std::string out;
         h.CreatePatient(str, out);
         return Reply::Text(out);
       };
     }},
    {"ProcessMeasurementFolder",
     [](const Args& a) -> Call {
       std::string folder = a.text("MeasurementFolder");
       return [folder = std::move(folder)](TServiceHandler& h) {
         // These starting values are what the reply reports if the handler leaves its output
         // arguments untouched.
         bool expert = false;
         std::int32_t id = 0;
         h.ProcessMeasurementFolder(folder, expert, id);
         return Reply::FolderRegistration(id, expert);
       };
     }},
    {"ConvertMeasurementUIDToTimeID",
     [](const Args& a) -> Call {
       std::string uid = a.text("UID");
       return [uid = std::move(uid)](TServiceHandler& h) {
         std::string timeID;
         h.ConvertMeasurementUIDToTimeID(uid, timeID);
         return Reply::Text(timeID);
       };
     }},
    {"SetMeasurementDiagnosys",
     [](const Args& a) -> Call {
       // The order of the reads decides which error the client sees: with both "MeasurementID" and
       // "Diagnosys" missing, the message names "MeasurementID".
       const std::int32_t id = a.integer("MeasurementID");
       std::string diagnosys = a.text("Diagnosys");
       std::string name = a.text("ExpertName");
       std::string signature = a.text("ExpertSignature");
       return [id, diagnosys = std::move(diagnosys), name = std::move(name),
               signature = std::move(signature)](TServiceHandler& h) {
         h.SetMeasurementDiagnosys(id, diagnosys, name, signature);
         return std::string();
       };
     }},
    {"GetMeasurementDiagnosys",
     [](const Args& a) -> Call {
       const std::int32_t id = a.integer("MeasurementID");
       return [id](TServiceHandler& h) {
         std::string out;
         h.GetMeasurementDiagnosys(id, out);
         return Reply::Text(out);
       };
     }},
    {"UploadNewCGMs",
     [](const Args& a) -> Call {
       // Other operations read this key as a 32-bit number. Here it must be a Base64 text, and a
       // number is refused.
       std::string folder = a.text("MeasurementID");  // the folder, under this key
       return [folder = std::move(folder)](TServiceHandler& h) {
         h.UploadNewCGMs(folder);
         return std::string();
       };
     }},
    {"UploadNewCGMs1",
     [](const Args& a) -> Call {
       std::string folder = a.text("MeasurementsFolder");
       return [folder = std::move(folder)](TServiceHandler& h) {
         std::string out;
         h.UploadNewCGMs1(folder, out);
         return Reply::Text(out);
       };
     }},
    {"ProcessMeasurementSpecifically",
     [](const Args& a) -> Call {
       const std::int32_t id = a.integer("MeasurementID");
       const std::int32_t type = a.integer("ProcessType");
       return [id, type](TServiceHandler& h) {
         // The result is raw bytes, not text, and so goes out through Reply::Bytes.
         std::vector<std::uint8_t> out;
         h.ProcessMeasurementSpecifically(id, type, out);
         return Reply::Bytes(out);
       };
     }},
    {"UploadPacientsCGMs",
     [](const Args& a) -> Call {
       std::string folder = a.text("MeasurementsFolder");
       return [folder = std::move(folder)](TServiceHandler& h) {
         h.UploadPacientsCGMs(folder);
         return std::string();
       };
     }},
    {"UploadPacientsCGMs1",
     [](const Args& a) -> Call {
       std::string folder = a.text("MeasurementsFolder");
       return [folder = std::move(folder)](TServiceHandler& h) {
         std::string out;
         h.UploadPacientsCGMs1(folder, out);
         return Reply::Text(out);
       };
     }},
    {"GetHolterMeasurementsList",
     [](const Args& a) -> Call {
       const std::int32_t count = a.integer("Count");
       return [count](TServiceHandler& h) {
         std::string out;
         h.GetHolterMeasurementsList(count, out);
         return Reply::Text(out);
       };
     }},
    {"GetPatientInfo",
     [](const Args& a) -> Call {
       const std::int32_t id = a.integer("MeasurementID");
       return [id](TServiceHandler& h) {
         std::string fam, name, pname;
         h.GetPatientInfo(id, fam, name, pname);
         return Reply::PatientName(fam, name, pname);
       };
     }},
    {"GetMeasurementInfo",
     [](const Args& a) -> Call {
       const std::int32_t id = a.integer("MeasurementID");
       const std::int32_t version = a.integer("Version");
       return [id, version](TServiceHandler& h) {
         std::string out;
         h.GetMeasurementInfo(id, version, out);
         return Reply::Text(out);
       };
     }},
    {"AddExpertStatistic",
     [](const Args& a) -> Call {
       std::string str = a.text("str");
       return [str = std::move(str)](TServiceHandler& h) {
         h.AddExpertStatistic(str);
         return std::string();
       };
     }},
    {"GetHolterMeasurementsListByObjectName",
     [](const Args& a) -> Call {
       std::string name = a.text("ObjectName");
       return [name = std::move(name)](TServiceHandler& h) {
         std::string out;
         h.GetHolterMeasurementsListByObjectName(name, out);
         return Reply::Text(out);
       };
     }},
    {"SetMeasurementHolterDiagnosys",
     [](const Args& a) -> Call {
       // Written while the arguments are read, so the line appears in the log even when one of
       // them turns out to be bad and the handler is not reached.
       BaseLog::SaveToLog("ProcessRequest", "RequestType=SetMeasurementHolterDiagnosys");
       const std::int32_t id = a.integer("MeasurementID");
       // Unlike in SetMeasurementDiagnosys, this key holds the path of a file on the server and
       // not the diagnosis itself.
       std::string file = a.text("Diagnosys");
       std::string name = a.text("ExpertName");
       std::string signature = a.text("ExpertSignature");
       // The file is read on the main thread, where the allowed roots are.
       return
           [id, file = std::move(file), name = std::move(name), signature = std::move(signature)](TServiceHandler& h) {
             // The file is read before the handler is entered. If the path is refused or is no
             // regular file, the exception leaves the closure and the handler's method is not
             // called.
             h.SetMeasurementHolterDiagnosys(id, serverFileBytes(file), name, signature);
             return std::string();
           };
     }},
    {"GetObjectMeasurementsList",
     [](const Args& a) -> Call {
       const std::int32_t id = a.integer("ObjectID");
       return [id](TServiceHandler& h) {
         std::string out;
         h.GetObjectMeasurementsList(id, out);
         return Reply::Text(out);
       };
     }},
    {"UpdateObjectMeasurementFolder",
     [](const Args& a) -> Call {
       std::string folder = a.text("PatientFolder");
       std::string timeID = a.text("TimeID");
       return [folder = std::move(folder), timeID = std::move(timeID)](TServiceHandler& h) {
         h.UpdateObjectMeasurementFolder(folder, timeID);
         return std::string();
       };
     }},
    {"GetMeasurementObject",
     [](const Args& a) -> Call {
       const std::int32_t mid = a.integer("MID");
       return [mid](TServiceHandler& h) {
         // Starts as the number that was asked about, so the reply repeats that number if the
         // handler does not set another.
         std::int32_t id = mid;
         h.GetMeasurementObject(mid, id);
         return Reply::Number(id);
       };
     }},
    {"GetMeasurementDatabaseStatistics",
     [](const Args& a) -> Call {
       std::string request = a.text("Request");
       return [request = std::move(request)](TServiceHandler& h) {
         std::string out;
         h.GetMeasurementDatabaseStatistics(request, out);
         return Reply::Text(out);
       };
     }},
    {"GetHolterMeasurementsListByObjectName1",
     [](const Args& a) -> Call {
       std::string name = a.text("ObjectName");
       std::string domains = a.text("UserDomains");
       return [name = std::move(name), domains = std::move(domains)](TServiceHandler& h) {
         std::string out;
         h.GetHolterMeasurementsListByObjectName1(name, domains, out);
         return Reply::Text(out);
       };
     }},
    {"GetObjectMeasurementsList1",
     [](const Args& a) -> Call {
       const std::int32_t id = a.integer("ObjectID");
       std::string domains = a.text("UserDomains");
       return [id, domains = std::move(domains)](TServiceHandler& h) {
         std::string out;
         h.GetObjectMeasurementsList1(id, domains, out);
         return Reply::Text(out);
       };
     }},
    {"GetObjectMeasurementsList2",
     [](const Args& a) -> Call {
       const std::int32_t id = a.integer("ObjectID");
       const std::int32_t type = a.integer("MeasurementType");
       std::string domains = a.text("UserDomains");
       return [id, type, domains = std::move(domains)](TServiceHandler& h) {
         std::string out;
         h.GetObjectMeasurementsList2(id, type, domains, out);
         return Reply::Text(out);
       };
     }},
    {"ProcessMeasurementFragmentFolder",
     [](const Args& a) -> Call {
       std::string folder = a.text("MeasurementFragmentFolder");
       return [folder = std::move(folder)](TServiceHandler& h) {
         std::string result;
         std::int32_t id = 0;
         h.ProcessMeasurementFragmentFolder(folder, result, id);
         return Reply::FragmentFolder(id, result);
       };
     }},
    {"Initialize",
     [](const Args&) -> Call {
       // Takes nothing from the request; members sent along with "Type" are ignored.
       return [](TServiceHandler& h) {
         h.Initialize();
         return std::string();
       };
     }},
    {"Finalize",
     [](const Args&) -> Call {
       return [](TServiceHandler& h) {
         h.Finalize();
         return std::string();
       };
     }},
    {"Check",
     [](const Args& a) -> Call {
       // This is the one row marked anyThread, so it need not wait for the main thread. Its
       // handler method must therefore stay free of back-end state; if that changes, the mark has
       // to go.
       const std::int32_t code = a.integer("Code");
       return [code](TServiceHandler& h) {
         std::int32_t result = code;
         h.Check(code, result);
         return Reply::Number(result);
       };
     },
     true},
    {"GetMeasurementsList",
     [](const Args& a) -> Call {
       std::string data = a.text("InData");
       std::string domains = a.text("UserDomains");
       return [data = std::move(data), domains = std::move(domains)](TServiceHandler& h) {
         std::string out;
         h.GetMeasurementsList(data, domains, out);
         return Reply::Text(out);
       };
     }},
    {"SetMeasurementDiagnosys1",
     [](const Args& a) -> Call {
       const std::int32_t id = a.integer("MeasurementID");
       std::string diagnosys = a.text("Diagnosys");
       std::string name = a.text("ExpertName");
       std::string signature = a.text("ExpertSignature");
       // The expert's id is read as text here, so it must come in Base64; a JSON number is
       // refused.
       std::string expertID = a.text("ExpertID");
       return [id, diagnosys = std::move(diagnosys), name = std::move(name), signature = std::move(signature),
               expertID = std::move(expertID)](TServiceHandler& h) {
         h.SetMeasurementDiagnosys1(id, diagnosys, name, signature, expertID);
         return std::string();
       };
     }},
    {"ProcessRequest",
     [](const Args& a) -> Call {
       std::string request = a.text("Request");
       return [request = std::move(request)](TServiceHandler& h) {
         std::string out;
         // Calls the handler's own method, not the function of the same name at the end of this
         // unit. The inner request is an argument in Base64 and is not looked up in this table.
         h.ProcessRequest(request, out);
         return Reply::Text(out);
       };
     }},
    {"CheckCreateMeasurement",
     [](const Args& a) -> Call {
       const std::int32_t object = a.integer("ObjectID");
       const std::int32_t type = a.integer("MeasurementType");
       const double time = a.number("MeasurementTimeID");
       const std::int32_t format = a.integer("MeasurementFormat");
       return [object, type, time, format](TServiceHandler& h) {
         // Starts as the object's number, which is therefore what the reply carries if the handler
         // leaves the output alone.
         std::int32_t id = object;
         h.CheckCreateMeasurement(object, type, time, format, id);
         return Reply::Number(id);
       };
     }},
    {"ProcessMeasurementFragment",
     [](const Args& a) -> Call {
       const std::int32_t id = a.integer("MeasurementID");
       // Read as bytes and not as text, because a fragment need not be valid UTF-8.
       std::vector<std::uint8_t> fragment = a.bytes("MeasurementFragment");
       return [id, fragment = std::move(fragment)](TServiceHandler& h) {
         std::string out;
         h.ProcessMeasurementFragment(id, fragment, out);
         return Reply::Text(out);
       };
     }},
    {"GetObjectMeasurementsList3",
     [](const Args& a) -> Call {
       std::string params = a.text("Params");
       return [params = std::move(params)](TServiceHandler& h) {
         std::string out;
         h.GetObjectMeasurementsList3(params, out);
         return Reply::Text(out);
       };
     }},
}};

} // namespace

// Takes the text by value so that it can free it early. Failures come back as a ready reply with
// an empty call; on success the reply is empty and the call is set.
TReadRequest ReadRequest(std::string request) {
  try {
    // Checks the whole text before parsing, so bad bytes are refused even inside members that the
    // filter would drop.
    if (!plat::isUtf8(request)) throw TMyException(ErrorKind::BadInput, "ReadRequest", "the request is not UTF-8 text");
    json r;
    try {
      r = plat::parseFlatObject(request, isArgumentKey);
    } catch (const json::exception& e) {
      throw TMyException(ErrorKind::BadInput, "ReadRequest", std::string("not a JSON text: ") + e.what());
    }
    // Swapping with an empty temporary gives up the buffer itself, whereas clear() may keep its
    // capacity. The parsed document holds its own copies of the values.
    std::string().swap(request);  // parsed: the text's memory goes back before the arguments are decoded
    if (!r.is_object()) throw TMyException(ErrorKind::BadInput, "ReadRequest", "the request is not a JSON object");
    const auto type = r.find("Type");
    if (type == r.end()) throw TMyException(ErrorKind::BadInput, "ReadRequest", "the request has no \"Type\"");
    if (!type->is_string()) throw TMyException(ErrorKind::BadInput, "ReadRequest", "\"Type\" is not a text");
    const std::string& name = type->get_ref<const std::string&>();
    // The first row with an equal name is taken, so a second row of the same type would not be
    // reached.
    for (const Operation& op : kOperations) {
      if (name != op.type) continue;
      // The arguments are decoded now, on the thread that reads the request. A bad one throws to
      // the outer handlers below, and no call is returned.
      Call call = op.read(Args(r));
      return {std::string(),
              [call = std::move(call), type = op.type] {
                // The closure may run long after this function has returned, outside the outer try
                // block, so it needs handlers of its own.
                try {
                  // The handler is fetched when the call runs, not while reading, so a failure to
                  // provide it is also caught and answered here.
                  return call(unitServiceHandler::ServiceHandler());
                } catch (const std::exception& e) {
                  LogFailure(std::string("TServiceHandler.") + type, e);  // where the request ends
                  return Reply::Failure(FailureText(e));
                } catch (...) {
                  LogFailure(ErrorKind::Internal, std::string("TServiceHandler.") + type, "unknown failure");
                  return Reply::Failure("unknown failure");
                }
              },
              op.anyThread};
    }
    // No row matched: both reply and call stay empty, which is neither a Failure nor an exception.
    // A caller that treats unknown types specially has to test for this pair.
    return {};
  } catch (const std::exception& e) {
    // A failure while reading is answered but not logged here, unlike one in the call above.
    return {Reply::Failure(FailureText(e)), {}};
  } catch (...) {
    return {Reply::Failure("unknown failure"), {}};
  }
}

// Copies the view because ReadRequest needs a text it can own and release.
std::string ProcessRequest(std::string_view request) {
  const TReadRequest r = ReadRequest(std::string(request));
  // Does not look at anyThread: the call runs on the current thread, so for operations without
  // that mark this must be the main thread. An unknown type yields an empty text.
  return r.call ? r.call() : r.reply;
}

} // namespace q12
