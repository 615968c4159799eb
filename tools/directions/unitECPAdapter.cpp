/*
 * Talks to the ECP server over HTTP and returns its JSON replies or saves them to files. The
 * constructor reads the settings and logs in, which yields the session identifier that later
 * requests carry in their query. A request whose reply is read goes through joinUrl, perform and
 * jsonObject, which turn transfer errors, failure statuses and unusable bodies into ECPError.
 * Saved replies pass through AnsiJsonText, which stores them as Windows-1251 text that is still
 * valid JSON. Logout clears the identifier, so requests have to come before it.
 */
#include "tools/directions/unitECPAdapter.h"

#include <cmath>
#include <curl/curl.h>
#include <memory>
#include <vector>

#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/IniFile.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace q12::ecp {

namespace {

void initCurl() {
  // The static runs libcurl's global set-up once, on the first request, and keeps its result, so
  // after a failure each later call throws again without another try.
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) throw ECPError(std::string("cannot initialise the HTTP client: ") + curl_easy_strerror(rc));
}

// Percent-encoding of a query value: everything but the unreserved characters.
std::string encode(std::string_view value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up from becoming negative indexes into hex. Each byte
  // of a UTF-8 character gets its own escape, and a colon (0x3A) becomes %3A.
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Base address and resource joined as the REST client joins them: a '/' is
// put between them only when neither brings one.
std::string joinUrl(std::string_view base, std::string_view resource) {
  std::string url(base);
  // "base" and "api/Person" give "base/api/Person". A resource that starts with '?' is a query on
  // the base itself and gets no slash.
  if (!url.empty() && !resource.empty() && url.back() != '/' && resource.front() != '/' && resource.front() != '?')
    url += '/';
  return url.append(resource);
}

// The resource without its query, to name a request in messages (the query
// may hold the password).
std::string nameOf(std::string_view resource) { return std::string(resource.substr(0, resource.find('?'))); }

struct HttpReply {
  long status = 0;
  std::string body;
  std::string contentType;
};

// libcurl calls this for each piece of the body as it arrives. Returning any other count than the
// one received would make it abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* target) {
  static_cast<std::string*>(target)->append(data, size * n);
  return size * n;
}

// One HTTP request; ECPError naming the resource when it fails on the way.
HttpReply perform(const std::string& url, std::string_view resource, const HttpTimeouts& timeouts,
                  const std::vector<std::string>& extraHeaders = {}, const std::string* postBody = nullptr) {
  initCurl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), &curl_easy_cleanup);
  if (!h) throw ECPError("ECP request " + nameOf(resource) + " failed: cannot create the HTTP client");
  curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
  for (const std::string& x : extraHeaders) headers = curl_slist_append(headers, x.c_str());
  // An empty Expect header stops libcurl from announcing a larger body with "Expect: 100-continue"
  // and waiting for the server's consent before sending it.
  if (postBody) headers = curl_slist_append(headers, "Expect:");
  // libcurl keeps a pointer to the list and does not copy it, so the guard must live until the
  // transfer is over. It also frees the list when an error is thrown below.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerGuard(headers, &curl_slist_free_all);

  HttpReply reply;
  char error[CURL_ERROR_SIZE] = "";
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // An address with any other scheme, such as file, makes the transfer fail.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connectMs);
  // Read time-out: the request ends when less than one byte arrives in that time.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // libcurl takes whole seconds here and treats 0 as no limit, hence the minimum: 2500 ms gives 2
  // seconds, and 500 ms would give 0 but is raised to 1.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeouts.readMs / 1000));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
  if (postBody) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The body is not copied either, so the caller's string has to outlive the transfer. Its size
    // is passed separately, so libcurl does not look for a terminating zero.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
  }
  const CURLcode rc = curl_easy_perform(c);
  // This covers the transfer alone. A reply with status 404 still counts as CURLE_OK and is turned
  // down later by jsonObject. The error buffer stays empty when libcurl has no details, and then
  // the general text for the code is used.
  if (rc != CURLE_OK)
    throw ECPError("ECP request " + nameOf(resource) + (rc == CURLE_OPERATION_TIMEDOUT ? " timed out: " : " failed: ") +
                   (error[0] ? error : curl_easy_strerror(rc)));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  const char* type = nullptr;
  // The pointer belongs to the handle and is null when the server sent no content type, so the
  // text is copied before the handle is released.
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) reply.contentType = type;
  return reply;
}

