// The referral loader against a local HTTP server that plays ECP: the
// adapter's requests in-process, and the real DirectionsLoader program in an
// installation tree (CFG/MIS/ECP.ini, DATA/MIS, the program two levels down).
#include "tools/directions/unitECPAdapter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/LocalHttpServer.h"

namespace fs = std::filesystem;
using namespace q12::ecp;
using testsupport::LocalHttpServer;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

using Reply = LocalHttpServer::Reply;
using Request = LocalHttpServer::Request;

// compare() clamps the range to the length of s, so a text shorter than head comes out as unequal
// instead of throwing. An empty head matches everything.
bool startsWith(const std::string& s, std::string_view head) { return s.compare(0, head.size(), head) == 0; }

// Plays ECP: a login with a session, the download with `referrals`, a logout.
LocalHttpServer::Handler ecp(std::string referrals, std::string session = "S-1") {
  // Both strings are captured by value, because the server goes on calling the handler after ecp()
  // has returned and its parameters are gone.
  return [referrals, session](const Request& r) -> Reply {
    if (r.target.find("/api/user/login") != std::string::npos)
      return {200, "application/json", "{\"sess_id\":\"" + session + "\"}"};
    if (r.target.find("/api/user/logout") != std::string::npos) return {200, "application/json", "{\"success\":true}"};
    // The match includes DirType_id, so only the windowed download gets the referrals.
    // "/api/EvnDirection?Lpu_id=12" and "?EvnDirection_id=13" go on to the echo reply below.
    // Searching anywhere in the target lets a base address with a path, such as "/ecp", match as
    // well.
    if (r.target.find("/api/EvnDirection?DirType_id=") != std::string::npos)
      return {200, "application/json; charset=utf-8", referrals};
    // The echo is the target up to its question mark: "/api/MO?Lpu_id=5" yields
    // {"echo":"/api/MO"}. A test can so tell which resource a reply belongs to.
    return {200, "application/json", "{\"echo\":\"" + r.target.substr(0, r.target.find('?')) + "\"}"};
  };
}

// Writes the settings as Windows-1251 with CRLF line ends. The password holds characters with a
// meaning of their own in a query (&, =, space, + and %), so a missing escape would change the
// login request. `extra` lands inside the [Request] section and has to bring its own line ends.
void writeSettings(const fs::path& ini, const std::string& address, const std::string& extra = "") {
  fs::create_directories(ini.parent_path());
  writeFile(ini, plat::toCp1251("[Request]\r\nServerAddress=" + address +
                                "\r\nUserName=врач 1\r\nUserPassword=p@ss&word=1 +%\r\n" + extra));
}

// The user name is stored in Windows-1251 but must be sent as percent-encoded UTF-8: в becomes
// %D0%B2. A space is expected as %20, and a literal plus sign as %2B.
const std::string kLoginTarget =
    "/api/user/login?Login=%D0%B2%D1%80%D0%B0%D1%87%201&Password=p%40ss%26word%3D1%20%2B%25";

