// The server program VeluService in a fresh installation with an embedded
// database: its switches, its registration records, and a Python client
// with plain sockets that sends every operation of the protocol.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Base64.h"
#include "platform/Registry.h"
#include "tests/frontend/Program.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

using frontendtest::Program;

TEST_F(Program, APythonClientGetsEveryOperationInItsReplyForm) {
  start();
  ASSERT_TRUE(connect());
  std::string out;
  const int rc = testsupport::runCommand("python3 " + (testsupport::sourceDir() / "tests/frontend/client.py").string() +
                                             " " + std::to_string(port()) + " " + (root / "DATA").string(),
                                         &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(stop(), 0);
  // The requests were logged under the handler's name.
  const std::string log = testsupport::readFile(program / "Operations.log");
  EXPECT_NE(log.find("Start TServiceHandler.GetMeasurementObject"), std::string::npos);
}

// Many connections that each announce a frame of the limit (256 MiB by
// default) and send nothing of it keep the program small, and it answers
// others meanwhile.
TEST_F(Program, ConnectionsAnnouncingLargeFramesKeepItsMemorySmall) {
  start();
  ASSERT_TRUE(connect());
  const auto residentMiB = [this] {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return -1L;
  };
  std::vector<std::unique_ptr<frontendtest::Client>> held;
  for (int k = 0; k < 300; ++k) {
    held.push_back(std::make_unique<frontendtest::Client>(port()));
    held.back()->send(frontendtest::le32(256 * 1024 * 1024));
  }
  auto other = connect();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->request("{\"Type\": \"Check\", \"Code\": 5}"), "{\"Result\": \"5\"}");
  // Its connection threads have read what came.
  ASSERT_TRUE(frontendtest::awaitServerReadAllSent(port()));
  const long mib = residentMiB();
  EXPECT_GT(mib, 0);
  EXPECT_LT(mib, 200) << "resident MiB";
  held.clear();
  EXPECT_EQ(stop(), 0);
}

// Large requests that arrive together are read (JSON, Base64) one at a
// time: the memory reading takes (about four times the frame) is needed
// once, not once per connection.
TEST_F(Program, LargeRequestsArrivingTogetherAreReadOneAtATime) {
  start();
  ASSERT_TRUE(connect());
  const auto peakMiB = [this] {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return -1L;
  };
  constexpr std::size_t kText = 48u << 20;  // 64 MiB of Base64
  const std::string text = "<R><NAME>" + std::string(kText, 'a') + "</NAME></R>";
  const std::string frame =
      "{\"Type\": \"GetPatientIDsList\", \"str\": \"" +
      plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) + "\"}";
  const long before = peakMiB();
  std::vector<std::thread> senders;
  std::atomic<int> answered{0};
  for (int k = 0; k < 4; ++k)
    senders.emplace_back([&] {
      frontendtest::Client c(port());
      if (!c.request(frame).empty()) ++answered;  // the back-end is not set up: a failure reply
    });
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(answered, 4);
#if !Q12_ASAN
  // Each connection holds its frame (64 MiB); one reading at a time adds
  // about four frames (four readings at once would add sixteen). (Under
  // the address sanitizer freed memory waits in its quarantine, so the
  // peak says nothing of what the server holds.)
  EXPECT_LT(peakMiB() - before, 4 * 64 + 4 * 64 + 200) << "peak MiB grew from " << before;
#else
  static_cast<void>(before);
#endif
}

TEST_F(Program, WithoutDebugTheBackEndWaitsForInitialize) {
  start();
  auto c = connect();
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->request("{\"Type\": \"GetMeasurementObject\", \"MID\": 1}").starts_with("{\"Exception\""));
  EXPECT_EQ(c->request("{\"Type\": \"Initialize\"}"), "");
  EXPECT_EQ(c->request("{\"Type\": \"GetMeasurementObject\", \"MID\": 1}"), "{\"Result\": \"0\"}");
}

TEST_F(Program, DebugAsFirstArgumentInAnyCaseSetsUpTheBackEndAtStart) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/debug"}, std::vector<std::string>{"-x", "/DEBUG"}}) {
    start(args);
    auto c = connect();
    ASSERT_TRUE(c);
    const bool debug = args[0] == "/debug";
    EXPECT_EQ(c->request("{\"Type\": \"GetMeasurementObject\", \"MID\": 1}") == "{\"Result\": \"0\"}", debug)
        << args[0];
    c.reset();
    EXPECT_EQ(stop(), 0);
  }
}

