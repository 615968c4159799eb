// The JSON request protocol of the TCP transport and its dispatcher:
// ProcessRequest turns the text of one request into the text of its reply.
// It runs on the main thread, one request at a time.
//
// A request is one JSON object (nested at most plat::kJsonMaxDepth deep);
// "Type" names the operation, compared exactly with the 35 names of the
// protocol in their order; a name that is none of them gets the empty
// reply. The other keys are the operation's arguments: texts as Base64 of
// their UTF-8 bytes (kind B), bytes as Base64 (kind D), 32-bit integers
// (I), numbers (F) and Booleans (L) as plain JSON values; keys an operation
// does not use are ignored. Every failure (no JSON object, no "Type", a
// missing key, a value of the wrong kind, a text that is no UTF-8, a failure
// of the handler) is answered with the failure reply, whose "Text" is the
// Base64 of the message.
//
// A request is read (JSON, "Type", the arguments with their Base64
// decoded) on the thread that received it; only the call of the handler
// and the making of its reply run on the main thread, one at a time. The
// one request that needs no back-end state, "Check" (the process's memory
// and CPU figures, or its code echoed), runs where it was read, so that it
// is answered while the main thread runs a long request.
//
// A failure's text reaches the client as its kind tells (FailureText,
// core/unitMyException.h): the handler's message, but for database failures
// (Firebird's own texts, with file paths and procedure lines) the system's
// own words. A failure of the handler's call writes its one Errors.log line
// here, where the request ends, with the full text; a request refused before
// the call (its JSON, "Type" or arguments) writes none.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace q12 {

// One request read: either its reply is known already (a failure, an
// unknown "Type": `call` empty), or `call` runs it and answers the reply (a
// failure of the handler as the failure reply): on the main thread, or on
// any thread when `anyThread` (it touches no back-end state).
struct TReadRequest {
  std::string reply;
  std::function<std::string()> call;
  bool anyThread = false;
};
// The request's document keeps only the members an operation reads (an
// array or object among them as an empty array: refused as the wrong
// kind), and its text goes before the arguments are decoded: reading a
// request holds at most about four times its text (the text, the parser's
// two copies of its longest value and the document's; then the document
// and the decoded values).
TReadRequest ReadRequest(std::string request);

// Reads and runs the request on this thread.
std::string ProcessRequest(std::string_view request);

// The reply texts, assembled from fixed templates (one blank after each
// colon and comma; the failure reply also has one before its first colon).
namespace Reply {
// {"Result": "<Base64 of the text>"}
std::string Text(std::string_view text);
// {"Result": "<Base64 of the bytes>"}
std::string Bytes(std::span<const std::uint8_t> bytes);
// {"Result": "<decimal number>"}
std::string Number(std::int64_t n);
// {"Result": "<id>", "flExpertProcessed": "True"|"False"}
std::string FolderRegistration(std::int32_t id, bool expertProcessed);
// {"Fam": "<Base64>", "Name": "<Base64>", "PName": "<Base64>"}
std::string PatientName(std::string_view fam, std::string_view name, std::string_view pname);
// {"Result": "<id>", "ProcessResult": "<Base64>"}
std::string FragmentFolder(std::int32_t id, std::string_view processResult);
// {"Exception" : {"Code": "-1", "Text": "<Base64 of the message>"}}
std::string Failure(std::string_view message);
} // namespace Reply

} // namespace q12