// A listening socket whose queue is full, so that a connection is never
// accepted: the client's connect waits until its time-out.
class UnacceptingListener {
public:
  UnacceptingListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one at bind; getsockname then writes the chosen
    // port back into `a`, which the fillers below also use as their destination.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // With a backlog of 0 a few pending connections are enough to fill the queue. The sockets are
    // non-blocking, since a blocking connect could hang the constructor once the queue is full.
    // The pause after the loop gives the kernel time to place them before a client tries.
    for (int& c : fillers_) {
      c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ::usleep(200'000);
  }
  ~UnacceptingListener() {
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
  // The object owns five descriptors, the listener and four fillers, and closes them in its
  // destructor, so it must outlive the connection attempt under test.
  int fd_ = -1, port_ = 0;
  int fillers_[4] = {-1, -1, -1, -1};
};

// Today's window as the C library sees the local date.
std::string localDay(int offset) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The day may leave the month here; mktime brings it back into range. On 1 March 2024 an offset
  // of -2 gives day -1, which becomes 28 February.
  tm.tm_mday += offset;
  // Noon keeps the date right when a daylight saving change lies between the two days: an hour's
  // shift then ends at 11:00 or 13:00 of the same day.
  tm.tm_hour = 12;
  std::mktime(&tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// A referral reply with Cyrillic, a character Windows-1251 lacks and one
// beyond the 16-bit range.
const std::string kReferrals =
    "{\"data\":[{\"Person_SurName\":\"Иванов\",\"note\":\"Ω ok 😀\",\"EvnDirection_id\":12345678901,"
    "\"tag\":\"\\u00e9\"}],\"error_code\":0}\n";
const std::string kReferralsFile =
    plat::toCp1251(
        "{\"data\":[{\"Person_SurName\":\"Иванов\",\"note\":\"\\u03a9 ok \\ud83d\\ude00\","
        "\"EvnDirection_id\":12345678901,\"tag\":\"\\u00e9\"}],\"error_code\":0}") +
    "\r\n";

class Installation {
public:
  // Copies the real program into a temporary tree, so that the paths it works out are those of
  // this tree. Neither the settings nor DATA/MIS is created here: a test without writeSettings()
  // runs with no ECP.ini, and the program has to make the output folder itself.
  Installation() {
    fs::create_directories(root_ / "Programs/MIS");
    fs::copy_file(testsupport::binaryDir() / "bin" / "DirectionsLoader", program());
  }
  fs::path program() const { return root_ / "Programs/MIS/DirectionsLoader"; }
  fs::path settings() const { return root_ / "CFG/MIS/ECP.ini"; }
  fs::path output() const { return root_ / "DATA/MIS/ECP_Directions.json"; }
  fs::path errFile() const { return program().string() + ".err"; }
  // Starting from the root folder shows that the program does not depend on the current one.
  // Standard error is merged into `out`, so the password checks see both streams.
  int run(std::string* out) const { return testsupport::runCommand("cd / && '" + program().string() + "' 2>&1", out); }

private:
  testsupport::TempDir root_;
};

} // namespace

// Both ends are midnights and the time of day is dropped: 10:00 and 23:59 on 18 December give the
// same window, while 00:01 on the 19th moves it by a day. The last two cases cross a year's end
// and a leap day; 1 March 2024 less two days is 28 February because the 29th exists.
TEST(DirectionsWindow, TwoDaysBeforeTodayToTheEndOfToday) {
  struct Case {
    plat::DateTimeParts now;
    const char* begin;
    const char* end;
  } cases[] = {
      {{2026, 12, 18, 10, 0, 0, 0}, "2026-12-16 00:00:00", "2026-12-19 00:00:00"},
      {{2026, 12, 18, 23, 59, 0, 0}, "2026-12-16 00:00:00", "2026-12-19 00:00:00"},
      {{2026, 12, 19, 0, 1, 0, 0}, "2026-12-17 00:00:00", "2026-12-20 00:00:00"},
      {{2027, 1, 1, 0, 0, 0, 0}, "2026-12-30 00:00:00", "2027-01-02 00:00:00"},
      {{2024, 3, 1, 8, 0, 0, 0}, "2024-02-28 00:00:00", "2024-03-02 00:00:00"},
  };
  for (const Case& c : cases) {
    const auto [begin, end] = DirectionsWindow(plat::encodeDateTime(c.now));
    EXPECT_EQ(begin, c.begin);
    EXPECT_EQ(end, c.end);
  }
}

TEST(DirectionsFile, CharactersOutsideTheCodePageBecomeJsonEscapes) {
  // The final line feed is cut off first, since this call takes only the JSON text and adds the
  // CRLF itself.
  EXPECT_EQ(AnsiJsonText(kReferrals.substr(0, kReferrals.size() - 1)), kReferralsFile);
  // Windows-1251 has both € and №, so they stay single bytes although their code points lie far
  // above 255. What counts is the code page, not the size of the code point.
  EXPECT_EQ(AnsiJsonText("{\"a\":\"€№\"}"), plat::toCp1251("{\"a\":\"€№\"}") + "\r\n");
  // The file reads back to the same JSON.
  const nlohmann::json back = nlohmann::json::parse(plat::fromCp1251(kReferralsFile));
  // Compared as parsed values, where an escape and the character it stands for are equal. This
  // shows that the escaping changed the spelling only.
  EXPECT_EQ(back, nlohmann::json::parse(kReferrals));
}

TEST(ECPAdapter, DownloadAsksForTheWindowBeforeTheSession) {
  LocalHttpServer server(ecp(kReferrals, "ab+c/d="));
  testsupport::TempDir dir;
  writeSettings(dir / "ECP.ini", server.address());
  {
    // The constructor already logs in, which is why the settings file is written first and the
    // session can be read on the next line.
    TECPAdapter adapter(dir / "ECP.ini");
    EXPECT_EQ(adapter.Server_SessionID, "ab+c/d=");
    // A fixed time a minute before midnight makes the expected dates certain. The clock can be set
    // after the login because the window is worked out at the download.
    adapter.Clock = [] { return plat::encodeDateTime({2026, 12, 18, 23, 59, 0, 0}); };
    // The folder "out" does not exist yet, so the adapter must create it.
    adapter.MedicalDirections_LoadToFile(10, dir / "out/ECP_Directions.json");
  }  // the destructor logs out
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, kLoginTarget);
  // The target is compared as a whole, which fixes the order of the parameters: type, begin, end,
  // then the session. The session holds +, / and =, and each has to arrive escaped, or the server
  // would read another value.
  EXPECT_EQ(requests[1].target,
            "/api/EvnDirection?DirType_id=10&EvnDirection_begInsDT=2026-12-16%2000%3A00%3A00"
            "&EvnDirection_endInsDT=2026-12-19%2000%3A00%3A00&sess_id=ab%2Bc%2Fd%3D");
  EXPECT_EQ(requests[2].target, "/api/user/logout?sess_id=ab%2Bc%2Fd%3D");
  for (const Request& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.headers.at("accept"), "*/*");
  }
  EXPECT_EQ(readFile(dir / "out/ECP_Directions.json"), kReferralsFile);
}

