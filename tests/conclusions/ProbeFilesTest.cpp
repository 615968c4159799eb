// Probe files: a device probe file imported into probe rows of a real
// database, and the package probe file written from them (read by xmllint).
#include <gtest/gtest.h>

#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "service/intake/DataBin.h"
#include "service/intake/ProbeFiles.h"
#include "tests/backend/Seed.h"

using namespace q12;
namespace fs = std::filesystem;

namespace {

// Samples starting at 0 with small steps: the stored form keeps them exactly.
std::int16_t wave(int channel, long s) { return static_cast<std::int16_t>(((s - 1) % 40) * channel); }

std::string stream(int channels, long samples, long cutBytes = 0) {
  std::string out;
  DataBin::putU16(out, static_cast<std::uint16_t>(channels));
  for (int c = 1; c <= channels; ++c) DataBin::putChannel(out, std::to_string(c), 100);
  for (long s = 1; s <= samples; ++s)
    for (int c = 1; c <= channels; ++c) DataBin::putI16(out, wave(c, s));
  out.resize(out.size() - static_cast<std::size_t>(cutBytes));
  return out;
}

std::string b64(const std::string& s) {
  return plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

struct Probe {
  int code;
  int channels;
  long samples;  // in DATA
  std::string extra = "";
  long cut = 0;
  bool withOt1 = true;
};

std::string probeXml(const Probe& p) {
  std::string x = "<probe><TYPE>" + std::to_string(p.code) + "</TYPE>" + p.extra;
  if (p.withOt1) x += "<OT1>" + b64(std::string("\x01\x02\x07", 3)) + "</OT1>";
  return x + "<DATA>" + b64(stream(p.channels, p.samples, p.cut)) + "</DATA></probe>";
}

std::string xpathOf(const fs::path& file, const std::string& expr) {
  std::string out;
  testsupport::runCommand("xmllint --xpath '" + expr + "' '" + file.string() + "' 2>&1", &out);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class ProbeFiles : public backendtest::Seeded {
protected:
  std::int32_t st = 0;
  void SetUp() override {
    Seeded::SetUp();
    st = study(patient("Орлов", "О", "О"), {2024, 5, 8, 10, 11, 12, 0});
  }
  fs::path deviceFile(const std::vector<Probe>& probes) {
    std::string x = "<?xml version=\"1.0\"?><Probes>";
    for (const auto& p : probes) x += probeXml(p);
    testsupport::writeFile(dir / "device.xml", x + "</Probes>");
    return dir / "device.xml";
  }
  std::int64_t probeRows() {
    return testsupport::intOf(
        testsupport::scalar(db(), "select count(*) from ecg where study_id=:s", {{"s", std::int64_t{st}}}));
  }
};

} // namespace

TEST_F(ProbeFiles, DeviceProbesAreStoredAndWrittenBackIntoThePackageFile) {
  const std::vector<Probe> probes = {
      {0, 3, 1250},                                                                          // row TYPE 2
      {16, 1, 7500, "<LENGHTECGSEC>30</LENGHTECGSEC><STROK>1</STROK><VISLEAD>2</VISLEAD>"},  // row TYPE 1
      {1, 12, 1250, "<NEB>0</NEB>"},                                                         // row TYPE 4: NEB 1
      {6, 1, 1250},                                                                          // no row type: skipped
  };
  SaveProbesXML(base().MainDatabase(), deviceFile(probes).string(), st);
  const auto rows = testsupport::rows(db(),
                                      "select \"TYPE\", leads_count, strok, lenghtsec, frequency, neb, vislead "
                                      "from ecg where study_id=" +
                                          std::to_string(st) + " order by \"TYPE\"");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].asInt(0), 1);
  EXPECT_EQ(rows[0].asInt(1), 1);
  EXPECT_EQ(rows[0].asInt(2), 1);
  EXPECT_EQ(rows[0].asInt(3), 30);
  EXPECT_EQ(rows[0].asInt(6), 2);
  EXPECT_EQ(rows[1].asInt(0), 2);
  EXPECT_EQ(rows[1].asInt(1), 3);
  EXPECT_EQ(rows[1].asInt(2), 12);
  EXPECT_EQ(rows[1].asInt(3), 5);
  EXPECT_EQ(rows[1].asInt(4), 250);
  EXPECT_TRUE(rows[1].isNull(6));
  EXPECT_EQ(rows[2].asInt(0), 4);
  EXPECT_EQ(rows[2].asInt(5), 1);

  // A second import of the folder adds nothing.
  SaveProbesXML(base().MainDatabase(), deviceFile(probes).string(), st);
  EXPECT_EQ(probeRows(), 3);

  CreateProbesXML(base().MainDatabase(), dir.path().string(), st);
  const fs::path file = dir / "Probes.xml";
  std::string lint;
  EXPECT_EQ(testsupport::runCommand("xmllint --noout '" + file.string() + "' 2>&1", &lint), 0) << lint;
  EXPECT_EQ(xpathOf(file, "count(/Probes/*)"), "3");
  EXPECT_EQ(xpathOf(file, "string(/Probes/Probe1/Type)"), "22");
  EXPECT_EQ(xpathOf(file, "string(/Probes/Probe1/VisLead)"), "2");
  EXPECT_EQ(xpathOf(file, "string(/Probes/Probe1/LenghtECGSec)"), "30");
  EXPECT_EQ(xpathOf(file, "string(/Probes/Probe2/Type)"), "6");
  EXPECT_EQ(xpathOf(file, "count(/Probes/Probe2/Strok)"), "0");
  EXPECT_EQ(xpathOf(file, "string(/Probes/Probe3/Type)"), "7");
  EXPECT_EQ(xpathOf(file, "string(/Probes/Probe2/Ot1/@*[local-name()=\"dt\"])"), "bin.base64");
  // The Data of each probe is the channel stream it was imported from.
  EXPECT_EQ(plat::base64Decode(xpathOf(file, "string(/Probes/Probe2/Data)")), plat::base64Decode(b64(stream(3, 1250))));
  EXPECT_EQ(plat::base64Decode(xpathOf(file, "string(/Probes/Probe1/Data)")), plat::base64Decode(b64(stream(1, 7500))));
  EXPECT_EQ(plat::base64Decode(xpathOf(file, "string(/Probes/Probe2/Ot1)")), (Bytes{1, 2, 7}));
}

