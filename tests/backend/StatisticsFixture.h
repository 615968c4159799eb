// A set-up back-end whose main database holds a small clinic: four
// consultants, three patients and studies over three domains (and one
// without a domain), three devices, registrator numbers, study kinds,
// conclusion codes and Holter statistics, around the reporting period
// 04.03.2024 to 06.03.2024. Answers of the statistics request are read with
// libxml2 and XPath; the HTML reports are decoded by coreutils' base64 and
// read with libxml2's HTML parser.
#pragma once
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/Xml.h"
#include "tests/backend/Installation.h"

namespace backendtest {

// One XML answer, read with XPath.
class XmlAnswer {
public:
  explicit XmlAnswer(const std::string& text) {
    plat::xml::ParseResult p = plat::xml::parse(text.data(), text.size(), true);
    EXPECT_TRUE(p.doc) << p.error << "\n" << text;
    doc_ = std::move(p.doc);
  }
  explicit XmlAnswer(plat::xml::Doc doc) : doc_(std::move(doc)) {}
  bool ok() const { return doc_ != nullptr; }
  // Texts of the nodes the path selects, in document order.
  std::vector<std::string> all(const std::string& path) const {
    std::vector<std::string> out;
    if (!doc_) return out;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc_.get());
    xmlXPathObjectPtr obj = xmlXPathEvalExpression(plat::xml::X(path.c_str()), ctx);
    if (obj && obj->nodesetval)
      for (int i = 0; i < obj->nodesetval->nodeNr; ++i) {
        xmlChar* t = xmlNodeGetContent(obj->nodesetval->nodeTab[i]);
        out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
        xmlFree(t);
      }
    xmlXPathFreeObject(obj);
    xmlXPathFreeContext(ctx);
    return out;
  }
  // The text of the single node the path selects ("<none>" / "<many>" otherwise).
  std::string text(const std::string& path) const {
    const std::vector<std::string> v = all(path);
    return v.size() == 1 ? v[0] : v.empty() ? "<none>" : "<many>";
  }
  std::size_t count(const std::string& path) const { return all(path).size(); }
  // Names of the element children of the single node the path selects.
  std::vector<std::string> childNames(const std::string& path) const {
    std::vector<std::string> out;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc_.get());
    xmlXPathObjectPtr obj = xmlXPathEvalExpression(plat::xml::X(path.c_str()), ctx);
    if (obj && obj->nodesetval && obj->nodesetval->nodeNr == 1)
      for (xmlNode* c = obj->nodesetval->nodeTab[0]->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.emplace_back(reinterpret_cast<const char*>(c->name));
    xmlXPathFreeObject(obj);
    xmlXPathFreeContext(ctx);
    return out;
  }

private:
  plat::xml::Doc doc_;
};

// A report's tables: rows of cell texts (non-breaking spaces as blanks,
// blanks at the ends trimmed), and its paragraphs' texts.
struct HtmlReport {
  std::vector<std::vector<std::vector<std::string>>> tables;
  std::vector<std::string> paragraphs;
  std::vector<std::string> greyRows;  // column 2 of the rows whose cells are grey
  std::string html;
};

inline std::string squeezed(std::string s) {
  for (std::size_t at; (at = s.find("\xC2\xA0")) != std::string::npos;) s.replace(at, 2, " ");
  const std::size_t b = s.find_first_not_of(" \r\n\t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \r\n\t") - b + 1);
}

// Decodes the Base64 text with coreutils' base64 (line breaks ignored).
inline std::string decodeBase64(const std::string& text, const std::filesystem::path& scratch) {
  testsupport::writeFile(scratch, text);
  const std::string cmd = "base64 -d -i '" + scratch.string() + "'";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0);
  }
  return out;
}

