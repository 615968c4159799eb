// The statistics request of the back-end: reports over the measurement
// database chosen by the request's VERSION (expert results, devices,
// experts, domains by kind, device and registrator, the zone tree of the
// installation's devices and experts, experts per domain, the disorder
// report and the study list of a domain), answered as one XML document.
//
// Every count is its own statement over study.inputdatetime in the period
// [BEGINTIME, ENDTIME + 1 day); values from the request are bound as
// parameters. Grouped values are answered in ascending order (nulls first).
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <libxml/xmlsave.h>

#include "core/Glob_bd.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/FloatText.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Xml.h"
#include "service/backend/Base.h"
#include "service/backend/BaseStatistics.h"
#include "service/backend/ListDocument.h"

namespace fs = std::filesystem;

namespace q12 {

namespace stats {

// Answers one statistics request: the request XML is read into a StatRequest, its version selects
// one report function, and that function appends elements under the Response node, which is turned
// into text at the end. The database reports get their figures through PeriodQuery, which holds
// nothing but a database reference and two day bounds, so figures within one answer come from
// separate transactions and may differ if studies arrive in between. They build SQL from shared
// text fragments and must bind exactly the parameters those fragments name. The zone tree reads
// folders under DataPath instead, and the study list makes its own PeriodQuery because it first
// decides which time column the period applies to.
std::int64_t PeriodQuery::count(std::string_view sql, const Binds& binds) const {
  const std::vector<plat::db::Row> r = rows(sql, binds);
  return r.empty() ? 0 : r.front().asInt(0);
}

std::vector<plat::db::Row> PeriodQuery::rows(std::string_view sql, const Binds& binds) const {
  plat::db::Transaction tr(db_, true);
  plat::db::Statement st(tr, sql);
  // The period is bound only where the statement names it; the consultant lookup, for example, has
  // neither bound. The test is a plain substring search, so no other parameter may have a name
  // beginning with d1 or d2: ":d10" would count as ":d1", while ":dom" and ":doctor_id" do not.
  const auto names = [&sql](std::string_view name) {
    return plat::lowerAscii(sql).find(":" + std::string(name)) != std::string::npos;
  };
  if (names("d1")) st.setDays("d1", d1_);
  if (names("d2")) st.setDays("d2", d2_);
  for (const auto& [name, value] : binds) st.bind(name, value);
  // Rows are copied out before the statement closes and the transaction commits, so callers can
  // run further statements while they walk the result.
  std::vector<plat::db::Row> out;
  while (st.fetch()) out.push_back(st.row());
  st.close();
  tr.commit();
  return out;
}

xmlNode* addChild(xmlNode* parent, std::string_view name, std::string_view text) {
  return plat::xml::addTextChild(parent, name, text);
}

xmlNode* addChild(xmlNode* parent, std::string_view name, std::int64_t number) {
  return addChild(parent, name, std::to_string(number));
}

std::string answerText(xmlDoc* doc) {
  // The declaration is written by hand because it names another encoding than the one libxml2
  // writes in; XML_SAVE_NO_DECL keeps the library from adding a second one.
  std::string out = "<?xml version=\"1.0\" encoding=\"" + std::string(kReplyEncoding) + "\"?>\n";
  xmlBufferPtr buf = xmlBufferCreate();
  if (xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL)) {
    xmlSaveDoc(save, doc);
    // Closing the save context flushes what is still pending into the buffer, so it has to come
    // before the content and length are read.
    xmlSaveClose(save);
  }
  out.append(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}

} // namespace stats

namespace {

using stats::addChild;
using stats::Binds;
using stats::kADMonitor;
using stats::kHolter;
using stats::kPeriod;
using stats::kStandard;
using stats::PeriodQuery;

constexpr std::string_view kSource = "GetStatistics";

// Elements missing from the request keep these defaults. Version 0 matches no report, so such a
// request gets just the two status elements.
struct StatRequest {
  std::int16_t version = 0;
  std::int16_t kind = 0;
  std::int32_t beginTime = 0;
  std::int32_t endTime = 0;
  std::string domain;
  // Points into the parsed request and owns nothing, so the parse result has to outlive this
  // struct.
  const xmlNode* items = nullptr;  // the last ITEMS child
};

// VERSION, KIND, BEGINTIME and ENDTIME are decimal (blanks around them
// allowed), never a hex form.
std::int32_t integerOf(const xmlNode* n) {
  const std::string text = plat::xml::textOf(n);
  // Blanks are trimmed for the conversion only; the error message quotes the text as it was sent.
  const std::optional<std::int32_t> v = plat::tryDecimalInt(plat::trimBlanksView(text));
  if (!v) throw TMyException(ErrorKind::BadInput, std::string(kSource), "'" + text + "' is not a valid integer value");
  return *v;
}

// Looks at the direct element children of the root and compares upper-cased names, so the case of
// the tags does not matter. Unknown elements are ignored, and when an element is repeated the last
// one wins.
StatRequest readRequest(const xmlNode* root) {
  StatRequest r;
  for (const xmlNode* c = root->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const std::string name = plat::xml::upperName(c);
    if (name == "VERSION") r.version = static_cast<std::int16_t>(integerOf(c));
    else if (name == "KIND") r.kind = static_cast<std::int16_t>(integerOf(c));
    else if (name == "BEGINTIME") r.beginTime = integerOf(c);
    else if (name == "ENDTIME") r.endTime = integerOf(c);
    else if (name == "DOMAIN") r.domain = plat::xml::textOf(c);
    else if (name == "ITEMS") r.items = c;
  }
  return r;
}

// Only text nodes can be layout blanks; an element with no content is not one, and therefore gets
// a slot in itemSlots.
bool blankText(const xmlNode* n) {
  if (n->type != XML_TEXT_NODE) return false;
  const std::string t = plat::xml::textOf(n);
  return t.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The item slots of ITEMS: one per child node (layout blanks aside); each
// ITEM sets the slot at its own position among the ITEM children to the
// text of its child named field. Other children leave empty slots at the end.
std::vector<std::string> itemSlots(const xmlNode* items, std::string_view field) {
  std::vector<std::string> slots;
  if (!items) return slots;
  for (const xmlNode* c = items->children; c; c = c->next)
    if (!blankText(c)) slots.emplace_back();
  // Counts ITEM elements only, while the slots were made for every non-blank child, so i cannot
  // run past the end. Children ITEM, OTHER, ITEM give three slots, of which 0 and 1 are filled and
  // 2 stays empty. An ITEM without the field still advances i and leaves its slot empty, which
  // keeps later items in place.
  std::size_t i = 0;
  for (const xmlNode* c = items->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || plat::xml::upperName(c) != "ITEM") continue;
    for (const xmlNode* f = c->children; f; f = f->next)
      if (f->type == XML_ELEMENT_NODE && plat::xml::upperName(f) == field) slots[i] = plat::xml::textOf(f);
    ++i;
  }
  return slots;
}

// The domain list: one empty entry for a blank DOMAIN, else its comma
// pieces in order (empty pieces dropped, none trimmed), a leading full stop
// taken off.
std::vector<std::string> domainList(const std::string& domain) {
  // The single empty entry makes the domain reports run once without a domain condition, whereas
  // an empty list would give no entry at all. A DOMAIN of just "," does give that empty list.
  if (domain.find_first_not_of(" \t\r\n") == std::string::npos) return {""};
  std::vector<std::string> list;
  std::size_t from = 0;
  // The search result is capped at the text's size, so the last piece needs no comma after it and
  // from then moves past the end, which stops the loop. For ".A,,B" the pieces are ".A" (stored as
  // "A"), an empty one that is dropped, and "B".
  while (from <= domain.size()) {
    const std::size_t comma = std::min(domain.find(',', from), domain.size());
    std::string piece = domain.substr(from, comma - from);
    if (!piece.empty()) {
      // Takes off one full stop only. The emptiness test came before, so a piece that is just "."
      // is kept as an empty entry.
      if (piece.front() == '.') piece.erase(0, 1);
      list.push_back(piece);
    }
    from = comma + 1;
  }
  return list;
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Returns an empty name when no consultant has the id, so a report line is still written for
// studies whose consultant is not in the table.
std::string consultantName(const PeriodQuery& q, std::int64_t id) {
  const std::vector<plat::db::Row> r = q.rows("select name from consultant where id = :id", {{"id", id}});
  return r.empty() ? std::string() : r.front().asText(0);
}

// The kind is appended to a longer chain of conditions. A kind that contains "or", as kStandard
// does, must carry its own brackets, or it would let in studies outside the period.
std::string andKind(std::string_view kind) { return " and " + std::string(kind); }

// ------------------------------------------------------------ VERSION 1

void summary(const PeriodQuery& q, xmlNode* response) {
  // The table's order is the order of the elements in the answer. The figures need not add up:
  // Summary tests consulting, while the next four test docdiagnose alone.
  static constexpr std::pair<std::string_view, std::string_view> counts[] = {
      {"Summary", "consulting > 0"},
      {"Normal", "docdiagnose = 1"},
      {"RithmAbnormalities", "docdiagnose = 3"},
      {"Infarcts", "docdiagnose = 4"},
      {"OtherAbnormalities", "docdiagnose = 2"},
      {"Hospitalized", "docdiagnose > 0 and consulting = 6"}};
  for (const auto& [element, condition] : counts)
    addChild(
        response, element,
        q.count("select count(*) cnt from study where " + std::string(kPeriod) + " and " + std::string(condition)));
}

// ------------------------------------------------------------ VERSION 2

// Studies without a consultant (null) and those of consultant 0 make one
// identifier 0, and its count covers both.
std::string consultantCondition(std::int64_t id) {
  // For id 0 the condition names no parameter, so the caller must bind consultant_id only for
  // other ids, as perDevice does.
  return id == 0 ? " and (consultant_id = 0 or consultant_id is null)" : " and consultant_id = :consultant_id";
}

// An Item does not carry the device's name, so only its position ties it to the requested device.
// For that reason empty slots also get an Item, and the order of devices must not change.
void perDevice(const PeriodQuery& q, const std::vector<std::string>& devices, xmlNode* response) {
  xmlNode* items = addChild(response, "Items");
  const std::string where = "from study where " + std::string(kPeriod) + " and source = :src";
  for (const std::string& device : devices) {
    const Binds src = {{"src", device}};
    xmlNode* item = addChild(items, "Item");
    addChild(item, "Processed", q.count("select count(*) cnt " + where, src));
    // Grouping by the first output column groups the coalesced value, so null and 0 fall into one
    // row with id 0, the same set that consultantCondition(0) counts.
    const std::vector<plat::db::Row> ids =
        q.rows("select coalesce(consultant_id, 0) id " + where + " group by 1 order by 1", src);
    // A device without studies in the period has Processed 0 and no Experts element.
    if (ids.empty()) continue;
    xmlNode* experts = addChild(item, "Experts");
    for (const plat::db::Row& r : ids) {
      const std::int64_t id = r.asInt(0);
      // Starts from a fresh copy of the device's parameters for each consultant, so no earlier
      // consultant_id stays bound.
      Binds b = src;
      if (id != 0) b.emplace_back("consultant_id", id);
      xmlNode* e = addChild(experts, "Expert");
      addChild(e, "Name", consultantName(q, id));
      addChild(e, "Processed", q.count("select count(*) cnt " + where + consultantCondition(id), b));
    }
  }
}

// ------------------------------------------------------------ VERSION 3

void perExpert(TFBase& base, const PeriodQuery& q, const StatRequest& req, const std::vector<std::string>& experts,
               xmlNode* response) {
  xmlNode* items = addChild(response, "Items");
  for (const std::string& expert : experts) {
    // When several consultants share the name, the one with the lowest id is taken; a name that is
    // not found gives id 0.
    const std::vector<plat::db::Row> found =
        q.rows("select id from consultant where name = :name order by id", {{"name", expert}});
    const std::int64_t id = found.empty() ? 0 : found.front().asInt(0);
    const std::string mine = "from study where " + std::string(kPeriod) + " and consultant_id = :doctor_id";
    const Binds doctor = {{"doctor_id", id}};
    xmlNode* item = addChild(items, "Item");
    addChild(item, "Processed", q.count("select count(*) cnt " + mine, doctor));
    const std::vector<plat::db::Row> sources =
        q.rows("select source " + mine + " group by source order by source", doctor);
    // Without studies in the period the Item ends after Processed: neither Devices nor ReportHTML
    // is written.
    if (sources.empty()) continue;
    xmlNode* devices = addChild(item, "Devices");
    for (const plat::db::Row& s : sources) {
      // The source is kept as a database value, not as text, so that a null can be bound as null
      // again. With "is not distinct from" two nulls are equal, so the group without a source
      // finds its own studies; a plain "=" would find none.
      const plat::db::Value source = s.value(0);
      const Binds src = {{"src", source}};
      // The device's domain comes from its study with the lowest id in the period, whichever
      // consultant handled it, so this statement has no doctor_id and gets src alone.
      const std::vector<plat::db::Row> domains = q.rows("select domains from study where " + std::string(kPeriod) +
                                                            " and source is not distinct from :src order by id rows 1",
                                                        src);
      const std::string bySource = mine + " and source is not distinct from :src";
      const Binds both = {{"doctor_id", id}, {"src", source}};
      xmlNode* d = addChild(devices, "Device");
      addChild(d, "Name", s.asText(0));
      addChild(d, "DomainName", domains.empty() ? std::string() : domains.front().asText(0));
      addChild(d, "Processed", q.count("select count(*) cnt " + bySource, both));
      addChild(d, "StandardECGCount", q.count("select count(*) cnt " + bySource + andKind(kStandard), both));
      addChild(d, "HolterECGCount", q.count("select count(*) cnt " + bySource + andKind(kHolter), both));
      addChild(d, "ADMonitorCount", q.count("select count(*) cnt " + bySource + andKind(kADMonitor), both));
    }
    // The report receives the two days as requested; the extra day is added only for the
    // PeriodQuery bounds.
    addChild(item, "ReportHTML", base.getReportHTMLTextByExpert(expert, req.beginTime, req.endTime));
  }
}

// ------------------------------------------------------------ VERSION 4

struct KindCounts {
  // The total also covers studies whose holtertype is none of the three kinds, so it can be larger
  // than their sum.
  std::int64_t all = 0, standard = 0, holter = 0, adMonitor = 0;
};

// Runs three statements, or four with withAll. Without it, all stays 0, so callers that pass false
// must not write the total; addKinds does not.
KindCounts kindCounts(const PeriodQuery& q, const std::string& where, const Binds& b, bool withAll) {
  KindCounts k;
  if (withAll) k.all = q.count("select count(*) cnt " + where, b);
  k.standard = q.count("select count(*) cnt " + where + andKind(kStandard), b);
  k.holter = q.count("select count(*) cnt " + where + andKind(kHolter), b);
  k.adMonitor = q.count("select count(*) cnt " + where + andKind(kADMonitor), b);
  return k;
}

void addKinds(xmlNode* n, const KindCounts& k) {
  addChild(n, "StandardECGCount", k.standard);
  addChild(n, "HolterECGCount", k.holter);
  addChild(n, "ADMonitorCount", k.adMonitor);
}

// The kind sets how deep the report goes: 0 lists devices and their registrators, 1 lists devices
// only, and other values stop at the counts of each domain. Elements are numbered by position
// (Item0, D0, R0), and the real names are in their DomainName or Name child.
void domainsByDevice(const PeriodQuery& q, std::int16_t kind, const std::vector<std::string>& domains,
                     xmlNode* response) {
  xmlNode* items = addChild(response, "Items");
  const std::string period = "from study where " + std::string(kPeriod);
  for (std::size_t i = 0; i < domains.size(); ++i) {
    const std::string& domain = domains[i];
    xmlNode* item = addChild(items, "Item" + std::to_string(i));
    addChild(item, "DomainName", domain);
    // A single empty domain means the whole period: it gets the three counts without a domain
    // condition and no devices, whatever the kind.
    if (domains.size() == 1 && domain.empty()) {
      addKinds(item, kindCounts(q, period, {}, false));
      continue;
    }
    const Binds dom = {{"dom", domain}};
    // With "like" the requested domain is a pattern: "%" and "_" in it are wildcards, and without
    // them the whole column must match.
    const std::string inDomain = period + " and domains like :dom";
    addKinds(item, kindCounts(q, inDomain, dom, false));
    const std::vector<plat::db::Row> sources =
        q.rows("select source " + inDomain + " group by source order by source", dom);
    if (sources.empty() || (kind != 0 && kind != 1)) continue;
    xmlNode* devices = addChild(item, "Devices");
    for (std::size_t j = 0; j < sources.size(); ++j) {
      // The studies without a device (null source) make the device of the
      // empty name: no pattern matches null, so they are matched as null.
      const bool noSource = sources[j].isNull(0);
      const Binds src = noSource ? Binds{} : Binds{{"src", sources[j].value(0)}};
      // Built on the period and not on the domain condition, so a device listed under a domain is
      // counted with all its studies in the period.
      const std::string bySource = period + (noSource ? " and source is null" : " and source like :src");
      xmlNode* d = addChild(devices, "D" + std::to_string(j));
      addChild(d, "Name", sources[j].asText(0));
      const KindCounts k = kindCounts(q, bySource, src, true);
      addChild(d, "Count", k.all);
      addKinds(d, k);
      // As with consultants, a null registrator and 0 form one group. The condition for that group
      // names no parameter, so regnum is bound only when it is not 0.
      const std::vector<plat::db::Row> regs =
          q.rows("select coalesce(regnum, 0) r " + bySource + " group by 1 order by 1", src);
      if (regs.empty() || kind != 0) continue;
      xmlNode* registrators = addChild(d, "Registrators");
      for (std::size_t k2 = 0; k2 < regs.size(); ++k2) {
        const std::int64_t r = regs[k2].asInt(0);
        Binds b = src;
        if (r != 0) b.emplace_back("regnum", r);
        const KindCounts rk = kindCounts(
            q, bySource + (r == 0 ? " and (regnum = 0 or regnum is null)" : " and regnum = :regnum"), b, true);
        xmlNode* reg = addChild(registrators, "R" + std::to_string(k2));
        // Registrator 7 is shown as "№7" and the group without a number as "?". The digits in the
        // R element's own name are only its position in the list.
        addChild(reg, "Name", r == 0 ? std::string("?") : "№" + std::to_string(r));
        addChild(reg, "Count", rk.all);
        addKinds(reg, rk);
      }
    }
  }
}

// ------------------------------------------------------------ VERSION 5

// Case-insensitive order; names that differ only in case follow their
// exact characters, so the order never depends on the folders' listing.
bool lessNoCase(const std::string& a, const std::string& b) {
  const std::string ua = plat::upperRu(a), ub = plat::upperRu(b);
  // "b" sorts after "A" because "B" is greater than "A". "Ab" and "AB" are equal in upper case, so
  // their bytes decide and "AB" comes first.
  return ua != ub ? ua < ub : a < b;
}

void sortNoCase(std::vector<std::string>& list) { std::stable_sort(list.begin(), list.end(), lessNoCase); }

// Used for comma lists of zones and for the dotted parts of one zone. Empty pieces vanish, so
// "a..b" gives "a" and "b", and each returned piece has at least one character.
std::vector<std::string> splitDropEmpty(std::string_view text, char delimiter) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t at = std::min(text.find(delimiter, from), text.size());
    if (at > from) parts.emplace_back(text.substr(from, at - from));
    from = at + 1;
  }
  return parts;
}

std::vector<std::string> zonesOf(const std::string& folder) {
  std::vector<std::string> subDirs, zones;
  Base::GetSubDirs(plat::includeTrailingSep(folder), subDirs);
  for (const std::string& sub : subDirs) {
    // A subfolder without a Data.xml is passed over. The test with an error code does not throw,
    // so a file whose status cannot be read is skipped as well and does not end the whole report.
    const fs::path file = plat::resolveCase(sub + "/Data.xml");
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) Base::addDomainToList(Base::getZone(file.string()), zones);
  }
  sortNoCase(zones);
  return zones;
}