TEST(ECPAdapter, ReplyInWindows1251OrWithAByteOrderMarkIsStoredAsTheSameJson) {
  testsupport::TempDir dir;
  const std::string object = "{\"Person_SurName\":\"Петров\"}";
  // Two spellings of one object: the first declares its code page in the content type, the second
  // is UTF-8 with a byte order mark and a CRLF at its end. Both must give the same file, with
  // neither the mark nor a doubled line end.
  for (const Reply& reply : {Reply{200, "application/json; charset=windows-1251", plat::toCp1251(object)},
                             Reply{200, "application/json", "\xEF\xBB\xBF" + object + "\r\n"}}) {
    // The handler refers to `reply` of the current round, which works because the server ends with
    // the round. Login and logout share the one answer that holds a session.
    LocalHttpServer server([&](const Request& r) -> Reply {
      if (startsWith(r.target, "/api/EvnDirection")) return reply;
      return {200, "application/json", "{\"sess_id\":\"S\"}"};
    });
    writeSettings(dir / "ECP.ini", server.address());
    TECPAdapter adapter(dir / "ECP.ini");
    adapter.MedicalDirections_LoadToFile(10, dir / "out.json");
    EXPECT_EQ(readFile(dir / "out.json"), plat::toCp1251(object) + "\r\n");
  }
}