TEST_F(Program, RegistrationSwitchesWriteAndRemoveTheClassRecord) {
  const std::string cls = "CLSID\\{8BE0AD5F-88D3-42B7-A718-E1F9543565E0}";
  EXPECT_EQ(runToEnd({"/RegServer"}), 0);
  EXPECT_TRUE(registry().keyExists(plat::RegRoot::ClassesRoot, cls + "\\LocalServer32"));
  EXPECT_TRUE(registry().keyExists(plat::RegRoot::ClassesRoot, "Interface\\{A539E117-D111-4053-83BA-106EFD409181}"));
  EXPECT_TRUE(registry().keyExists(plat::RegRoot::ClassesRoot, "TypeLib\\{F7DBE5FD-6896-4F54-BCF4-27ABF0EF93FC}"));
  EXPECT_FALSE(fs::exists(program / "Operations.log"));
  EXPECT_EQ(runToEnd({"-unregserver"}), 0);
  EXPECT_FALSE(registry().keyExists(plat::RegRoot::ClassesRoot, cls));
}

TEST_F(Program, SetCallPermissionsWritesTheApplicationSettingsAndEnds) {
  EXPECT_EQ(runToEnd({"/SetCallPermissions"}), 0);
  const std::string app = "AppID\\{8BE0AD5F-88D3-42B7-A718-E1F9543565E0}";
  const auto level = registry().getValue(plat::RegRoot::ClassesRoot, app, "AuthenticationLevel");
  ASSERT_TRUE(level);
  EXPECT_EQ(level->data, (std::vector<std::uint8_t>{2, 0, 0, 0}));
  const auto endpoints = registry().getValue(plat::RegRoot::ClassesRoot, app, "Endpoints");
  ASSERT_TRUE(endpoints);
  EXPECT_EQ(endpoints->data.size(), 2u * (15 + 2));  // "ncacn_ip_tcp,0," in UTF-16 and two zeros
  for (const char* name : {"LaunchPermission", "AccessPermission"}) {
    const auto sd = registry().getValue(plat::RegRoot::ClassesRoot, app, name);
    ASSERT_TRUE(sd) << name;
    ASSERT_GE(sd->data.size(), 20u);
    EXPECT_EQ(sd->data[0], 1);     // revision
    EXPECT_EQ(sd->data[3], 0x80);  // self-relative
  }
  EXPECT_FALSE(fs::exists(program / "Operations.log"));  // no form, no back-end
  // As second argument it has no effect: the program serves.
  start({"/x", "/SETCALLPERMISSIONS"});
  auto c = connect();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->request("{\"Type\": \"Check\", \"Code\": 5}"), "{\"Result\": \"5\"}");
}

// Two numbered instances side by side on one database of a Firebird server,
// each on its own port, serving their clients at the same time.
TEST_F(Program, TwoInstancesShareOneServerDatabase) {
  testsupport::FirebirdServer fb;
  testsupport::writeFile(root / "CFG/QXWServer.ini",
                         "[Default]\r\nQXWDatabase=" + fb.location((root / "DB").string()) + "\r\n");
  const int second = instance + 1;
  const fs::path other = addInstance(second);
  ::setenv("Q12_DB_PASSWORD", fb.password().c_str(), 1);
  start();
  const pid_t first = pid;
  spawn(other);
  ::unsetenv("Q12_DB_PASSWORD");
  std::vector<std::thread> clients;
  std::atomic<int> wrong{0};
  for (const int port : {30000 + instance, 30000 + second})
    clients.emplace_back([&, port] {
      std::unique_ptr<frontendtest::Client> c;
      for (int i = 0; i < 400 && !c; ++i) {
        try {
          c = std::make_unique<frontendtest::Client>(port);
        } catch (const std::exception&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
      if (!c || c->request("{\"Type\": \"Initialize\"}") != "") {
        ++wrong;
        return;
      }
      for (int i = 0; i < 50; ++i)
        if (c->request("{\"Type\": \"GetMeasurementObject\", \"MID\": " + std::to_string(i) + "}") !=
            "{\"Result\": \"0\"}")
          ++wrong;
    });
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(wrong, 0) << testsupport::readFile(dir / "out.txt");
  EXPECT_EQ(stop(), 0);
  pid = first;
  EXPECT_EQ(stop(), 0);
}

TEST_F(Program, APortInUseStopsAServingProgramButNotARegistration) {
  start();
  ASSERT_TRUE(connect());
  const pid_t serving = pid;
  EXPECT_EQ(runToEnd({"/REGSERVER"}), 0);
  start();
  EXPECT_EQ(exitCode(), 1);
  EXPECT_NE(testsupport::readFile(dir / "out.txt").find("cannot listen"), std::string::npos);
  pid = serving;
}

} // namespace