xmlNode* childDomains(xmlNode* domain) { return domain ? plat::xml::childNamed(domain, "Items") : nullptr; }

void zoneTree(xmlNode* response) {
  const std::string data = plat::excludeTrailingSep(DataPath);
  std::vector<std::string> zoneList;
  for (const std::string& z : zonesOf(data + "/Devices")) Base::addDomainToList(z, zoneList);
  for (const std::string& z : zonesOf(data + "/Experts")) Base::addDomainToList(z, zoneList);
  sortNoCase(zoneList);
  std::vector<std::string> newZoneList;
  for (const std::string& entry : zoneList)
    for (const std::string& piece : splitDropEmpty(entry, ',')) {
      // A piece that begins with "-" ends its entry, so the pieces after it are lost too:
      // "A.B,-C,D" yields only "A.B". Reading the first character needs no check because the split
      // drops empty pieces.
      if (piece.front() == '-') break;
      Base::addDomainToList(piece, newZoneList);
    }
  sortNoCase(newZoneList);

  xmlNode* root = addChild(response, "Domain");
  addChild(root, "Name");
  xmlNode* top = addChild(root, "Items");
  // The top level is written first because every deeper level is attached to nodes that must
  // already be in the tree.
  std::vector<std::string> level;
  Base::getSubZoneList(0, newZoneList, level);
  for (const std::string& name : level) addChild(addChild(top, "Domain"), "Name", name);
  for (int n = 1;; ++n) {
    level.clear();
    Base::getSubZoneList(n, newZoneList, level);
    // A zone with a deeper level also supplies all its shorter prefixes, so the first empty level
    // means that nothing lies below it.
    if (level.empty()) break;
    for (const std::string& prefix : level) {
      const std::vector<std::string> parts = splitDropEmpty(prefix, '.');
      // Walks down from the top level to the prefix's parent and adds the last part there. For
      // "A.B.C" at n = 2, depth 0 finds A and moves to its Items, then depth 1 finds B, which is n
      // - 1, and C is added under B. Names are compared exactly, and a prefix whose ancestor is
      // not found is left out.
      xmlNode* at = top;
      for (int depth = 0; at; ++depth) {
        xmlNode* match = nullptr;
        for (xmlNode* d = at->children; d && !match; d = d->next) {
          xmlNode* name = plat::xml::nameIs(d, "Domain") ? plat::xml::childNamed(d, "Name") : nullptr;
          if (name && plat::xml::textOf(name) == parts[static_cast<std::size_t>(depth)]) match = d;
        }
        if (!match) break;
        if (depth == n - 1) {
          // Items is created with the first child, so a zone without subzones has no Items
          // element.
          xmlNode* items = childDomains(match);
          if (!items) items = addChild(match, "Items");
          addChild(addChild(items, "Domain"), "Name", parts[static_cast<std::size_t>(n)]);
          break;
        }
        // If the matched zone has no Items, this becomes null and ends the walk.
        at = childDomains(match);
      }
    }
  }
}