// The reply's JSON object and its text (UTF-8, as received but for blanks
// around it); ECPError for a failure status or a body that is no JSON object.
struct JsonReply {
  nlohmann::json object;
  std::string text;
};

JsonReply jsonObject(const HttpReply& reply, std::string_view resource) {
  if (reply.status < 200 || reply.status > 299)
    throw ECPError("ECP request " + nameOf(resource) + " failed: HTTP status " + std::to_string(reply.status));
  // Finds the charset in the content type, lowercased first so that case does not matter: from
  // application/json; Charset="Windows-1251" the steps leave windows-1251. The 8 is the length of
  // "charset=". Any charset but the two names tested below, or none, means the body is taken as it
  // is.
  std::string charset;
  const std::string type = plat::lowerRu(reply.contentType);
  if (const auto at = type.find("charset="); at != std::string::npos) {
    charset = type.substr(at + 8);
    charset = charset.substr(0, charset.find(';'));
    std::erase(charset, '"');
    charset = plat::trimBlanks(charset);
  }
  JsonReply r;
  std::string_view body = reply.body;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);  // a byte-order mark is no part of the JSON text
  r.text = plat::trimBlanks(charset == "windows-1251" || charset == "cp1251" ? plat::fromCp1251(body) : body);
  try {
    r.object = plat::parseJson(r.text);
  } catch (const nlohmann::json::exception&) {
    throw ECPError("ECP reply to " + nameOf(resource) + " is not a JSON object");
  } catch (const plat::JsonDepthError& e) {
    throw ECPError("ECP reply to " + nameOf(resource) + " is not read: " + e.what());
  }
  // An array or a bare number parses without error but is refused too, because callers look up
  // members by name.
  if (!r.object.is_object()) throw ECPError("ECP reply to " + nameOf(resource) + " is not a JSON object");
  return r;
}

void writeJsonFile(const fs::path& file, std::string_view jsonText) {
  // With the error code passed in, a folder that cannot be created does not throw here, and the
  // write is tried in any case.
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  plat::writeFileAtomic(file, AnsiJsonText(jsonText));
}

} // namespace

std::pair<std::string, std::string> DirectionsWindow(plat::TDateTime now) {
  // A TDateTime counts days, with the time of day as the fraction, so floor gives midnight. At
  // 15:30 on 10 March the window runs from 8 March 00:00:00 to 11 March 00:00:00.
  const plat::TDateTime today = std::floor(now);
  return {plat::formatDateTime("yyyy-mm-dd", today - 2) + " 00:00:00",
          plat::formatDateTime("yyyy-mm-dd", today + 1) + " 00:00:00"};
}

std::string AnsiJsonText(std::string_view json) {
  std::string out;
  out.reserve(json.size() + 2);
  char esc[12];
  for (std::size_t i = 0; i < json.size();) {
    const std::size_t from = i;
    const std::uint32_t cp = plat::nextCodePoint(json, i);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    const std::string_view ch = json.substr(from, i - from);
    if (cp != 0xFFFFFFFF && plat::fitsCp1251(ch)) {
      out += plat::toCp1251(ch);
    } else if (cp == 0xFFFFFFFF) {
      out += '?';
    } else if (cp < 0x10000) {
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp));
      out += esc;
    } else {
      const std::uint32_t v = cp - 0x10000;
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)));
      out += esc;
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
      out += esc;
    }
  }
  return out + "\r\n";
}

TECPAdapter::TECPAdapter(fs::path settingsFile) : settingsFile_(std::move(settingsFile)) {
  Properties_Load();
  try {
    Login();
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the logout has to be
    // tried here.
    try {
      Logout();
    } catch (const std::exception&) {
      // the login's error is the one that counts
    }
    throw;
  }
}

TECPAdapter::~TECPAdapter() {
  // Set as soon as any logout was tried, even one that failed, so the server is not asked twice.
  // An exception leaving a destructor would end the program, hence the catch below.
  if (loggedOut_) return;
  try {
    Logout();
  } catch (const std::exception&) {
    // nothing can be done about a failed logout here
  }
}

