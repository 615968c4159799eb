// The client of the outside regional medical information system ECP through
// its REST interface: the connection settings, the current login and one
// operation per ECP resource. Every operation builds its own HTTP request
// (libcurl), GET with Accept "*/*" on the base address followed by the
// resource; every value in a query is URL-encoded, and no URL is ever
// logged or put into an error message (the login's carries the password,
// as the ECP interface requires). A reply must come with a 2xx status and a
// body that is a JSON object; anything else raises ECPError.
//
// Settings: section "Request" of ECP.ini, keys "ServerAddress", "UserName",
// "UserPassword" and "AttachCredential" (the credential of AttachFile).
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/DateTime.h"

namespace q12::ecp {

class ECPError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kDefaultAttachCredential = "58BA8785-3B56-4132-8764-1C929031EB4D:842";

// Connect time-out and read time-out (no data for that long) of a request.
struct HttpTimeouts {
  long connectMs;
  long readMs;
};
// The HTTP client's defaults, kept by every operation but the download.
inline constexpr HttpTimeouts kDefaultTimeouts{60'000, 60'000};
inline constexpr HttpTimeouts kDownloadTimeouts{5'000, 300'000};

// The referral window of a download at the moment `now`: from two days
// before today to the end of today, as "yyyy-mm-dd 00:00:00" texts.
std::pair<std::string, std::string> DirectionsWindow(plat::TDateTime now);

// The UTF-8 JSON text in Windows-1251, every character that the code page
// lacks written as a JSON escape (\uXXXX, a surrogate pair above U+FFFF), so
// that the text still reads back to the same JSON; followed by CR LF.
std::string AnsiJsonText(std::string_view json);

class TECPAdapter {
public:
  // Create: Properties_Load from the settings file, then Login. When the
  // login fails, the logout is still attempted (its own failure ignored) and
  // the login's error raised.
  explicit TECPAdapter(std::filesystem::path settingsFile);
  // Logs out unless Logout was called; a failure is ignored.
  ~TECPAdapter();
  TECPAdapter(const TECPAdapter&) = delete;
  TECPAdapter& operator=(const TECPAdapter&) = delete;

  std::string Server_Address;
  std::string Server_UserName;
  std::string Server_UserPassword;
  std::string Server_SessionID;  // empty when logged out
  std::string AttachCredential = std::string(kDefaultAttachCredential);
  // The local service that AttachFile posts to.
  std::string AttachAddress = "http://127.0.0.1:5005";
  // Folder of the reply copies some queries write (the system's temporary folder).
  std::filesystem::path ReplyCopyFolder = std::filesystem::temp_directory_path();
  // The clock of the download window, and the download's time-outs.
  std::function<plat::TDateTime()> Clock = [] { return plat::now(); };
  HttpTimeouts DownloadTimeouts = kDownloadTimeouts;

  void Properties_Load();
  // The reply's text member "sess_id" becomes Server_SessionID; ECPError when
  // there is none.
  void Login();
  // Ends the login (the reply is not looked at) and empties Server_SessionID.
  void Logout();

  // Downloads the referrals of the type that ECP registered in the window of
  // today and writes ECP's reply object to FN (AnsiJsonText, the file
  // replaced as a whole); on failure FN stays as it was.
  void MedicalDirections_LoadToFile(int DirectionType, const std::filesystem::path& FN);

  nlohmann::json MedicalInstitutions_List(int RegionID);
  nlohmann::json MedicalInstitution_Get(std::int64_t ID);
  nlohmann::json MedicalInstitution_Sections_Get(std::int64_t ID);
  nlohmann::json MedicalInstitution_Section_Get(std::int64_t ID);
  nlohmann::json MedicalServicesType_List(std::int64_t MedicalInstitutionID);
  nlohmann::json MedicalServices_List(std::int64_t MedicalInstitutionID);
  nlohmann::json MedicalService_GetProperties(std::int64_t MedicalServiceID);
  nlohmann::json MedicalService_Get(std::int64_t MedicalServiceID);
  nlohmann::json EvnUslugaPar(std::int64_t Lpu_id, std::string_view UslugaComplexAttributeType_id);
  // The request does not carry DirectionType.
  nlohmann::json MedicalDirections_List(std::int64_t MedicalInstitutionID, int DirectionType);
  nlohmann::json MedicalDirection_Get(std::int64_t MedicalDirectionID);
  nlohmann::json Person_Get(std::int64_t PersonID);
  nlohmann::json MedWorker_Get(std::int64_t PersonID);
  // ECPError for a table name that is not a plain file name (it names the reply copy).
  nlohmann::json RefBook_List(std::string_view RefBookTableName);

  // Posts the file to the local service, authorised with AttachCredential.
  nlohmann::json AttachFile(std::string_view EventID, std::string_view MedStaffFactID, std::string_view FileData,
                            std::string_view FileName);

private:
  // GET of the resource with "&sess_id=" and the session appended; the reply
  // object, also written to ReplyCopyFolder / copyName when one is given.
  nlohmann::json query(const std::string& resource, std::string_view copyName = {});

  std::filesystem::path settingsFile_;
  bool loggedOut_ = false;
};

} // namespace q12::ecp
