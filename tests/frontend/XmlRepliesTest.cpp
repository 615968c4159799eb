// The XML documents that replies carry, read from the reply's bytes as a
// client receives them (Base64 decoded, nothing converted) by independent
// readers: Python's ElementTree and xmllint. Names in Cyrillic come back as
// they were stored, so the declared encoding is that of the bytes.
#include <gtest/gtest.h>

#include "service/frontend/RequestDispatcher.h"
#include "tests/backend/Seed.h"
#include "tests/frontend/Requests.h"

namespace {

using namespace frontendtest;
namespace fs = std::filesystem;

// Checks that the XML carried inside JSON replies can be read by outside parsers. Each request
// goes through q12::ProcessRequest, resultBytes takes the decoded document out of the reply, and
// its bytes are written unchanged to files in the fixture's folder, where ElementTree and xmllint
// open them. The rows have to be inserted before the requests are sent, because the expected texts
// come from them, except one that comes from the request itself.
class XmlReplies : public backendtest::Seeded {
protected:
  // The statement has to end in "returning id": that value becomes the returned number.
  std::int64_t insert(const std::string& sql) { return testsupport::intOf(testsupport::scalar(db(), sql)); }
  // The bytes of the reply's "Result".
  static std::string resultBytes(const std::string& reply) {
    const auto j = plat::parseJson(reply);
    // A failed reply has no "Result"; its reason is returned in place of the document, so the
    // check for the XML declaration fails and prints it.
    if (!j.contains("Result")) return "failure: " + failureText(reply);
    return unb64(j["Result"].get<std::string>());
  }
  // Every text of the document as ElementTree reads the file, one per line;
  // the parser's complaint when it cannot.
  std::string elementTreeTexts(const std::string& bytes) {
    const fs::path file = dir / "reply.xml";
    testsupport::writeFile(file, bytes);
    // Only an element's leading text is printed, not attributes or text after a child element, so
    // an expected text found in those places would not count.
    testsupport::writeFile(dir / "read.py",
                           "import sys, xml.etree.ElementTree as ET\n"
                           "try:\n"
                           "    root = ET.parse(sys.argv[1]).getroot()\n"
                           "except ET.ParseError as e:\n"
                           "    print('ParseError', e); sys.exit(1)\n"
                           "for e in root.iter():\n"
                           "    if e.text and e.text.strip(): print(e.text.strip())\n");
    std::string out;
    // The exit status is dropped: a parse error, or a shell error brought in by 2>&1, lands in the
    // output, where the caller's search fails and shows it.
    testsupport::runCommand("python3 '" + (dir / "read.py").string() + "' '" + file.string() + "' 2>&1", &out);
    return out;
  }
  bool xmllintReads(const std::string& bytes, std::string& complaint) {
    const fs::path file = dir / "lint.xml";
    testsupport::writeFile(file, bytes);
    return testsupport::runCommand("xmllint --noout '" + file.string() + "' 2>&1", &complaint) == 0;
  }
};

} // namespace

TEST_F(XmlReplies, ListsAndAnswersReadWithTheirCyrillicTexts) {
  const std::int64_t patient = insert(
      "insert into pacient (fam, name, pname, birth_date, gender) values ('ЁЛКИНА', 'ДАРЬЯ', 'ЮРЬЕВНА', "
      "'1970-01-02', 0) returning id");
  const std::string p = std::to_string(patient);
  const std::int64_t rest =
      insert("insert into study (pacient_id, inputdatetime, source, domains, comment, takt) values (" + p +
             ", '2024-03-05 10:00:00', 'Кардиограф Север', '01', 'ритм синусовый', 1) returning id");
  // refer is the input time as day, month, year, hour, minute, second: 2024-03-06 10:00:00 gives
  // 060324100000.
  insert(
      "insert into study (pacient_id, inputdatetime, holtertype, \"NUMBER\", refer, source, domains, comment) "
      "values (" +
      p + ", '2024-03-06 10:00:00', 1, 1, '060324100000', 'Регистратор Юг', '01', 'сутки') returning id");
  // No row holds the NOTE text, so finding it in the answer shows that the request's own Cyrillic
  // came through.
  const std::string request = "<?xml version=\"1.0\"?><ROOT><TYPE>MEASUREMENT.STATE.GET</TYPE><MEASUREMENTID>" +
                              std::to_string(rest) + "</MEASUREMENTID><NOTE>Запрос врача</NOTE></ROOT>";
  // keys is pasted in as raw JSON and must hold at least one member, or the comma would be left
  // before the closing brace.
  const auto op = [](const std::string& type, const std::string& keys) {
    return "{\"Type\": \"" + type + "\", " + keys + "}";
  };
  // The name is stored in capitals while ObjectName sends "Ёлкина", so that case also needs a
  // match that ignores case.
  const struct {
    std::string request;
    std::string text;  // a text the document must hold
  } cases[] = {
      {op("GetHolterMeasurementsList", "\"Count\": 10"), "ЁЛКИНА ДАРЬЯ ЮРЬЕВНА"},
      {op("GetHolterMeasurementsListByObjectName", "\"ObjectName\": \"" + b64("Ёлкина") + "\""), "Регистратор Юг"},
      {op("GetMeasurementsList", "\"InData\": \"" + b64("") + "\", \"UserDomains\": \"" + b64("01") + "\""),
       "Кардиограф Север"},
      {op("GetObjectMeasurementsList2",
          "\"ObjectID\": " + p + ", \"MeasurementType\": 1, \"UserDomains\": \"" + b64("01") + "\""),
       "сутки"},
      {op("GetMeasurementInfo", "\"MeasurementID\": " + std::to_string(rest) + ", \"Version\": 1"), "ритм синусовый"},
      {op("ProcessRequest", "\"Request\": \"" + b64(request) + "\""), "Запрос врача"},
      {op("GetObjectMeasurementsList3", "\"Params\": \"" +
                                            b64("<R><USERDOMAINS>01</USERDOMAINS><MEASUREMENTTYPE>0</"
                                                "MEASUREMENTTYPE><CONSULTING>0</CONSULTING></R>") +
                                            "\""),
       "ЁЛКИНА ДАРЬЯ ЮРЬЕВНА"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string bytes = resultBytes(q12::ProcessRequest(c.request));
    // The declaration must start at byte 0; a byte order mark or a blank before it fails here.
    EXPECT_TRUE(bytes.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << bytes;
    const std::string texts = elementTreeTexts(bytes);
    EXPECT_NE(texts.find(c.text), std::string::npos) << texts << "\n" << bytes;
    std::string complaint;
    EXPECT_TRUE(xmllintReads(bytes, complaint)) << complaint;
  }
}