// ------------------------------------------------------------ VERSION 6

std::string prefixCondition(const std::string& domain) {
  // Must use the same blank test as prefixBinds, so that :dom is bound exactly when the condition
  // names it. Unlike "like", "starting with" takes the text literally, so "%" is no wildcard here.
  return blank(domain) ? std::string() : " and domains starting with :dom";
}

Binds prefixBinds(const std::string& domain) { return blank(domain) ? Binds{} : Binds{{"dom", domain}}; }

void expertsByDomain(const PeriodQuery& q, const std::vector<std::string>& domains, xmlNode* response) {
  xmlNode* items = addChild(response, "Items");
  for (std::size_t i = 0; i < domains.size(); ++i) {
    const std::string& domain = domains[i];
    xmlNode* item = addChild(items, "I" + std::to_string(i));
    addChild(item, "DomainName", domain);
    const std::string where = "from study where " + std::string(kPeriod) + prefixCondition(domain);
    // Only ids above 1 are listed, so studies whose consultant is null, 0 or 1 do not appear under
    // Experts.
    const std::vector<plat::db::Row> ids =
        q.rows("select consultant_id " + where + " and consultant_id > 1 group by consultant_id order by consultant_id",
               prefixBinds(domain));
    // A domain without such studies still gets its entry, holding just DomainName.
    if (ids.empty()) continue;
    xmlNode* experts = addChild(item, "Experts");
    for (std::size_t j = 0; j < ids.size(); ++j) {
      const std::int64_t id = ids[j].asInt(0);
      Binds b = prefixBinds(domain);
      b.emplace_back("cid", id);
      const std::string mine = where + " and consultant_id = :cid";
      xmlNode* e = addChild(experts, "E" + std::to_string(j));
      addChild(e, "Name", consultantName(q, id));
      addChild(e, "StandardECGCount", q.count("select count(id) \"count\" " + mine + andKind(kStandard), b));
      addChild(e, "HolterECGCount", q.count("select count(id) \"count\" " + mine + andKind(kHolter), b));
      addChild(e, "ADMonitorCount", q.count("select count(id) \"count\" " + mine + andKind(kADMonitor), b));
    }
  }
}

