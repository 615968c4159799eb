// The disorder report of the statistics request: for the standard studies
// of a domain or an expert in the period, the conclusion codes they carry
// counted by section, group and code of the result-code tree; for the Holter
// studies with statistics, their findings counted by fixed groups. The
// report is an HTML document with two tables written to the program
// folder's str.html; its body is answered as Base64 text.
#include <array>
#include <bitset>
#include <filesystem>

#include "core/BaseLog.h"
#include "core/Us_glob.h"
#include "platform/Base64.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "service/backend/Base.h"
#include "service/backend/BaseStatistics.h"

namespace q12 {

namespace stats {

namespace {

// ------------------------------------------------------------ Holter groups

// One group of Holter findings: element 1 is the group row, counting the
// studies with any of the group's columns above 0 (or, for the extrasystole
// groups, with their own first column above 0); the elements after it count
// the studies with each listed column above 0.
struct HolterGroup {
  // Text of the grey group row, printed in the table above the group's own findings.
  std::string_view label;
  std::string_view ownColumn;  // "" for a group counted by any of its columns
  // Views, not copies: the text behind them must live as long as the groups do. String literals
  // do, and generated names need static storage of their own.
  std::vector<std::string_view> columns;
  // Parallel to columns: labels[k] captions columns[k], and both belong to counter k + 1, because
  // counter 0 is the group row. A column added without a label at the same position shifts or
  // overruns the captions.
  std::vector<std::string> labels;
};

// Used twice in holterGroups, for the rhythm columns and for the pauses on a rhythm, so one change
// here alters both groups and the SELECT made from them.
const std::vector<std::string_view> kRhythmSuffixes = {
    "ne_opr",   "sin",        "preds",      "preds_q",   "fibr_preds",     "migr",
    "nadz_tah", "sin_tah",    "av_ritm",    "zhel",      "navyaz",         "nadz_aber_tah",
    "sin_ar",   "navyaz_tah", "trep_preds", "preds_tah", "av_blok_3_step", "av_dissoc"};
// Must keep the order and length of kRhythmSuffixes, since the two are matched by index: suffix 1,
// "sin", goes with label 1, "Синусовый".
const std::vector<std::string> kRhythmLabels = {"Не определен",
                                                "Синусовый",
                                                "Предсердный",
                                                "Предсердный Q",
                                                "Фибрилляция предсердий",
                                                "Миграция",
                                                "Наджелудочковая тахикардия",
                                                "Синусовая тахикардия",
                                                "AV-ритм",
                                                "Желудочковый",
                                                "Навязанный",
                                                "Наджелудочковая аберрантная тахикардия",
                                                "Синусовая аритмия",
                                                "Навязанная тахикардия",
                                                "Трепетание предсердий",
                                                "Предсердная тахикардия",
                                                "AV-блокада 3 степени",
                                                "AV-диссоциация"};

// Builds the table of groups on the first call and hands out the same one afterwards. The order of
// the groups is both the order of the table rows in the report and the index into HolterCounters.
const std::vector<HolterGroup>& holterGroups() {
  static const std::vector<HolterGroup> groups = [] {
    // Static because the groups keep string_views into these strings after the lambda has
    // returned.
    static std::vector<std::string> names;  // column names made from the rhythm suffixes
    // The two loops below add one name per suffix each, so exactly this many are made and the
    // vector does not reallocate. A reallocation would move the strings and leave the views
    // already stored dangling; a third loop of generated names needs a larger reserve.
    names.reserve(2 * kRhythmSuffixes.size());
    std::vector<HolterGroup> g;
    g.push_back({"ЧСС",
                 "",
                 {"tahi_1_ob_dl", "tahi_2_ob_dl", "tahi_3_ob_dl", "tahi_4_ob_dl", "bradi_1_ob_dl", "bradi_2_ob_dl",
                  "bradi_3_ob_dl"},
                 {"Тахи_1", "Тахи_2", "Тахи_3", "Тахи_4", "Бради_1", "Бради_2", "Бради_3"}});
    HolterGroup rhythm{"Ритм", "", {}, kRhythmLabels};
    // Each suffix becomes a column name, for example "sin" gives "r_sin_kol"; emplace_back returns
    // the stored string, and the view is taken from that one and not from a temporary.
    for (std::string_view s : kRhythmSuffixes)
      rhythm.columns.push_back(names.emplace_back("r_" + std::string(s) + "_kol"));
    g.push_back(rhythm);
    // This group is put together in three steps, and columns and labels must grow by the same
    // amount in each: 12 fixed pairs here, 18 made from the rhythm suffixes, then 13 more, 43 in
    // all.
    HolterGroup pauses{
        "Блокады и паузы",
        "",
        {"bap_ne_opr", "bap_av_blok", "bap_sa_blok", "bap_blok_ne", "bap_ost_sin_uzl", "bap_ots_stim", "bap_bezotv_imp",
         "bap_blok_q", "bap_vyr_ar", "bap_post_extr", "bap_post_tah", "bap_p_na_fone_r"},
        {"не определено", "AV-блокада", "SA-блокада", "Блокированная НЭ", "Остановка синусового узла",
         "Отсутствует стимул", "Безответный импульс", "Блокада Q", "Выраженные аритмии", "Постэкстрасистолические",
         "Посттахикардические", "Паузы на фоне ритма"}};
    for (std::size_t i = 0; i < kRhythmSuffixes.size(); ++i) {
      // For "sin" this gives the column "bap_p_na_fone_r_sin"; the label on the next line comes
      // from the same index, so the pair stays together.
      pauses.columns.push_back(names.emplace_back("bap_p_na_fone_r_" + std::string(kRhythmSuffixes[i])));
      pauses.labels.push_back("Паузы на фоне ритма " + kRhythmLabels[i]);
    }
    // These 13 columns are matched by position with the 13 labels of the next loop. Insert or
    // remove in both lists at the same place.
    for (std::string_view c : {"bap_zam_compl", "bap_zam_nadz", "bap_zam_zhel", "bap_ne_opr_epis", "bap_av_blok_epis",
                               "bap_sa_blok_epis", "bap_blok_ne_epis", "bap_av_dissoc_epis", "bap_av_blok_2_step_epis",
                               "bap_av_blok_3_step_epis", "bap_ots_stim_epis", "bap_bpvlnpg_epis", "bap_bzvlnpg_epis"})
      pauses.columns.push_back(c);
    for (std::string_view l :
         {"Замещающие комплексы", "Замещающие наджелудочковые", "Замещающие желудочковые", "Не определено эпизод",
          "AV-блокада эпизод", "SA-блокада эпизод", "Блокированная НЭ эпизод", "AV диссоциация эпизод",
          "AV-блокада 2 степени эпизод", "AV-блокада 3 степени эпизод", "Отсутствует стимул эпизод", "БПВЛНПГ эпизод",
          "БЗВЛНПГ эпизод"})
      pauses.labels.emplace_back(l);
    g.push_back(pauses);
    g.push_back({"Преходящие нарушения",
                 "",
                 {"pn_bln_ob_dl", "pn_bpn_ob_dl", "pn_wpw_ob_dl", "pn_ne_opr_ob_dl", "pn_nespec_vzb_ob_dl"},
                 {"БЛН", "БПН", "WPW", "не определено", "Неспецифическая ВЖБ"}});
    // The group row follows ne_nz_kol alone: a study with ne_nz_kol above 0 is counted there even
    // if none of the listed kinds is, and a kind above 0 does not by itself raise the group row.
    g.push_back(
        {"Наджелудочковая экстрасистолия",
         "ne_nz_kol",
         {"ne_nz_odin", "ne_nz_vstav", "ne_nz_bigem", "ne_nz_trigem", "ne_nz_para", "ne_nz_group", "ne_nz_paroks",
          "ne_nz_nerze", "ne_nz_sls", "ne_nz_nzrps", "ne_nz_zerps", "ne_nz_kvadr", "ne_nz_aber"},
         {"Одиночная", "Вставочная", "Бигеминия", "Тригеминия", "Пара", "Групповые", "Пароксизм", "НЭ+ЖЭ", "SLS",
          "НЭ+ПС", "ЖЭ+ПС", "Квадригеминия", "Аберрантные"}});
    // Counted by ze_ze_kol in the same way. The last column, ze_parasist, does not share the
    // ze_ze_ prefix of the others.
    g.push_back(
        {"Желудочковая экстрасистолия",
         "ze_ze_kol",
         {"ze_ze_odin", "ze_ze_vstav", "ze_ze_bigem", "ze_ze_trigem", "ze_ze_para", "ze_ze_group", "ze_ze_paroks",
          "ze_ze_nerze", "ze_ze_sls", "ze_ze_nzrps", "ze_ze_zerps", "ze_ze_kvadr", "ze_ze_rann", "ze_parasist"},
         {"Одиночная", "Вставочная", "Бигеминия", "Тригеминия", "Пара", "Групповые", "Пароксизм", "НЭ+ЖЭ", "SLS",
          "НЭ+ПС", "ЖЭ+ПС", "Квадригеминия", "Ранние", "Парасистолы"}});
    g.push_back({"ST", "", {"st_elev_ob_dl", "st_depr_ob_dl"}, {"Элевация", "Депрессия"}});
    g.push_back({"QT",
                 "",
                 {"qt_qt_uv_ob_dl", "qt_qtc_uv_ob_dl", "qt_sp_uv_ob_dl", "qt_qtp80_uk_ob_dl", "qt_qtp88_uk_ob_dl"},
                 {"QT увеличение", "QTc увеличение", "СП увеличение", "QTp80 укорочение", "QTp88 укорочение"}});
    g.push_back({"PQ", "", {"pq_pq_uv_ob_dl", "pq_pq_uk_ob_dl"}, {"PQ увеличение", "PQ укорочение"}});
    return g;
  }();
  return groups;
}

// Counters of the Holter groups, indexed as the groups (element 0 is the
// group row): kept until the next report's Holter part zeroes them.
std::vector<std::vector<std::int32_t>> HolterCounters;

// ------------------------------------------------------------ the HTML document

enum class Text { Normal, Heading, Small };

// Works byte by byte in a single pass, so the ampersands it writes are not escaped again. The
// bytes of Cyrillic letters in UTF-8 are all above the ASCII range and pass through unchanged.
std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Text of one kind, its font written with it (the body fragment carries no
// style sheet).
std::string span(Text kind, std::string_view text) {
  // Indexed by the numeric value of Text, so the entries must stay in the order Normal, Heading,
  // Small. The font name is in single quotes because the style attribute around it uses double
  // ones.
  static constexpr std::array<std::string_view, 3> font = {
      "font-family:'Courier New',monospace;font-size:11pt;color:#000000",
      "font-family:'Courier New',monospace;font-size:11pt;font-weight:bold;color:#000000",
      "font-family:'Courier New',monospace;font-size:8pt;color:WindowText"};
  return "<span style=\"" + std::string(font[static_cast<std::size_t>(kind)]) + "\">" + escaped(text) + "</span>";
}

// A percentage: the value brought to four significant digits, then written
// with two decimals; a zero denominator gives 0.
std::string percent(double part, double whole) {
  // The test for 0 keeps infinity and NaN out of the report. A zero denominator does come up: a
  // section above 7 has no study counter, and a Holter group with its own column can have findings
  // while its group row is 0.
  return plat::floatToStrFix(whole == 0 ? 0.0 : part / whole * 100.0, 4, 2);
}

// One table cell. The html is written out as it stands, so plain text has to go through span
// first, which escapes it; grey marks the cells of section and group heading rows.
struct Cell {
  std::string html;
  bool grey = false;
};

// The document as HTML lines: paragraphs and the two report tables.
class ReportDocument {
public:
  // Takes ready HTML, like Cell. An empty paragraph gets a non-breaking space, since without
  // content it would collapse and leave no blank line.
  void paragraph(std::string html = {}) {
    body_.push_back("<p style=\"margin:0\">" + (html.empty() ? "&nbsp;" : html) + "</p>");
  }
  // Opens the table and writes its caption and column titles; endTable must follow once the rows
  // are in.
  void beginTable() {
    body_.push_back(
        "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\" "
        "style=\"border-collapse:collapse\">");
    // Five widths adding up to 100 percent: number, finding, studies, share of the group, share of
    // all. The caption's colspan and the cells of each row rely on the same five columns.
    for (int w : {3, 64, 11, 9, 13}) body_.push_back("<col width=\"" + std::to_string(w) + "%\">");
    body_.push_back("<tr><td colspan=\"5\" style=\"border-style:none;border-bottom:1px solid #C0C0C0\">" +
                    span(Text::Heading, "У больных зафиксированы следующие нарушения:") + "</td></tr>");
    row({{span(Text::Normal, "№")},
         {span(Text::Normal, "  Нарушение")},
         {span(Text::Small, "Пациентов") + "<br>" + span(Text::Small, "с нарушением")},
         {span(Text::Small, "% в группе")},
         {span(Text::Small, "% от общего") + "<br>" + span(Text::Small, "числа пациентов")}});
  }
  // Puts the whole row on one line of body_. The number of cells is not checked, so callers pass
  // five. No line of the document body may contain the text "body", a tbody tag included, because
  // exportBody ends its fragment at the next line that does.
  void row(const std::vector<Cell>& cells) {
    std::string line = "<tr>";
    for (const Cell& c : cells) {
      line += c.grey ? "<td style=\"border:1px solid #000000;border-bottom:none;background-color:#E0E0E0\">"
                     : "<td style=\"border:1px solid #000000\">";
      line += c.html.empty() ? "&nbsp;" : c.html;
      line += "</td>";
    }
    body_.push_back(line + "</tr>");
  }
  void endTable() { body_.push_back("</table>"); }

  // The whole document, one HTML line per line.
  std::vector<std::string> lines() const {
    // The opening body tag stands on a line of its own, and so does the closing one below, because
    // exportBody drops the whole line on which it finds "body".
    std::vector<std::string> out = {"<!DOCTYPE html>", "<html><head><meta charset=\"utf-8\"><title></title></head>",
                                    "<body>"};
    out.insert(out.end(), body_.begin(), body_.end());
    out.push_back("</body></html>");
    return out;
  }

private:
  std::vector<std::string> body_;
};

// Writes the document to str.html in the program folder and answers the
// lines between the first line that holds "body" and the next, each
// followed by CR LF, as Base64 text of their UTF-8 bytes in lines of 76.
std::string exportBody(const ReportDocument& doc) {
  // The fragment is cut from the lines read back from this file, not from doc, so the answer
  // depends on the file being written and read. If no lines come back, the fragment stays empty.
  const std::filesystem::path file = plat::nativePath(plat::includeTrailingSep(plat::programFolder()) + "str.html");
  plat::saveLines(file, doc.lines());
  const std::vector<std::string> lines = plat::loadLines(file);
  std::string fragment;
  bool inside = false;
  // The first hit switches copying on and the second ends the loop; neither line is copied. The
  // doctype and head lines come before the first hit and are left out too.
  for (const std::string& line : lines) {
    if (line.find("body") != std::string::npos) {
      if (inside) break;
      inside = true;
      continue;
    }
    if (inside) fragment += line + "\r\n";
  }
  return plat::base64Encode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(fragment.data()), fragment.size()), 76);
}

// ------------------------------------------------------------ the standard part

std::string sectionName(int part) { return part >= 1 && part <= 7 ? std::string(Stat_razd[part]) : std::string(); }

// A group number outside 1..rug gives an empty name rather than a read past the table.
std::string groupName(int group) { return group >= 1 && group <= rug ? plat::trimSpaces(Up.Text_gr[group].str()) : ""; }

// The name starts with a space that sets codes in from their group, and a comment follows in
// brackets: text "A" with comment "b" gives " A (b)". A code outside 1..ru7 gives a single space.
std::string codeName(int code) {
  if (code < 1 || code > ru7) return " ";
  std::string name = " " + MU7[code].Text7.str();
  const std::string comment = MU7[code].Coment7.str();
  if (!comment.empty()) name += " (" + comment + ")";
  return name;
}

// Holds two kinds of count. AllC, byPart and byGroup count studies, while Count in Res4Stat counts
// code occurrences: a study with the same code in two of its ten fields adds 1 to its section but
// 2 to the code.
struct StandardCounts {
  std::int32_t AllC = 0;
  std::array<std::int32_t, 8> byPart{};    // studies per section 1..7
  std::array<std::int32_t, rug + 1> byGroup{};  // studies per group 1..55
  std::vector<TRes> Res4Stat;              // the layout with counts of code occurrences
  // Number of layout entries that would get a table row; callers test it for 0 to avoid a table
  // with headings only.
  std::int32_t listed() const {
    std::int32_t n = 0;
    for (const TRes& r : Res4Stat) n += r.Count > 0;
    return n;
  }
};

// Counts the conclusion codes z1..z10 of the studies.
StandardCounts countStandard(const PeriodQuery& q, const DisorderScope& scope) {
  StandardCounts c;
  const std::vector<TRes>& layout = Base::FBase->ResList();
  // Sets of codes per section and per group, one bit for each possible byte value, taken from the
  // layout. A section or group without its own heading entry keeps an empty set and so counts no
  // studies.
  std::array<std::bitset<256>, 8> partRC{};
  std::array<std::bitset<256>, rug + 1> groupRC{};
  for (const TRes& e : layout) {
    TRes copy = e;
    // The copy starts from zero whatever Count the shared list holds, and the list itself is left
    // unchanged.
    copy.Count = 0;
    c.Res4Stat.push_back(copy);
    // A section heading is an entry with neither group nor code; the next line takes any entry
    // with a group but no code as a group heading.
    if (e.Groupe == 0 && e.Code == 0 && e.Part >= 1 && e.Part <= 7) partRC[e.Part] = e.RC;
    if (e.Code == 0 && e.Groupe >= 1 && e.Groupe <= rug) groupRC[e.Groupe] = e.RC;
  }
  std::array<std::int32_t, 256> ResultCodeCount{};
  const std::vector<plat::db::Row> rows =
      q.rows("select z1, z2, z3, z4, z5, z6, z7, z8, z9, z10 from study where " + std::string(kPeriod) + " and " +
                 std::string(kStandard) + scope.condition + " order by id",
             scope.binds);
  for (const plat::db::Row& r : rows) {
    // The distinct codes of one study. Repeats merge here but not in ResultCodeCount: with code 12
    // in z1 and z2, S has one bit set and ResultCodeCount[12] grows by 2.
    std::bitset<256> S;
    for (std::size_t i = 0; i < 10; ++i) {
      // The cast keeps the value within 0..255, which both the bitset and the counter array need
      // as an index.
      const auto v = static_cast<std::uint8_t>(r.asInt(i));  // stored as a byte
      S.set(v);
      ++ResultCodeCount[v];
    }
    // A study is counted once for each section it touches, however many of its codes fall there.
    // One with codes in two sections raises both, so the section counts can add up to more than
    // AllC.
    for (int p = 1; p <= 7; ++p)
      if ((partRC[static_cast<std::size_t>(p)] & S).any()) ++c.byPart[static_cast<std::size_t>(p)];
    for (int g = 1; g <= rug; ++g)
      if ((groupRC[static_cast<std::size_t>(g)] & S).any()) ++c.byGroup[static_cast<std::size_t>(g)];
    ++c.AllC;
  }
  // Starts at 1, so zero values in z1..z10 do not add to any entry's Count.
  for (std::size_t code = 1; code < 256; ++code) {
    if (ResultCodeCount[code] <= 0) continue;
    // An entry collects every code in its set: if it covers codes 5 and 6, found 3 and 4 times,
    // its Count becomes 7. Heading entries get such sums too, but there Count only decides whether
    // the row is printed.
    for (TRes& e : c.Res4Stat)
      if (e.RC.test(code)) e.Count += ResultCodeCount[code];
  }
  return c;
}

// Walks the layout in its own order, so sections, groups and codes appear as the layout nests
// them. The entry's Groupe and Code pick one of three row forms.
void standardTable(ReportDocument& doc, const StandardCounts& c) {
  doc.beginTable();
  int number = 1;
  for (const TRes& e : c.Res4Stat) {
    if (e.Count <= 0) continue;
    // Denominator of the "% в группе" column for group and code rows alike: the studies of the
    // section, not of the group. With 40 studies in the section, 10 in the group and 200 in all,
    // the group row shows 25 and 5 percent.
    const double section = e.Part <= 7 ? c.byPart[e.Part] : 0;
    if (e.Groupe == 0 && e.Code == 0) {
      // Numbering restarts only at a section, so codes are numbered on through the groups within
      // it.
      number = 1;
      const std::int32_t n = e.Part <= 7 ? c.byPart[e.Part] : 0;
      doc.row({{"", true},
               {span(Text::Heading, sectionName(e.Part)), true},
               {span(Text::Heading, std::to_string(n)), true},
               {span(Text::Heading, "-"), true},
               {span(Text::Heading, percent(n, c.AllC)), true}});
    } else if (e.Code == 0) {
      // The number shown is the count of studies, not e.Count, which sums occurrences.
      const std::int32_t n = e.Groupe <= rug ? c.byGroup[e.Groupe] : 0;
      doc.row({{span(Text::Heading, "+")},
               {span(Text::Normal, groupName(e.Groupe))},
               {span(Text::Heading, std::to_string(n))},
               {span(Text::Heading, percent(n, section))},
               {span(Text::Heading, percent(n, c.AllC))}});
    } else {
      // The number is used up only by code rows that are printed, so skipped entries leave no
      // gaps. The count and both percentages here rest on occurrences of the code.
      doc.row({{span(Text::Normal, std::to_string(number++))},
               {span(Text::Normal, codeName(e.Code))},
               {span(Text::Heading, std::to_string(e.Count))},
               {span(Text::Heading, percent(e.Count, section))},
               {span(Text::Heading, percent(e.Count, c.AllC))}});
    }
  }
  doc.endTable();
}

// ------------------------------------------------------------ the Holter part

std::string holterJoin(const DisorderScope& scope) {
  // Shared by the count and by the SELECT, so the total and the rows cover the same studies. The
  // prefix "study." is glued straight onto kPeriod and kHolter, which must therefore begin with a
  // bare column name. Columns in scope.condition are not prefixed and must be unambiguous across
  // both tables. The inner join leaves out Holter studies without a statistics row.
  return " from study join holterstatistic on study.id = holterstatistic.study_id where study." + std::string(kPeriod) +
         " and study." + std::string(kHolter) + scope.condition;
}

void holterPart(ReportDocument& doc, const PeriodQuery& q, const DisorderScope& scope, std::int64_t hTotalCount) {
  const std::vector<HolterGroup>& groups = holterGroups();
  // Drops the previous report's counts before the new sizes are set.
  HolterCounters.assign(groups.size(), {});
  std::string columns = "study.id, study.inputdatetime";
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // One counter more than there are columns, for the group row at index 0.
    HolterCounters[g].assign(groups[g].columns.size() + 1, 0);
    // The own column is not among the listed ones, so it has to be selected separately for the
    // group test below to read it.
    if (!groups[g].ownColumn.empty()) columns += ", holterstatistic." + std::string(groups[g].ownColumn);
    for (std::string_view c : groups[g].columns) columns += ", holterstatistic." + std::string(c);
  }
  for (const plat::db::Row& r : q.rows("select " + columns + holterJoin(scope) + " order by study.id", scope.binds)) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      std::vector<std::int32_t>& n = HolterCounters[g];
      bool any = false;
      // A study adds 1 to each column above 0, whatever the value: a column holding 250 counts the
      // same as one holding 1.
      for (std::size_t k = 0; k < groups[g].columns.size(); ++k)
        if (r.asInt(groups[g].columns[k]) > 0) {
          ++n[k + 1];
          any = true;
        }
      // Without an own column, a study with three findings of the group still adds only 1 to the
      // group row. With one, only that column decides.
      if (groups[g].ownColumn.empty() ? any : r.asInt(groups[g].ownColumn) > 0) ++n[0];
    }
  }
  doc.paragraph();
  doc.paragraph(span(Text::Normal, "Всего проведено суточных обследований: ") +
                span(Text::Heading, std::to_string(hTotalCount)));
  doc.paragraph();
  doc.beginTable();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::vector<std::int32_t>& n = HolterCounters[g];
    int number = 0;
    for (std::size_t k = 0; k < n.size(); ++k) {
      // Rows without studies are left out, the group row included, and the numbering skips them
      // too.
      if (n[k] <= 0) continue;
      if (k == 0) {
        doc.row({{"", true},
                 {span(Text::Heading, groups[g].label), true},
                 {span(Text::Heading, std::to_string(n[0])), true},
                 {span(Text::Heading, "-"), true},
                 {span(Text::Heading, percent(n[0], static_cast<double>(hTotalCount))), true}});
        continue;
      }
      ++number;
      // Column k - 1 belongs to counter k. The first percentage is of the studies in the group
      // row, the second of all Holter studies: 5 findings with 20 in the group and 100 in all give
      // 25 and 5.
      doc.row({{span(Text::Normal, std::to_string(number))},
               {span(Text::Normal, groups[g].labels[k - 1])},
               {span(Text::Heading, std::to_string(n[k]))},
               {span(Text::Heading, percent(n[k], n[0]))},
               {span(Text::Heading, percent(n[k], static_cast<double>(hTotalCount)))}});
    }
  }
  doc.endTable();
}

} // namespace

