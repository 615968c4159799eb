// res.xml of a predecessor or base study, written from the Decision column
// of a real database and read back with xmllint.
#include <gtest/gtest.h>

#include <optional>

#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "service/conclusions/DecisionItems.h"
#include "tests/backend/Seed.h"

using namespace q12;
namespace fs = std::filesystem;

namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A history of the given editions (documents as text), made by the
// system's own history writer.
Bytes historyOf(const std::vector<std::string>& documents) {
  plat::xml::Doc h = DecisionHistory::create();
  for (std::size_t i = 0; i < documents.size(); ++i) {
    DecisionHistory::NewEdition e;
    e.expertId = 3;
    e.expert = "Петров";
    e.date = 45000.5;
    e.document = bytesOf(documents[i]);
    e.signature = "sig";
    DecisionHistory::append(h.get(), static_cast<std::int32_t>(i + 1), e);
  }
  return SystemXml::save(h.get());
}

class ResXml : public backendtest::Seeded {
protected:
  std::int32_t st = 0;
  fs::path out = dir / "pred";
  void SetUp() override {
    Seeded::SetUp();
    st = study(patient("Сидоров", "С", "С"), {2024, 5, 8, 10, 11, 12, 0});
    fs::create_directories(out);
  }
  void storeDecision(const std::optional<Bytes>& d) {
    if (d)
      testsupport::scalar(db(), "update study set decision=:d where id=:id returning id",
                          {{"d", *d}, {"id", std::int64_t{st}}});
    else
      testsupport::scalar(db(), "update study set decision=null where id=:id returning id", {{"id", std::int64_t{st}}});
  }
  // The decoded Zakl of res.xml as xmllint reads it; nullopt without a file.
  std::optional<std::string> zakl() {
    const fs::path file = out / "res.xml";
    if (!fs::exists(file)) return std::nullopt;
    std::string lint;
    EXPECT_EQ(testsupport::runCommand("xmllint --noout '" + file.string() + "' 2>&1", &lint), 0) << lint;
    std::string attrs;
    testsupport::runCommand("xmllint --xpath 'string(/ROOT/Zakl/@*[local-name()=\"dt\"])' '" + file.string() + "'",
                            &attrs);
    EXPECT_EQ(attrs, "bin.base64\n");
    std::string text;
    testsupport::runCommand("xmllint --xpath 'string(/ROOT/Zakl)' '" + file.string() + "'", &text);
    const std::vector<std::uint8_t> b = plat::base64Decode(text);
    return std::string(b.begin(), b.end());
  }
};

} // namespace

// Which document res.xml carries for each form of the stored conclusion.
TEST_F(ResXml, CarriesTheLastConclusionDocument) {
  const std::string cyr = plat::toCp1251("Синусовый ритм");
  // A history whose declaration names no encoding while its text is
  // Windows-1251: unreadable until the encoding is supplied.
  const std::string noEncoding =
      "<?xml version=\"1.0\"?><History><Version>1</Version><Edition>2</Edition>"
      "<Item1><Data>" +
      plat::base64Encode(bytesOf("first")) + "</Data></Item1><Item2><Expert>" + cyr + "</Expert><Data>" +
      plat::base64Encode(bytesOf(cyr)) + "</Data></Item2></History>";
  const std::string noData =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><History><Edition>1</Edition>"
      "<Item1><Expert>x</Expert></Item1></History>";
  struct Case {
    const char* what;
    std::optional<Bytes> stored;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"no conclusion", std::nullopt, std::nullopt},
      {"empty conclusion", Bytes{}, std::nullopt},
      {"document without history", bytesOf("{\\rtf1 old}"), "{\\rtf1 old}"},
      {"one edition", historyOf({"<ROOT>one</ROOT>"}), "<ROOT>one</ROOT>"},
      {"current of two editions", historyOf({"<ROOT>one</ROOT>", "<ROOT>two</ROOT>"}), "<ROOT>two</ROOT>"},
      {"history without encoding", bytesOf(noEncoding), cyr},
      {"item without data", bytesOf(noData), noData},
      {"broken history", bytesOf("<?xml version=\"1.0\"?><History><Item1>"), std::nullopt},
  };
  for (const auto& c : cases) {
    fs::remove(out / "res.xml");
    storeDecision(c.stored);
    base().CreatePredResXML(st, out.string());
    EXPECT_EQ(zakl(), c.expected) << c.what;
  }
}