inline HtmlReport readReport(const std::string& base64, const std::filesystem::path& scratch) {
  HtmlReport r;
  r.html = decodeBase64(base64, scratch);
  const std::string page = "<html><head><meta charset=\"utf-8\"></head><body>" + r.html + "</body></html>";
  htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  EXPECT_NE(doc, nullptr);
  if (!doc) return r;
  // The text of a node, a line break read as a blank.
  const auto textOf = [](xmlNode* n) {
    std::string s;
    std::vector<xmlNode*> todo = {n};
    while (!todo.empty()) {
      xmlNode* w = todo.back();
      todo.pop_back();
      if (w->type == XML_TEXT_NODE && w->content) s += reinterpret_cast<const char*>(w->content);
      if (w->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(w->name)) == "br") s += " ";
      for (xmlNode* c = w->last; c; c = c->prev) todo.push_back(c);
    }
    return squeezed(s);
  };
  std::vector<xmlNode*> stack = {xmlDocGetRootElement(doc)};
  while (!stack.empty()) {
    xmlNode* n = stack.back();
    stack.pop_back();
    for (xmlNode* c = n->last; c; c = c->prev)
      if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
    const std::string name = reinterpret_cast<const char*>(n->name);
    if (name == "p") r.paragraphs.push_back(textOf(n));
    if (name != "table") continue;
    auto& table = r.tables.emplace_back();
    std::vector<xmlNode*> rows;
    std::vector<xmlNode*> walk = {n};
    while (!walk.empty()) {  // rows in document order, a tbody the parser adds included
      xmlNode* w = walk.back();
      walk.pop_back();
      for (xmlNode* c = w->last; c; c = c->prev)
        if (c->type == XML_ELEMENT_NODE) {
          if (std::string(reinterpret_cast<const char*>(c->name)) == "tr") rows.insert(rows.begin(), c);
          else walk.push_back(c);
        }
    }
    for (xmlNode* tr : rows) {
      auto& cells = table.emplace_back();
      bool grey = false;
      for (xmlNode* td = tr->children; td; td = td->next) {
        if (td->type != XML_ELEMENT_NODE) continue;
        cells.push_back(textOf(td));
        xmlChar* style = xmlGetProp(td, plat::xml::X("style"));
        if (style && std::string(reinterpret_cast<const char*>(style)).find("#E0E0E0") != std::string::npos)
          grey = true;
        xmlFree(style);
      }
      if (grey && cells.size() > 1) r.greyRows.push_back(cells[1]);
    }
  }
  xmlFreeDoc(doc);
  return r;
}

class StatisticsDb : public Installation {
protected:
  void SetUp() override {
    Installation::SetUp();
    // Conclusion codes of the statistics layout: group 1 ("Группа 1") of
    // codes 1 and 8 and the single code 15 in section 2, code 2 (with a
    // comment) in section 3, code 7 in section 1.
    q12::reftables::TableSet t = q12::reftables::madeUpTables();
    t.usp.gr_nar[1] = 1;
    t.usp.gr_nar[8] = 1;
    t.usp.N_gr[1][2] = 8;
    t.us7[1].Coment7.set("прим.");
    q12::reftables::writeTables(t, program / "US");
    initialize();
    seed();
  }
  void TearDown() override {
    finalize();
    Installation::TearDown();
  }
  plat::db::Database& db() { return base().MainDatabase(); }

  static plat::db::Value nullable(int v) { return v < 0 ? plat::db::Value() : plat::db::Value(std::int64_t{v}); }
  static plat::db::Value text(const char* s) { return s ? plat::db::Value(std::string(s)) : plat::db::Value(); }
  static plat::db::Timestamp at(int day, int hour = 12, int minute = 0, int second = 0, int month = 3) {
    return {2024, month, day, hour, minute, second, 0};
  }
  // Day numbers of the period's days.
  static std::int32_t dayOf(int day, int month = 3) {
    return static_cast<std::int32_t>(plat::encodeDate(2024, month, day));
  }

  std::int64_t insert(const std::string& sql, const testsupport::Params& p) {
    return testsupport::intOf(testsupport::scalar(db(), sql, p));
  }
  std::int64_t consultant(const std::string& name) {
    return insert("insert into consultant (name) values (:n) returning id", {{"n", name}});
  }
  std::int64_t patient(const std::string& fam, const std::string& name, const std::string& pname) {
    return insert("insert into pacient (fam, name, pname) values (:f, :n, :p) returning id",
                  {{"f", fam}, {"n", name}, {"p", pname}});
  }
  struct StudyRow {
    std::int64_t patient;
    plat::db::Timestamp time;
    const char* domains;
    const char* source;
    int regnum;      // -1: null
    std::int64_t consultant;  // 0: null
    int holtertype;  // -1: null
    int docdiagnose = -1;
    int consulting = -1;
    std::vector<int> codes = {};
    const char* refer = nullptr;
  };
  std::int64_t study(const StudyRow& s) {
    testsupport::Params p = {
        {"p", std::int64_t{s.patient}}, {"t", s.time},
        {"dom", text(s.domains)},       {"src", text(s.source)},
        {"reg", nullable(s.regnum)},    {"c", s.consultant ? plat::db::Value(s.consultant) : plat::db::Value()},
        {"h", nullable(s.holtertype)},  {"dd", nullable(s.docdiagnose)},
        {"cs", nullable(s.consulting)}, {"refer", text(s.refer)}};
    for (int k = 0; k < 10; ++k)
      p.emplace_back("z" + std::to_string(k + 1),
                     std::int64_t{k < static_cast<int>(s.codes.size()) ? s.codes[static_cast<std::size_t>(k)] : 0});
    return insert(
        "insert into study (pacient_id, inputdatetime, domains, source, regnum, consultant_id, holtertype, "
        "docdiagnose, consulting, refer, z1, z2, z3, z4, z5, z6, z7, z8, z9, z10) values (:p, :t, :dom, "
        ":src, :reg, :c, :h, :dd, :cs, :refer, :z1, :z2, :z3, :z4, :z5, :z6, :z7, :z8, :z9, :z10) "
        "returning id",
        p);
  }
  void holterStatistic(std::int64_t studyId, const std::map<std::string, int>& values) {
    std::string cols = "study_id", vals = ":s";
    testsupport::Params p = {{"s", studyId}};
    for (const auto& [c, v] : values) {
      cols += ", " + c;
      vals += ", :" + c;
      p.emplace_back(c, std::int64_t{v});
    }
    testsupport::rows(db(), "insert into holterstatistic (" + cols + ") values (" + vals + ")", p);
  }