// Takes one of two paths. For an expert, standard findings are required and the Holter part is
// only added to them; for a domain, either kind of study is enough. A default result means there
// is nothing to report, otherwise the document is exported.
DisorderReport buildDisorderReport(const PeriodQuery& q, const DisorderScope& scope, std::string_view logDomain) {
  const std::int64_t totalCount = q.count("select count(*) cnt from study where " + std::string(kPeriod) + " and " +
                                              std::string(kStandard) + scope.condition,
                                          scope.binds);
  ReportDocument doc;
  if (scope.byExpert) {
    // Without standard studies the counting query is skipped, and the empty counts lead to the
    // early return below.
    const StandardCounts c = totalCount > 0 ? countStandard(q, scope) : StandardCounts{};
    const std::int32_t RC = c.listed();
    // Returns before the Holter studies are even counted, so an expert who has only those gets no
    // report.
    if (RC == 0) return {};
    doc.paragraph(span(Text::Normal, "Всего проведено обследований: ") + span(Text::Heading, std::to_string(c.AllC)));
    doc.paragraph();
    standardTable(doc, c);
    const std::int64_t hTotalCount = q.count("select count(*) cnt" + holterJoin(scope), scope.binds);
    if (hTotalCount > 0) holterPart(doc, q, scope, hTotalCount);
    return {true, exportBody(doc)};
  }
  BaseLog::SaveToLog("GetStatistics",
                     "vers=8 totalcount=" + std::to_string(totalCount) + " domains=" + std::string(logDomain));
  const std::int64_t hTotalCount = q.count("select count(*) cnt" + holterJoin(scope), scope.binds);
  // Only the absence of both kinds of study gives no report. Standard studies without any listed
  // code still give a document, though without the standard table.
  if (hTotalCount < 1 && totalCount < 1) return {};
  // The standard part comes first and is left out as a whole, its total included, when no layout
  // entry was hit.
  if (totalCount > 0) {
    const StandardCounts c = countStandard(q, scope);
    if (c.listed() > 0) {
      doc.paragraph(span(Text::Normal, "Всего проведено стандартных обследований: ") +
                    span(Text::Heading, std::to_string(c.AllC)));
      doc.paragraph();
      standardTable(doc, c);
    }
  }
  if (hTotalCount > 0) holterPart(doc, q, scope, hTotalCount);
  return {true, exportBody(doc)};
}

} // namespace stats

std::string TFBase::getReportHTMLTextByExpert(std::string_view exp, plat::TDateTime fromTime,
                                              plat::TDateTime tillTime) {
  // A TDateTime counts in days, so adding 1 moves the upper end of the period one day later.
  const stats::PeriodQuery q(MainDatabase(), fromTime, tillTime + 1);
  const std::vector<plat::db::Row> found =
      q.rows("select id from consultant where name = :name order by id", {{"name", std::string(exp)}});
  // If several consultants share the name, the lowest id is taken. An unknown name gives id 0, and
  // the report is then built for studies whose consultant_id is 0.
  const std::int64_t d_id = found.empty() ? 0 : found.front().asInt(0);
  // The condition is appended after other conditions, so it must begin with " and "; its parameter
  // travels with it in the binds. The final true selects the expert path of buildDisorderReport.
  const stats::DisorderScope scope{" and consultant_id = :d_id", {{"d_id", d_id}}, true};
  return stats::buildDisorderReport(q, scope, exp).base64;
}

} // namespace q12
