/*
 * Checks the COM support: identifiers and their text, command-line switches, the registry record
 * of a class, and security identifiers packed into a descriptor. The binary layouts are compared
 * byte by byte, since their fields mix byte orders. Only the registration test touches
 * process-wide state, the registry's default folder, which it must set before registering and
 * change back afterwards.
 */
#include "platform/Com.h"

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "tests/support/TestSupport.h"

using namespace plat::com;

TEST(Com, IdentifierTextAndNewIdentifiers) {
  // The first three fields are stored low byte first, so 5F AD E0 8B reads as 8BE0AD5F; the last
  // eight bytes read in order.
  const Guid id = {0x5F, 0xAD, 0xE0, 0x8B, 0xD3, 0x88, 0xB7, 0x42, 0xA7, 0x18, 0xE1, 0xF9, 0x54, 0x35, 0x65, 0xE0};
  EXPECT_EQ(guidText(id), "{8BE0AD5F-88D3-42B7-A718-E1F9543565E0}");
  const Guid a = newGuid(), b = newGuid();
  EXPECT_NE(a, b);
  // Byte 7 is the high byte of the third field, so its upper half holds the version.
  EXPECT_EQ(a[7] >> 4, 4);        // version 4
  EXPECT_EQ(a[8] & 0xC0, 0x80);   // variant 1
}

TEST(Com, SwitchWordsAnywhereAfterSlashOrDashInAnyCase) {
  const auto s = findSwitches({"/DEBUG", "-regserver"});
  EXPECT_TRUE(s.regServer);
  EXPECT_FALSE(s.perUser || s.unregServer || s.startedByCom);
  EXPECT_TRUE(findSwitches({"x", "/UnRegServerPerUser"}).perUser);
  EXPECT_TRUE(findSwitches({"-Embedding"}).startedByCom);
  EXPECT_TRUE(findSwitches({"/automation"}).startedByCom);
  // No sign, two dashes, a letter too many and a sign alone: the whole word must follow exactly
  // one sign.
  const auto none = findSwitches({"REGSERVER", "--regserver", "/regserverx", "/"});
  EXPECT_FALSE(none.regServer || none.unregServer || none.startedByCom);
}

TEST(Com, RegistrationRecordIsWrittenAndRemovedWhole) {
  testsupport::TempDir dir;
  plat::Registry::setDefaultFolder(dir / "Registry");
  ClassRegistration r;
  r.classId = newGuid();
  r.className = "Thing";
  r.progId = "Lib.Thing";
  r.serverPath = "/opt/server";
  r.libraryId = newGuid();
  r.libraryName = "Lib Library";
  r.interfaceId = newGuid();
  r.interfaceName = "IThing";
  for (const bool perUser : {false, true}) {
    registerClass(r, perUser);
    plat::Registry reg(dir / "Registry");
    const auto root = perUser ? plat::RegRoot::CurrentUser : plat::RegRoot::ClassesRoot;
    // A per-user class lies under the user's own Software\Classes, a machine-wide one directly
    // under the classes root.
    const std::string prefix = perUser ? "Software\\Classes\\" : "";
    EXPECT_TRUE(reg.keyExists(root, prefix + "CLSID\\" + guidText(r.classId) + "\\LocalServer32"));
    EXPECT_TRUE(reg.keyExists(root, prefix + "Lib.Thing\\CLSID"));
    EXPECT_TRUE(reg.keyExists(root, prefix + "Interface\\" + guidText(r.interfaceId)));
    // reg was opened before the removal, so the checks below also need it to see a change made
    // outside it.
    unregisterClass(r, perUser);
    EXPECT_FALSE(reg.keyExists(root, prefix + "CLSID\\" + guidText(r.classId)));
    EXPECT_FALSE(reg.keyExists(root, prefix + "Lib.Thing"));
    EXPECT_FALSE(reg.keyExists(root, prefix + "TypeLib\\" + guidText(r.libraryId)));
  }
  // The setting outlives the test, so later tests would otherwise be pointed at this temporary
  // folder.
  plat::Registry::setDefaultFolder({});
}

TEST(Com, SecurityIdentifiersAndSelfRelativeDescriptor) {
  // Revision 1, two sub-authorities, the authority 5 in six bytes high byte first, then each
  // sub-authority in four bytes low byte first: 544 is 0x220, stored as 20 02 00 00.
  const std::vector<std::uint8_t> admins = sidFromText("S-1-5-32-544");
  EXPECT_EQ(admins, (std::vector<std::uint8_t>{1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0}));
  // The last text holds 2^32, one more than a 32-bit sub-authority can take.
  for (const char* bad : {"S-1", "S-2-5-32", "X-1-5-32", "S-1-5-", "S-1-5-x", "S-1-5-4294967296"})
    EXPECT_THROW(sidFromText(bad), std::invalid_argument) << bad;
  const std::vector<std::uint8_t> users = sidFromText("S-1-5-11");
  const auto sd = selfRelativeDescriptor(admins, admins, {{admins, 31}, {users, 31}});
  // Header 20, owner 16, group 16, access list 8 + two entries (8 + 16, 8 + 12).
  ASSERT_EQ(sd.size(), 20u + 16 + 16 + 8 + 24 + 20);
  EXPECT_EQ(sd[2] | (sd[3] << 8), 0x8004);  // self-relative, access list present
  EXPECT_EQ(sd[4], 20);                     // owner offset
  EXPECT_EQ(sd[8], 36);                     // group offset
  EXPECT_EQ(sd[16], 52);                    // access-list offset
  // The access list starts at 52 with an 8-byte header whose entry count is at offset 4. The first
  // entry follows at 60, and its mask comes after 4 bytes of entry header.
  EXPECT_EQ(sd[52 + 4], 2);                 // two entries
  EXPECT_EQ(sd[60 + 4], 31);                // the first entry's mask
}