  // The clinic (studies s1..s14; s8 and s9 lie outside the period).
  void seed() {
    system = consultant("Система");
    ivanov = consultant("Иванов И.И.");
    petrov = consultant("Петров П.П.");
    sidorov = consultant("Сидоров С.С.");
    EXPECT_EQ(system, 1);  // the consultant that the per-domain experts leave out
    p1 = patient("Алексеев", "Павел", "Иванович");
    p2 = patient("Борисова", "Анна", "Петровна");
    p3 = patient("Волков", "Олег", "Сергеевич");
    s1 = study({p1, at(4, 8), "Москва.Север", "DEV-A", 10, ivanov, 0, 1, 1, {1, 8}, "r1"});
    s2 = study({p1, at(5, 12), "Москва.Север", "DEV-A", -1, ivanov, -1, 3, 6, {1, 2}, "r2"});
    s3 = study({p3, at(6, 23, 59, 59), "Москва.Север", "DEV-A", 0, 0, 1});
    s4 = study({p2, at(5, 9), "Москва.Юг", "DEV-B", 7, petrov, 0, 4, 6, {7}, "r4"});
    s5 = study({p2, at(5, 10), "Москва.Юг", "DEV-B", 7, petrov, 1});
    s6 = study({p3, at(4, 0), "Казань", "DEV-C", 3, sidorov, 2});
    s7 = study({p3, at(5, 15), "Казань", "DEV-A", 10, 0, 0, 2, 2});
    s8 = study({p3, at(7, 0), "Казань", "DEV-C", 3, sidorov, 0, -1, -1, {7}});
    s9 = study({p1, at(3, 23, 59, 59), "Москва.Север", "DEV-A", 10, ivanov, 0, 1, 1, {2}});
    s10 = study({p2, at(5, 16), nullptr, "DEV-B", -1, petrov, 0});
    s11 = study({p2, at(5, 11), "Москва.Юг", "DEV-B", 7, system, 0});
    s13 = study({p2, at(5, 13), "Москва.Юг", "DEV-B", 7, petrov, 1});
    s14 = study({p2, at(5, 14), "Москва.Юг", "DEV-B", 7, petrov, 1});
    // s3: single supraventricular extrasystoles counted without the group's
    // own count (a zero denominator), and bradycardia 3.
    holterStatistic(s3, {{"ne_nz_odin", 5}, {"ne_nz_kol", 0}, {"bradi_3_ob_dl", 2}});
    holterStatistic(s5, {{"tahi_1_ob_dl", 1},
                         {"ne_nz_kol", 3},
                         {"ne_nz_odin", 3},
                         {"ne_nz_para", 1},
                         {"qt_qt_uv_ob_dl", 1},
                         {"qt_qtc_uv_ob_dl", 1},
                         {"qt_sp_uv_ob_dl", 1},
                         {"qt_qtp80_uk_ob_dl", 1},
                         {"qt_qtp88_uk_ob_dl", 1}});
    holterStatistic(s13, {{"bradi_3_ob_dl", 1}});
    holterStatistic(s14, {{"st_elev_ob_dl", 1}});
  }

  // A statistics request over the period with the other children given as XML.
  std::string request(int version, const std::string& more = "", int from = 4, int till = 6) {
    return "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Request><VERSION>" + std::to_string(version) +
           "</VERSION><BEGINTIME>" + std::to_string(dayOf(from)) + "</BEGINTIME><ENDTIME>" +
           std::to_string(dayOf(till)) + "</ENDTIME>" + more + "</Request>";
  }
  XmlAnswer ask(const std::string& req) { return XmlAnswer(base().GetStatistics(req)); }

  std::int64_t system = 0, ivanov = 0, petrov = 0, sidorov = 0;
  std::int64_t p1 = 0, p2 = 0, p3 = 0;
  std::int64_t s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0, s8 = 0, s9 = 0, s10 = 0, s11 = 0, s13 = 0,
               s14 = 0;
};

} // namespace backendtest