TEST(ECPAdapter, BaseAddressAndResourceAreJoinedAsStored) {
  LocalHttpServer server(ecp(kReferrals));
  testsupport::TempDir dir;
  // The login resource starts with a slash and is appended as it stands, so a base address ending
  // in "/" gives "//api/user/login". The download resource has no slash of its own and gets one
  // only when the base lacks it, so the same address gives a single slash there.
  for (const auto& [suffix, login, download] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"", "/api/user/login", "/api/EvnDirection"},
           {"/ecp", "/ecp/api/user/login", "/ecp/api/EvnDirection"},
           {"/", "//api/user/login", "/api/EvnDirection"}}) {
    writeSettings(dir / "ECP.ini", server.address() + suffix);
    // One server serves all three rounds, so each round looks only at the requests added since
    // this count. The inner block ends before the check so that the logout is the third of them.
    const std::size_t before = server.requests().size();
    {
      TECPAdapter adapter(dir / "ECP.ini");
      adapter.MedicalDirections_LoadToFile(10, dir / "out.json");
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 3);
    EXPECT_TRUE(startsWith(requests[before].target, login + "?")) << requests[before].target;
    EXPECT_TRUE(startsWith(requests[before + 1].target, download + "?")) << requests[before + 1].target;
  }
}

TEST(ECPAdapter, DownloadTimesOut) {
  LocalHttpServer server(ecp(kReferrals));
  testsupport::TempDir dir;
  writeSettings(dir / "ECP.ini", server.address());
  writeFile(dir / "ECP_Directions.json", "previous");
  // The adapter logs in at the working server first. Only then is its address switched, so the
  // failures below belong to the download and not to the login.
  TECPAdapter adapter(dir / "ECP.ini");
  // A server that never accepts the connection: the download's 5-s connect time-out.
  {
    UnacceptingListener deaf;
    adapter.Server_Address = deaf.address();
    try {
      adapter.MedicalDirections_LoadToFile(10, dir / "ECP_Directions.json");
      FAIL() << "no time-out";
    } catch (const ECPError& e) {
      const std::string what = e.what();
      EXPECT_TRUE(what.starts_with("ECP request api/EvnDirection timed out: ")) << what;
      // The message gives the elapsed time in milliseconds, so five seconds show up as a figure
      // such as 5001. A longer default would still end in a time-out but would fail this line.
      EXPECT_NE(what.find("after 50"), std::string::npos) << "5 s, not the client's default: " << what;
      EXPECT_EQ(std::string(e.what()).find("sess_id"), std::string::npos) << "no URL in messages";
    }
  }
  // A server that accepts and never answers: the read time-out (shortened here).
  LocalHttpServer mute([](const Request&) { return Reply{200, "", "", true}; });
  adapter.Server_Address = mute.address();
  // Only the read limit is cut to one second. It is set after the part above, which needs the
  // normal connect limit.
  adapter.DownloadTimeouts.readMs = 1000;
  try {
    adapter.MedicalDirections_LoadToFile(10, dir / "ECP_Directions.json");
    FAIL() << "no time-out";
  } catch (const ECPError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("ECP request api/EvnDirection timed out: ")) << e.what();
  }
  // One request means that the download is not tried again after a time-out.
  EXPECT_EQ(mute.requests().size(), 1u);
  // Neither failure may touch the earlier file, so the old referrals stay usable.
  EXPECT_EQ(readFile(dir / "ECP_Directions.json"), "previous");
  // `mute` was declared after the adapter and is therefore destroyed before it. Pointing the
  // adapter back at the working server lets the logout go through, and shows that the session
  // survived both time-outs.
  adapter.Server_Address = server.address();
  adapter.Logout();
  EXPECT_EQ(server.requests().back().target, "/api/user/logout?sess_id=S-1");
}