// ------------------------------------------------------------ VERSION 8

void disorderReports(const PeriodQuery& q, const std::vector<std::string>& domains, xmlNode* response) {
  xmlNode* items = addChild(response, "Items");
  for (std::size_t i = 0; i < domains.size(); ++i) {
    const std::string& domain = domains[i];
    xmlNode* item = addChild(items, "I" + std::to_string(i));
    addChild(item, "DomainName", domain);
    // The scope carries the domain as a condition together with its parameters; both are empty for
    // a blank domain, which then covers every study in the period.
    const stats::DisorderScope scope{prefixCondition(domain), prefixBinds(domain), false};
    const stats::DisorderReport report = stats::buildDisorderReport(q, scope, domain);
    if (report.hasReport) addChild(item, "ReportHTML", report.base64);
  }
}

// ------------------------------------------------------------ VERSION 9

std::string dayNumber(plat::TDateTime t) { return plat::floatToStr(t); }

// The time the result of a measurement was ready, from its folder: the
// DateTime of device.info's [Info], else the modification time of
// report.rtf, else 0.
plat::TDateTime folderResultTime(std::int64_t patientId, const std::string& refer) {
  const std::string folder =
      plat::excludeTrailingSep(DataPath) + "/Objects/" + std::to_string(patientId) + "/Measurements/" + refer;
  // Error-code forms of the file tests are used so that a missing or unreadable folder falls
  // through to the next source and does not throw in the middle of the list.
  std::error_code ec;
  const fs::path info = plat::resolveCase(folder + "/device.info");
  // Once device.info exists it decides the answer: report.rtf is not consulted, even when the
  // value read is 0.
  if (fs::is_regular_file(info, ec)) return plat::IniFile(info).readFloat("Info", "DateTime", 0);
  const fs::path report = plat::resolveCase(folder + "/report.rtf");
  struct stat st {};
  if (fs::is_regular_file(report, ec) && ::stat(report.c_str(), &st) == 0)
    return plat::fromUnixLocal(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return 0;
}

std::string cut100(const std::string& s) { return plat::cutChars(plat::cp1251Safe(s), 100); }

void studyList(plat::db::Database& db, const StatRequest& req, xmlNode* response) {
  const plat::TDateTime fromTime = req.beginTime, tillTime = req.endTime;
  const PeriodQuery q(db, fromTime, tillTime + 1);
  // The earliest conclusion time recorded decides which time the period applies to.
  const std::vector<plat::db::Row> m = q.rows("select min(zakltime) \"min\" from studystatistic");
  const plat::TDateTime minZakltime = m.empty() ? 0 : m.front().asDays(0);
  // The conclusion time is used once the period reaches past the earliest one. With a minimum of
  // 45000.5, a period ending on day 45000 has the bound 45001 and goes by conclusion; one ending
  // on day 44999 has the bound 45000 and goes by arrival.
  const bool byConclusion = minZakltime > 0 && (fromTime > minZakltime || tillTime + 1 > minZakltime);
  std::string sql =
      "select study.id, pacient_id, domains, fam, pacient.name, pname, consultant_id, consultant.name cname, "
      "holtertype, refer, inputdatetime";
  // These two columns are selected only when studystatistic is joined, and the output loop reads
  // them under the same flag; the two places have to change together.
  if (byConclusion) sql += ", registrationtime, zakltime";
  sql += " from pacient, study, consultant";
  if (byConclusion) sql += ", studystatistic";
  // The comma joins are inner joins: a study needs a patient and a consultant row to be listed,
  // and by conclusion also one in studystatistic. DOMAIN is taken whole as a single prefix and is
  // not split into pieces as the other reports do.
  sql += " where domains starting with :dom and pacient.id = pacient_id and consultant.id = consultant_id and ";
  sql += byConclusion ? "study.id = studystatistic.study_id and zakltime >= :d1 and zakltime < :d2"
                      : "inputdatetime >= :d1 and inputdatetime < :d2";
  sql += " order by domains, fam, pacient.name, pname, study.id";
  const std::vector<plat::db::Row> rows = q.rows(sql, {{"dom", req.domain}});
  xmlNode* items = addChild(response, "Items");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const plat::db::Row& r = rows[i];
    xmlNode* item = addChild(items, "Item" + std::to_string(i));
    addChild(item, "Timestamp", dayNumber(byConclusion ? r.asDays("registrationtime") : r.asDays("inputdatetime")));
    // The patient's name is read by position because two selected columns are called name:
    // study.id is 0, pacient_id 1, domains 2, fam 3 and pacient.name 4. Adding a column before it
    // shifts that index. Each part is cut on its own, so the full text can reach 302 characters, 3
    // times 100 plus two spaces.
    addChild(item, "PatientName",
             cut100(r.asText("fam")) + " " + cut100(r.asText(4)) + " " + cut100(r.asText("pname")));
    addChild(item, "Domains", cut100(r.asText("domains")));
    addChild(item, "ExpertName", cut100(r.asText("cname")));
    // By arrival, each row costs a look into the measurement's folder, so this form of the list
    // also depends on the file system.
    addChild(item, "Result_Timestamp",
             dayNumber(byConclusion ? r.asDays("zakltime")
                                    : folderResultTime(r.asInt("pacient_id"), cut100(r.asText("refer")))));
    addChild(item, "MeasurementType", r.asInt("holtertype"));
  }
}

} // namespace