void TECPAdapter::Properties_Load() {
  const plat::IniFile ini(settingsFile_);
  Server_Address = ini.readString("Request", "ServerAddress", "");
  Server_UserName = ini.readString("Request", "UserName", "");
  Server_UserPassword = ini.readString("Request", "UserPassword", "");
  AttachCredential = ini.readString("Request", "AttachCredential", kDefaultAttachCredential);
}

void TECPAdapter::Login() {
  const std::string resource =
      "/api/user/login?Login=" + encode(Server_UserName) + "&Password=" + encode(Server_UserPassword);
  if (Server_Address.empty())
    throw ECPError("ECP server address is not set (ServerAddress in section Request of " + settingsFile_.string() +
                   ")");
  const JsonReply r = jsonObject(perform(joinUrl(Server_Address, resource), resource, kDefaultTimeouts), resource);
  const auto it = r.object.find("sess_id");
  // The type is tested before get, which would throw a JSON library error instead of ECPError for
  // a number. A reply with a success status but no identifier also ends here.
  if (it == r.object.end() || !it->is_string() || it->get<std::string>().empty())
    throw ECPError("ECP login failed: the reply holds no session identifier");
  Server_SessionID = it->get<std::string>();
}

void TECPAdapter::Logout() {
  // Set before anything can throw, so that the destructor does not repeat a failed logout. The
  // resource must be built before the identifier is cleared, since it carries it.
  loggedOut_ = true;
  const std::string resource = "/api/user/logout?sess_id=" + encode(Server_SessionID);
  Server_SessionID.clear();
  if (Server_Address.empty()) throw ECPError("ECP server address is not set");
  perform(joinUrl(Server_Address, resource), resource, kDefaultTimeouts);
}

void TECPAdapter::MedicalDirections_LoadToFile(int DirectionType, const fs::path& FN) {
  const auto [begin, end] = DirectionsWindow(Clock());
  const std::string resource = "api/EvnDirection?DirType_id=" + std::to_string(DirectionType) +
                               "&EvnDirection_begInsDT=" + encode(begin) + "&EvnDirection_endInsDT=" + encode(end) +
                               "&sess_id=" + encode(Server_SessionID);
  // The reply is checked in full before the file is touched, so a failed download leaves the
  // earlier file as it was. The received text is saved, not the parsed object, which would come
  // out with its keys sorted.
  const JsonReply r = jsonObject(perform(joinUrl(Server_Address, resource), resource, DownloadTimeouts), resource);
  writeJsonFile(FN, r.text);
}

// The resource head must already contain its '?' and a first parameter, because the session is
// appended with '&'. With a copy name, the reply's text is also written to ReplyCopyFolder before
// the object is returned.
nlohmann::json TECPAdapter::query(const std::string& resourceHead, std::string_view copyName) {
  const std::string resource = resourceHead + "&sess_id=" + encode(Server_SessionID);
  JsonReply r = jsonObject(perform(joinUrl(Server_Address, resource), resource, kDefaultTimeouts), resource);
  if (!copyName.empty()) writeJsonFile(ReplyCopyFolder / std::string(copyName), r.text);
  // The object is a member of a local and not a local itself, so without the move it would be
  // copied.
  return std::move(r.object);
}