TEST(ECPAdapter, QueriesCarryTheSessionAndSomeKeepACopyOfTheReply) {
  LocalHttpServer server(ecp(kReferrals));
  testsupport::TempDir dir;
  writeSettings(dir / "ECP.ini", server.address());
  TECPAdapter adapter(dir / "ECP.ini");
  adapter.ReplyCopyFolder = dir / "temp";
  fs::create_directories(adapter.ReplyCopyFolder);
  struct Case {
    std::function<nlohmann::json()> call;
    std::string target;  // before "&sess_id=S-1"
    // Name of the copy expected in ReplyCopyFolder; empty when the query must not leave one.
    std::string copy;
  };
  // The arguments also probe the encoding: an identifier beyond 32 bits, a negative one, and a
  // text with & and = that must not turn into a second parameter.
  const std::vector<Case> cases = {
      {[&] { return adapter.MedicalInstitutions_List(77); }, "/api/Lpu/LpuList?Region_id=77", ""},
      {[&] { return adapter.MedicalInstitution_Get(12345678901); }, "/api/MO?Lpu_id=12345678901", "MO.ECP.txt"},
      {[&] { return adapter.MedicalInstitution_Sections_Get(5); }, "/api/Lpu/LpuSectionListByMO?Lpu_id=5", ""},
      {[&] { return adapter.MedicalInstitution_Section_Get(6); }, "/api/Lpu/LpuSectionById?LpuSection_id=6",
       "MO.Section.ECP.txt"},
      {[&] { return adapter.MedicalServicesType_List(7); }, "/api/RefbookUslugaComplex?Lpu_id=7", ""},
      {[&] { return adapter.MedicalServices_List(8); }, "/api/PassportMO/UslugaComplexLpuListByMO?Lpu_id=8",
       "MedicalServices.ECP.txt"},
      {[&] { return adapter.MedicalService_GetProperties(9); }, "/api/EvnUsluga?UslugaComplex_id=9",
       "MedicalService.ECP.txt"},
      {[&] { return adapter.MedicalService_Get(10); }, "/api/PassportMO/UslugaComplexLpuById?UslugaComplexLpu_id=10",
       ""},
      {[&] { return adapter.EvnUslugaPar(11, "ecg&x=1"); },
       "/api/EvnUslugaPar?Lpu_id=11&UslugaComplexAttributeType_id=ecg%26x%3D1", ""},
      {[&] { return adapter.MedicalDirections_List(12, 10); }, "/api/EvnDirection?Lpu_id=12", "MedDirs.txt"},
      {[&] { return adapter.MedicalDirection_Get(13); }, "/api/EvnDirection?EvnDirection_id=13",
       "MedicalDirection.ECP.txt"},
      {[&] { return adapter.Person_Get(-14); }, "/api/Person?Person_id=-14", "Person.ECP.txt"},
      {[&] { return adapter.MedWorker_Get(15); }, "/api/MedWorker?Person_id=15", "MedWorker.ECP.txt"},
      {[&] { return adapter.RefBook_List("Sex"); }, "/api/Refbook?Refbook_TableName=Sex", "Sex.ECP.txt"},
  };
  for (const Case& c : cases) {
    const nlohmann::json reply = c.call();
    EXPECT_EQ(server.requests().back().target, c.target + "&sess_id=S-1");
    EXPECT_EQ(reply.at("echo"), c.target.substr(0, c.target.find('?')));
    if (!c.copy.empty()) {
      EXPECT_EQ(nlohmann::json::parse(readFile(dir / "temp" / c.copy)), reply) << c.copy;
    }
  }
  // Nine of the fourteen cases name a copy, so this count shows that the other five left no file
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "temp"), {}), 9);
  // A table name that would leave the folder of the copies is refused unsent.
  const std::size_t sent = server.requests().size();
  // The table name becomes part of a file name ("Sex" gives Sex.ECP.txt), so a separator, ".." or
  // an empty name has to be rejected. The count taken before shows that this happens ahead of any
  // request.
  for (const char* bad : {"../x", "a/b", "..", ""}) EXPECT_THROW(adapter.RefBook_List(bad), ECPError) << bad;
  EXPECT_EQ(server.requests().size(), sent);
}