// Probes that do not fit the probe rows or do not hold what they announce
// refuse the whole file: nothing is stored, also of the valid probe before.
TEST_F(ProbeFiles, ProbesBeyondTheLimitsOrShortOfSamplesAreRejected) {
  const std::string longLead = "<LENGHTECGSEC>30</LENGHTECGSEC><STROK>1</STROK><VISLEAD>2</VISLEAD>";
  const Probe good{0, 3, 1250};
  struct Case {
    const char* what;
    Probe bad;
  };
  const Case cases[] = {
      {"13 channels", {0, 13, 1250}},
      {"long lead of 4 channels", {16, 4, 7500, longLead}},
      {"long lead of 12,250 samples",
       {16, 1, 12250, "<LENGHTECGSEC>49</LENGHTECGSEC><STROK>1</STROK><VISLEAD>2</VISLEAD>"}},
      {"2,505 samples", {0, 3, 2505, "<FREQUENCY>501</FREQUENCY>"}},
      {"DATA short of its samples", {0, 3, 1250, "", 2}},
      {"no channels", {0, 0, 0}},
      {"no OT1", {0, 3, 1250, "", 0, false}},
      {"long lead without VISLEAD", {16, 1, 7500, "<LENGHTECGSEC>30</LENGHTECGSEC><STROK>1</STROK>"}},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(SaveProbesXML(base().MainDatabase(), deviceFile({good, c.bad}).string(), st), TMyException) << c.what;
    EXPECT_EQ(probeRows(), 0) << c.what;
  }
  testsupport::writeFile(dir / "broken.xml", "<Probes><probe>");
  EXPECT_ANY_THROW(SaveProbesXML(base().MainDatabase(), (dir / "broken.xml").string(), st));
  // A study without probe rows gets no package probe file.
  CreateProbesXML(base().MainDatabase(), dir.path().string(), st);
  EXPECT_FALSE(fs::exists(dir / "Probes.xml"));
}

// OT1 and DATA are Base64 texts: white space anywhere (an XML writer's
// indented lines) is read; another character outside the alphabet, or a
// fill inside the text, refuses the file naming the probe's element, and
// nothing is stored (a character skipped would shift every byte after it).
TEST_F(ProbeFiles, TheBase64TextsOfAProbeAreBase64) {
  const std::string ot1 = b64(std::string("\x01\x02\x07", 3)), data = b64(stream(3, 1250));
  const auto file = [&](const std::string& ot1Text, const std::string& dataText) {
    testsupport::writeFile(dir / "device.xml", "<?xml version=\"1.0\"?><Probes>" + probeXml({0, 3, 1250}) +
                                                   "<probe><TYPE>0</TYPE><OT1>" + ot1Text + "</OT1><DATA>" + dataText +
                                                   "</DATA></probe></Probes>");
    return (dir / "device.xml").string();
  };
  const struct {
    std::string ot1, data, says;
  } bad[] = {
      {ot1, data.substr(0, 100) + "!" + data.substr(100), "DATA is not a Base64 text: character 101 (\"!\")"},
      {"AQIH-_", data, "OT1 is not a Base64 text: character 5 (\"-\")"},
      {ot1, data.substr(0, 8) + "==" + data.substr(8), "DATA is not a Base64 text: character 9 (\"=\") is a fill"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.says);
    try {
      SaveProbesXML(base().MainDatabase(), file(c.ot1, c.data), st);
      ADD_FAILURE() << "stored";
    } catch (const TMyException& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_EQ(probeRows(), 0);
  }
  const std::string lines = "\n      " + plat::base64Encode(plat::base64Decode(data), 76, "\n      ") + "\n    ";
  SaveProbesXML(base().MainDatabase(), file(" " + ot1 + "\t", lines), st);
  EXPECT_EQ(probeRows(), 2);
}

// A database failure in the middle of a list stores none of it: a part of
// the list would count as imported and block the whole list for good. The
// failure is a trigger that refuses the third probe row of a study.
TEST_F(ProbeFiles, AListCutShortByTheDatabaseStoresNoneOfItsProbes) {
  {
    plat::db::Transaction tr(db());
    tr.execute("create exception probe_rows_full 'no third probe row'");
    tr.execute(
        "create trigger ecg_third_probe for ecg before insert position 10 as begin "
        "if ((select count(*) from ecg where study_id = new.study_id) >= 2) then exception probe_rows_full; end");
    tr.commit();
  }
  const std::vector<Probe> probes = {{0, 3, 1250}, {1, 12, 1250}, {2, 3, 1250}};
  try {
    SaveProbesXML(base().MainDatabase(), deviceFile(probes).string(), st);
    ADD_FAILURE() << "the third row was stored";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("no third probe row"), std::string::npos) << e.what();
  }
  EXPECT_EQ(probeRows(), 0);

  // Once the database takes the rows, the same list is imported whole.
  {
    plat::db::Transaction tr(db());
    tr.execute("drop trigger ecg_third_probe");
    tr.commit();
  }
  SaveProbesXML(base().MainDatabase(), deviceFile(probes).string(), st);
  EXPECT_EQ(probeRows(), 3);
}