nlohmann::json TECPAdapter::MedicalInstitutions_List(int RegionID) {
  return query("/api/Lpu/LpuList?Region_id=" + std::to_string(RegionID));
}
nlohmann::json TECPAdapter::MedicalInstitution_Get(std::int64_t ID) {
  return query("api/MO?Lpu_id=" + std::to_string(ID), "MO.ECP.txt");
}
nlohmann::json TECPAdapter::MedicalInstitution_Sections_Get(std::int64_t ID) {
  return query("api/Lpu/LpuSectionListByMO?Lpu_id=" + std::to_string(ID));
}
nlohmann::json TECPAdapter::MedicalInstitution_Section_Get(std::int64_t ID) {
  return query("api/Lpu/LpuSectionById?LpuSection_id=" + std::to_string(ID), "MO.Section.ECP.txt");
}
nlohmann::json TECPAdapter::MedicalServicesType_List(std::int64_t MedicalInstitutionID) {
  return query("api/RefbookUslugaComplex?Lpu_id=" + std::to_string(MedicalInstitutionID));
}
nlohmann::json TECPAdapter::MedicalServices_List(std::int64_t MedicalInstitutionID) {
  return query("api/PassportMO/UslugaComplexLpuListByMO?Lpu_id=" + std::to_string(MedicalInstitutionID),
               "MedicalServices.ECP.txt");
}
nlohmann::json TECPAdapter::MedicalService_GetProperties(std::int64_t MedicalServiceID) {
  return query("api/EvnUsluga?UslugaComplex_id=" + std::to_string(MedicalServiceID), "MedicalService.ECP.txt");
}
nlohmann::json TECPAdapter::MedicalService_Get(std::int64_t MedicalServiceID) {
  return query("api/PassportMO/UslugaComplexLpuById?UslugaComplexLpu_id=" + std::to_string(MedicalServiceID));
}
// The attribute type is free text from the caller and needs encoding, unlike the numeric
// identifier.
nlohmann::json TECPAdapter::EvnUslugaPar(std::int64_t Lpu_id, std::string_view UslugaComplexAttributeType_id) {
  return query("api/EvnUslugaPar?Lpu_id=" + std::to_string(Lpu_id) +
               "&UslugaComplexAttributeType_id=" + encode(UslugaComplexAttributeType_id));
}
nlohmann::json TECPAdapter::MedicalDirections_List(std::int64_t MedicalInstitutionID, int /*DirectionType*/) {
  return query("api/EvnDirection?Lpu_id=" + std::to_string(MedicalInstitutionID), "MedDirs.txt");
}
nlohmann::json TECPAdapter::MedicalDirection_Get(std::int64_t MedicalDirectionID) {
  return query("api/EvnDirection?EvnDirection_id=" + std::to_string(MedicalDirectionID), "MedicalDirection.ECP.txt");
}
nlohmann::json TECPAdapter::Person_Get(std::int64_t PersonID) {
  return query("api/Person?Person_id=" + std::to_string(PersonID), "Person.ECP.txt");
}
nlohmann::json TECPAdapter::MedWorker_Get(std::int64_t PersonID) {
  return query("api/MedWorker?Person_id=" + std::to_string(PersonID), "MedWorker.ECP.txt");
}
nlohmann::json TECPAdapter::RefBook_List(std::string_view RefBookTableName) {
  const std::string name(RefBookTableName);
  // The name also becomes the name of the copy file, so one with a path separator could land in
  // another folder. It is checked before the request is sent.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw ECPError("ECP reference book name \"" + name + "\" is not a plain name");
  return query("api/Refbook?Refbook_TableName=" + encode(name), name + ".ECP.txt");
}

nlohmann::json TECPAdapter::AttachFile(std::string_view EventID, std::string_view MedStaffFactID,
                                       std::string_view FileData, std::string_view FileName) {
  // The ordered type keeps the members in the order they are added here; the plain one would sort
  // them.
  nlohmann::ordered_json body;
  body["Evn_id"] = std::string(EventID);
  body["MedStaffFact_id"] = std::string(MedStaffFactID);
  body["EvnMediaData_FileName"] = std::string(FileName);
  body["File"] = std::string(FileData);
  // Bytes that are not valid UTF-8 are replaced instead of making dump throw. File data therefore
  // has to arrive as text, since raw binary would be altered.
  const std::string text = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  const std::string resource = "MIS/ECP/api/EvnMediaData?sess_id=" + encode(Server_SessionID);
  const auto* credential = reinterpret_cast<const std::uint8_t*>(AttachCredential.data());
  // Basic authentication sends the credential in Base64. The encoding is done here, so the setting
  // holds it unencoded. This request goes to AttachAddress, not to the server address from the
  // settings, and carries the session identifier as well.
  const std::vector<std::string> headers = {
      "Authorization: Basic " + plat::base64Encode({credential, AttachCredential.size()}),
      "Content-Type: application/json"};
  return jsonObject(perform(joinUrl(AttachAddress, resource), resource, kDefaultTimeouts, headers, &text), resource)
      .object;
}

} // namespace q12::ecp