TEST(ECPAdapter, AttachFilePostsAProperJsonDocumentWithTheCredential) {
  LocalHttpServer ecpServer(ecp(kReferrals));
  LocalHttpServer local([](const Request&) { return Reply{200, "application/json", "{\"EvnMediaData_id\":1}"}; });
  testsupport::TempDir dir;
  // The first round leaves AttachCredential out of the settings and must fall back to the default;
  // the second must take the value from the file.
  for (const std::string& credential : {std::string(kDefaultAttachCredential), std::string("ABC:123")}) {
    writeSettings(dir / "ECP.ini", ecpServer.address(),
                  credential == kDefaultAttachCredential ? "" : "AttachCredential=" + credential + "\r\n");
    TECPAdapter adapter(dir / "ECP.ini");
    // Attachments go to an address of their own, while login and logout stay with ecpServer. That
    // is why two servers are needed.
    adapter.AttachAddress = local.address();
    const nlohmann::json reply = adapter.AttachFile("101", "202", "QUJD", "протокол \"1\".pdf");
    EXPECT_EQ(reply.at("EvnMediaData_id"), 1);
    const Request r = local.requests().back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/MIS/ECP/api/EvnMediaData?sess_id=S-1");
    const std::string raw = credential;
    EXPECT_EQ(r.headers.at("authorization"),
              "Basic " + plat::base64Encode({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()}));
    EXPECT_EQ(r.headers.at("content-type"), "application/json");
    // Compared as text, not as parsed JSON, because the order of the keys matters here and a
    // parsed comparison would not see it. Quotes in the file name are escaped, Cyrillic stays
    // plain UTF-8, and the file content passes through as given.
    EXPECT_EQ(r.body,
              "{\"Evn_id\":\"101\",\"MedStaffFact_id\":\"202\",\"EvnMediaData_FileName\":"
              "\"протокол \\\"1\\\".pdf\",\"File\":\"QUJD\"}");
  }
}

TEST(DirectionsLoaderProgram, LogsInDownloadsTheReferralsAndLogsOut) {
  LocalHttpServer server(ecp(kReferrals, "ab+c/d="));
  Installation inst;
  writeSettings(inst.settings(), server.address());
  writeFile(inst.errFile(), "an earlier failure\r\n");
  // Taken before the run, because the program uses the real clock. If midnight passes meanwhile,
  // either window could be right, so the check further down is skipped when the date has moved.
  const std::string begin = localDay(-2), end = localDay(1);
  std::string out;
  ASSERT_EQ(inst.run(&out), 0) << out;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, kLoginTarget);
  const std::string window = requests[1].target;
  if (begin == localDay(-2)) {  // the day did not change during the run
    EXPECT_EQ(window, "/api/EvnDirection?DirType_id=10&EvnDirection_begInsDT=" + begin +
                          "%2000%3A00%3A00&EvnDirection_endInsDT=" + end + "%2000%3A00%3A00&sess_id=ab%2Bc%2Fd%3D");
  }
  EXPECT_EQ(requests[2].target, "/api/user/logout?sess_id=ab%2Bc%2Fd%3D");
  EXPECT_EQ(readFile(inst.output()), kReferralsFile);
  EXPECT_EQ(nlohmann::json::parse(plat::fromCp1251(readFile(inst.output()))), nlohmann::json::parse(kReferrals));
  EXPECT_EQ(readFile(inst.errFile()), "an earlier failure\r\n") << "an earlier .err stays";
}

