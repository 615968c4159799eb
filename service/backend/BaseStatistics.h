// What the statistics reports of the back-end share: the reporting period,
// the statements that count and list studies in it, and the answer
// document's element helpers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <libxml/tree.h>

#include "platform/DateTime.h"
#include "platform/db/Db.h"

namespace q12::stats {

// Parameters of one statement beside the period.
using Binds = std::vector<std::pair<std::string, plat::db::Value>>;

// Study kinds of column holtertype.
inline constexpr std::string_view kStandard = "(holtertype = 0 or holtertype is null)";
inline constexpr std::string_view kHolter = "holtertype = 1";
inline constexpr std::string_view kADMonitor = "holtertype = 2";
// The period on the arrival time: from d1 inclusive to d2 exclusive.
inline constexpr std::string_view kPeriod = "inputdatetime >= :d1 and inputdatetime < :d2";

// Runs the report statements on the main database over the period [d1, d2):
// each statement in a transaction of its own, the period bound as d1 and d2
// (when the statement names them) beside its own parameters, committed
// after its rows are read.
class PeriodQuery {
public:
  PeriodQuery(plat::db::Database& db, plat::TDateTime d1, plat::TDateTime d2) : db_(db), d1_(d1), d2_(d2) {}
  // The integer of the first column of the statement's single row (0 when
  // it returns none).
  std::int64_t count(std::string_view sql, const Binds& binds = {}) const;
  // Every row the statement returns.
  std::vector<plat::db::Row> rows(std::string_view sql, const Binds& binds = {}) const;
  plat::TDateTime from() const { return d1_; }
  plat::TDateTime till() const { return d2_; }

private:
  plat::db::Database& db_;
  plat::TDateTime d1_, d2_;
};

// Appends an element with the text (UTF-8) under the parent; returns it.
xmlNode* addChild(xmlNode* parent, std::string_view name, std::string_view text = {});
xmlNode* addChild(xmlNode* parent, std::string_view name, std::int64_t number);
// The answer text of a document: UTF-8 under the system's declaration
// <?xml version="1.0" encoding="windows-1251"?> (the text is the reply's, the
// wire carries it as UTF-8).
std::string answerText(xmlDoc* doc);

// The disorder reports (standard studies by conclusion code, Holter studies
// by finding) of the studies that meet the condition (SQL over table study,
// whose parameters are binds) in the period, as Base64 text of the HTML
// body fragment. Domain reports count every standard study found and write
// what they have; expert reports write nothing (an empty result) when no
// standard study carries a listed finding.
struct DisorderScope {
  std::string condition;  // "" for no condition beside the period and the kind
  Binds binds;
  bool byExpert = false;
};
// hasReport is false when the report has nothing to show (a domain without
// studies, an expert without a listed finding).
struct DisorderReport {
  bool hasReport = false;
  std::string base64;
};
DisorderReport buildDisorderReport(const PeriodQuery& q, const DisorderScope& scope, std::string_view logDomain);

} // namespace q12::stats