std::string TFBase::GetStatistics(std::string_view Request) {
  const plat::xml::ParseResult p = plat::xml::parse(Request.data(), Request.size(), true);
  if (!p.doc) throw TMyException(ErrorKind::BadInput, std::string(kSource), p.error);
  const xmlNode* root = xmlDocGetRootElement(p.doc.get());
  // The request keeps a pointer into p's document, so p must stay alive until the report is
  // written.
  const StatRequest req = readRequest(root);

  plat::xml::Doc answer(xmlNewDoc(plat::xml::X("1.0")));
  xmlNode* response = xmlNewNode(nullptr, plat::xml::X("Response"));
  // From here the document owns the Response node and everything added below it, so all of it is
  // freed with answer, also when a report throws.
  xmlDocSetRootElement(answer.get(), response);
  addChild(response, "RCode", "0");
  addChild(response, "RInfo", " ");

  const plat::TDateTime fromTime = req.beginTime, tillTime = req.endTime;
  // Called only by the cases that need it, so the zone tree and unknown versions do not ask for
  // the database. One day is added because ENDTIME names the last day included: 45000 to 45000
  // covers [45000, 45001).
  const auto period = [&] { return PeriodQuery(MainDatabase(), fromTime, tillTime + 1); };
  switch (req.version) {
    case 1: summary(period(), response); break;
    case 2: perDevice(period(), itemSlots(req.items, "DEVICENAME"), response); break;
    case 3: perExpert(*this, period(), req, itemSlots(req.items, "EXPERTNAME"), response); break;
    case 4: domainsByDevice(period(), req.kind, domainList(req.domain), response); break;
    case 5: zoneTree(response); break;
    case 6: expertsByDomain(period(), domainList(req.domain), response); break;
    case 8: disorderReports(period(), domainList(req.domain), response); break;
    case 9: studyList(MainDatabase(), req, response); break;
    // An unknown version is not an error: the answer has only RCode and RInfo.
    default: break;
  }
  return stats::answerText(answer.get());
}

namespace Base {

// Collects the first lev + 1 parts of each zone that has that many: at level 1 "A.B.C" gives "A.B"
// and "A" is passed over. Results are added to what subZoneList already holds, so a caller that
// reuses the list must clear it, as zoneTree does.
void getSubZoneList(int lev, const std::vector<std::string>& ishZoneList, std::vector<std::string>& subZoneList) {
  if (lev < 0) return;
  for (const std::string& zone : ishZoneList) {
    const std::vector<std::string> parts = splitDropEmpty(zone, '.');
    // Negative levels have already returned, so the cast cannot wrap, and parts[0] exists for
    // every zone that passes.
    if (parts.size() < static_cast<std::size_t>(lev) + 1) continue;
    std::string joined = parts[0];
    for (int k = 1; k <= lev; ++k) joined += "." + parts[static_cast<std::size_t>(k)];
    addDomainToList(joined, subZoneList);
  }
}

} // namespace Base

} // namespace q12