TEST(DirectionsLoaderProgram, FailureLeavesTheErrFileAndThePreviousReferrals) {
  struct Case {
    const char* name;
    LocalHttpServer::Handler handler;
    std::string error;                 // the .err line
    std::vector<std::string> targets;  // the requests, up to their queries
  };
  // Builds a server whose login works and whose download gives the chosen body, status and type,
  // so that a case differs from a good run in the download alone.
  auto with = [](std::string downloadBody, int status = 200, std::string type = "application/json") {
    return LocalHttpServer::Handler([=](const Request& r) -> Reply {
      if (startsWith(r.target, "/api/user/login")) return {200, "application/json", "{\"sess_id\":\"S-1\"}"};
      if (startsWith(r.target, "/api/EvnDirection")) return {status, type, downloadBody};
      return {200, "application/json", "{}"};
    });
  };
  // A failed login skips the download but still sends a logout, which makes two requests instead
  // of three. A session that is a number counts as none. In the last case the body is a proper
  // JSON object, so the status alone must cause the failure.
  const std::vector<Case> cases = {
      {"login without session",
       [](const Request&) {
         return Reply{200, "application/json", "{\"error_msg\":\"bad login\"}"};
       },
       "ECP login failed: the reply holds no session identifier",
       {"/api/user/login", "/api/user/logout?sess_id="}},
      {"session not a text",
       [](const Request&) {
         return Reply{200, "application/json", "{\"sess_id\":17}"};
       },
       "ECP login failed: the reply holds no session identifier",
       {"/api/user/login", "/api/user/logout?sess_id="}},
      {"referrals not an object",
       with("[1,2]"),
       "ECP reply to api/EvnDirection is not a JSON object",
       {"/api/user/login", "/api/EvnDirection", "/api/user/logout?sess_id=S-1"}},
      {"referrals not JSON",
       with("<html>busy</html>", 200, "text/html"),
       "ECP reply to api/EvnDirection is not a JSON object",
       {"/api/user/login", "/api/EvnDirection", "/api/user/logout?sess_id=S-1"}},
      {"server error",
       with("{\"error_code\":6}", 500),
       "ECP request api/EvnDirection failed: HTTP status 500",
       {"/api/user/login", "/api/EvnDirection", "/api/user/logout?sess_id=S-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalHttpServer server(c.handler);
    Installation inst;
    writeSettings(inst.settings(), server.address());
    fs::create_directories(inst.output().parent_path());
    writeFile(inst.output(), "previous referrals");
    std::string out;
    EXPECT_EQ(inst.run(&out), 1) << out;
    // The whole file is compared: one line with a CRLF and nothing around it.
    EXPECT_EQ(readFile(inst.errFile()), c.error + "\r\n");
    EXPECT_EQ(readFile(inst.output()), "previous referrals");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), c.targets.size());
    for (std::size_t i = 0; i < requests.size(); ++i)
      EXPECT_TRUE(startsWith(requests[i].target, c.targets[i])) << requests[i].target;
    // The password is part of the login URL, so it is looked for both as typed and
    // percent-encoded, in the .err file and in the console output.
    for (const std::string& text : {readFile(inst.errFile()), out}) {
      EXPECT_EQ(text.find("p@ss"), std::string::npos) << "the password never shows";
      EXPECT_EQ(text.find("p%40ss"), std::string::npos) << "the password never shows";
    }
  }
}

TEST(DirectionsLoaderProgram, UnreachableServerAndMissingSettingsEndInTheErrFile) {
  Installation inst;
  std::string out;
  // No ECP.ini: empty settings, no request at all.
  EXPECT_EQ(inst.run(&out), 1) << out;
  EXPECT_NE(readFile(inst.errFile()).find("ECP server address is not set"), std::string::npos);
  EXPECT_FALSE(fs::exists(inst.output()));
  // A port where nothing listens.
  int port;
  {
    // This server lives just long enough to obtain a free port. Once the block closes it, a
    // connection to that port is refused at once, with no time-out to wait for.
    LocalHttpServer gone(ecp(kReferrals));
    port = gone.port();
  }
  writeSettings(inst.settings(), "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(inst.run(&out), 1) << out;
  const std::string err = readFile(inst.errFile());
  // The .err file still held the message of the first run. Finding the new one at its very start
  // shows that a failure replaces the file and does not append to it.
  EXPECT_TRUE(startsWith(err, "ECP request /api/user/login failed: ")) << err;
  EXPECT_EQ(err.find("Password"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(inst.output()));
}
