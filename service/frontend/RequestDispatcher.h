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
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace q12 {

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
