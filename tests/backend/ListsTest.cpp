// The client lists and the generic requests on a set-up back-end with a
// fresh database: Holter lists (order, numbering, domains), a patient's
// studies as TimeIDs and as XML, the parameter and server-wide searches,
// the XML request commands and the request-folder protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "service/intake/BaseRequests.h"
#include "tests/backend/Seed.h"
#include "tests/backend/XmlTree.h"

using namespace q12;
using backendtest::Seeded;
using backendtest::XmlTree;
namespace fs = std::filesystem;

namespace {

// Runs a statement through testsupport::rows and drops the rows, so it serves for updates as well.
// The parameters are bound by name: the key "d" fills ":d" in the text.
void exec(plat::db::Database& db, const std::string& sql, const testsupport::Params& p = {}) {
  testsupport::rows(db, sql, p);
}

// The body goes in as it is, without escaping, so it has to be well-formed XML. Its elements
// become direct children of the root R, which is where the requests below carry their parameters.
std::string xml(const std::string& body) { return "<?xml version=\"1.0\"?><R>" + body + "</R>"; }

} // namespace

// The five studies are shared out so that each condition below gives a different count: by patient
// 3 and 2, by domain 2 and 3, by patient and domain together 2.
TEST_F(Seeded, HolterListsNewestCountListedOldestFirst) {
  const std::int32_t p = patient("ОРЛОВА", "ИРИНА", "", {1970, 1, 1}, 0);
  const std::int32_t q = patient("БЕЛОВ", "ИГОРЬ", "", {1971, 1, 1}, 1);
  std::vector<std::int32_t> ids;
  for (int day = 1; day <= 5; ++day) {
    // Odd days go to the first patient and even days to the second: ОРЛОВА has days 1, 3 and 5,
    // БЕЛОВ days 2 and 4. The last argument is the holtertype that makes them long-term studies.
    const std::int32_t s = study(day % 2 ? p : q, {2024, 4, day, 10, 0, 0, 0}, "", -1, 1);
    // Days 1 and 2 get domain 01, days 3 to 5 domain 02.
    exec(db(), "update study set number=1, domains=:d where id=:id",
         {{"d", std::string(day <= 2 ? "01" : "02")}, {"id", std::int64_t{s}}});
    ids.push_back(s);
  }
  // Dated 9 April, later than all five, it would push one of the expected studies out of the
  // newest three if the list let it in.
  study(p, {2024, 4, 9, 10, 0, 0, 0});  // a resting ECG is no Holter study
  const XmlTree three(base().GetHolterList(3));
  EXPECT_EQ(three.names(""), "Item0,Item1,Item2");
  // The limit takes the newest, but the items run forward in time: Item0 is ids[2] of 3 April,
  // Item1 ids[3] and Item2 ids[4] of 5 April.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(three.text("Item" + std::to_string(i) + "/MID"), std::to_string(ids[2 + i]));
  // The names are compared as one string, so the order of the fields is part of what a client
  // gets, not just their presence.
  EXPECT_EQ(three.names("Item0"),
            "ID,MID,FIO,Birth_Date,TID,Number,Dlit,OtvKol,InputDateTime,APMFlag,BPReg,RegNum,"
            "AddComment,Day,Source,Domains,ConsultantName");
  // The trailing space is expected: the separator before the patronymic stays when the patronymic
  // is empty.
  EXPECT_EQ(three.text("Item2/FIO"), "ОРЛОВА ИРИНА ");
  EXPECT_EQ(three.text("Item2/InputDateTime"), "05.04.2024 10:00:00");
  // A count of 0 means no limit, so all five Holter studies come back.
  EXPECT_EQ(XmlTree(base().GetHolterList(0)).count(""), 5u);

  const XmlTree dom(base().GetHolterList1(10, "01"));
  EXPECT_EQ(dom.count(""), 2u);
  // This variant puts Domains before Source, while GetHolterList above puts Source first. The two
  // orders have to stay different.
  EXPECT_NE(dom.names("Item0").find(",Day,Domains,Source,ConsultantName"), std::string::npos);
  EXPECT_EQ(XmlTree(base().GetHolterList1(10, ",,")).count(""), 5u);  // entries all empty: no condition
  // The beginning of a surname is enough: ОРЛ finds the three studies of ОРЛОВА.
  EXPECT_EQ(XmlTree(base().GetHolterListByContext("ОРЛ")).count(""), 3u);
  // A percent sign is looked for as a character. Taken as a pattern it would list all five.
  EXPECT_EQ(XmlTree(base().GetHolterListByContext("%")).count(""), 0u);
  // Both conditions hold together: of ОРЛОВА's days 1, 3 and 5, the last two are in domain 02.
  EXPECT_EQ(XmlTree(base().GetHolterListByContext1("ОРЛ", "02")).count(""), 2u);
}

TEST_F(Seeded, StudiesOfAPatient) {
  const std::int32_t p = patient("ГУСЕВ", "ОЛЕГ", "", {1970, 1, 1}, 1);
  // A patient without studies gets an empty string, not an error.
  EXPECT_EQ(base().GetObjectsList(p), "");
  const std::int32_t a = study(p, {2024, 3, 5, 9, 7, 3, 0});
  // A TimeID is day, month, two-digit year, hour, minute and second, two digits each with leading
  // zeros: 05.03.2024 09:07:03 gives 050324090703.
  EXPECT_EQ(base().GetObjectsList(p), "050324090703");
  ecg(a, 0);
  // Three different numbers, so that Channels (from strok), Leads (from leads_count) and Duration
  // (from lenghtsec) cannot be mixed up unnoticed below.
  exec(db(), "update ecg set leads_count=12, strok=6, lenghtsec=10 where study_id=" + std::to_string(a));
  const std::int32_t one = study(p, {2024, 3, 6, 9, 0, 0, 0});
  ecg(one, 14);
  // With leads_count 1 the Leads field carries the name of the lead instead of a count, and the
  // name comes from the bytes in the leads column: this row is expected to answer V1.
  exec(db(), "update ecg set leads_count=1, leads=:l, lenghtsec=60 where study_id=:s",
       {{"l", plat::db::Bytes{7, 0, 0}}, {"s", std::int64_t{one}}});
  // Done before the long-term study is made, so that one stays outside domain 05 and keeps its own
  // holtertype.
  exec(db(), "update study set holtertype=0, domains='05' where id in (" + std::to_string(a) + "," +
                 std::to_string(one) + ")");
  const std::int32_t h = study(p, {2024, 3, 7, 9, 0, 0, 0}, "", -1, 1);
  // The long-term study of 7 March is newer but absent: this list holds the resting ECGs, oldest
  // first, separated by commas.
  EXPECT_EQ(base().GetObjectsList(p), "050324090703,060324090000");
  EXPECT_EQ(base().GetObjectsList1(p, "05"), "050324090703,060324090000");
  // No study in the domain gives the same empty string as no study at all.
  EXPECT_EQ(base().GetObjectsList1(p, "06"), "");

  // A type of -1 and an empty domain text set no condition, so the long-term study is listed too,
  // as Item2 by its date.
  const XmlTree all(base().GetObjectsList2(p, -1, ""));
  EXPECT_EQ(all.text("Version"), "1");
  EXPECT_EQ(all.count("Items"), 3u);
  EXPECT_EQ(all.names("Items/Item0"),
            "TimeID,MeasurementID,MeasurementType,Channels,Leads,Comment,ExpertFIO,ConsultantFIO,DoctorZakl,Duration");
  EXPECT_EQ(all.text("Items/Item0/Channels"), "6");
  EXPECT_EQ(all.text("Items/Item0/Leads"), "12");
  EXPECT_EQ(all.text("Items/Item0/Duration"), "10");
  EXPECT_EQ(all.text("Items/Item1/Channels"), "1");
  EXPECT_EQ(all.text("Items/Item1/Leads"), "V1");
  EXPECT_EQ(all.text("Items/Item2/MeasurementID"), std::to_string(h));
  // No ECG row was made for this study. Long-term studies answer the fixed values 8, -1 and 0 for
  // channels, leads and duration.
  EXPECT_EQ(all.text("Items/Item2/Channels"), "8");
  EXPECT_EQ(all.text("Items/Item2/Leads"), "-1");
  EXPECT_EQ(all.text("Items/Item2/Duration"), "0");
  // Type 0 keeps the two resting ECGs and type 1 the long-term study. The domain condition works
  // on top of the type, so 07 leaves nothing.
  EXPECT_EQ(XmlTree(base().GetObjectsList2(p, 0, "")).count("Items"), 2u);
  EXPECT_EQ(XmlTree(base().GetObjectsList2(p, 1, "")).count("Items"), 1u);
  EXPECT_EQ(XmlTree(base().GetObjectsList2(p, 0, "07")).count("Items"), 0u);
}

// A resting ECG is a study whose holtertype is 0 or null (the registration
// leaves it null): both read their ECG row; a long-term study reads none.
TEST_F(Seeded, EveryRestingEcgOfAPatientShowsItsEcgRow) {
  const std::int32_t p = patient("ЗАЙЦЕВ", "ИГОРЬ", "", {1965, 2, 1}, 1);
  const struct {
    int holtertype;  // -1: null
    const char *channels, *leads, *duration;
  } cases[] = {{-1, "6", "12", "10"}, {0, "6", "12", "10"}, {1, "8", "-1", "0"}, {3, "8", "-1", "0"}};
  // The day moves on with each case, so the studies are listed in the order of the table and Item
  // i can be compared with cases[i].
  int day = 1;
  for (const auto& c : cases) {
    const std::int32_t s = study(p, {2024, 5, day++, 9, 0, 0, 0}, "", -1, c.holtertype);
    // The long-term studies get an ECG row with the same values as well. Their expected 8, -1 and
    // 0 thus show that the row is ignored, not that it is missing.
    ecg(s, 0);
    exec(db(), "update ecg set leads_count=12, strok=6, lenghtsec=10 where study_id=" + std::to_string(s));
  }
  const XmlTree all(base().GetObjectsList2(p, -1, ""));
  // A wrong count ends the test here, since the loop below pairs items with cases by index.
  ASSERT_EQ(all.count("Items"), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].holtertype);
    const std::string item = "Items/Item" + std::to_string(i);
    EXPECT_EQ(all.text(item + "/Channels"), cases[i].channels);
    EXPECT_EQ(all.text(item + "/Leads"), cases[i].leads);
    EXPECT_EQ(all.text(item + "/Duration"), cases[i].duration);
  }
  // The filter for type 0 has to take in null as well: a plain comparison with 0 is not true for
  // null in SQL and would leave one item instead of two.
  const XmlTree resting(base().GetObjectsList2(p, 0, ""));
  ASSERT_EQ(resting.count("Items"), 2u);
  EXPECT_EQ(resting.text("Items/Item0/Channels"), "6");
  // Item0 is the study with the null holtertype. It passes the filter for 0, yet its type is
  // answered empty, not as 0.
  EXPECT_EQ(resting.text("Items/Item0/MeasurementType"), "");
}

// A main ECG of its own leads (an EDF recording of fewer than twelve leads,
// stored as what it is) has as many channels as leads, as its data.bin
// has; the twelve-lead layouts keep their channel counts.
TEST_F(Seeded, ARecordingOfItsOwnLeadsListsItsChannels) {
  const std::int32_t p = patient("ЛЕБЕДЕВ", "ИЛЬЯ", "", {1972, 4, 1}, 1);
  // Channels follow strok, except that twelve leads with strok 12 answer 8. So 3 leads with strok
  // 3 give 3, and 12 leads with strok 6 give 6.
  const struct {
    int leads, strok;
    const char* channels;
  } cases[] = {{2, 2, "2"}, {3, 3, "3"}, {8, 8, "8"}, {12, 12, "8"}, {12, 6, "6"}};
  int day = 1;
  for (const auto& c : cases) {
    // No holtertype is passed, and the list for type 0 below still has to hold all these studies.
    // The rising day keeps them in table order.
    const std::int32_t s = study(p, {2024, 6, day++, 9, 0, 0, 0});
    ecg(s, 0);
    exec(db(), "update ecg set leads_count=:n, strok=:k where study_id=:s",
         {{"n", std::int64_t{c.leads}}, {"k", std::int64_t{c.strok}}, {"s", std::int64_t{s}}});
  }
  const XmlTree list(base().GetObjectsList2(p, 0, ""));
  ASSERT_EQ(list.count("Items"), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].leads);
    const std::string item = "Items/Item" + std::to_string(i);
    EXPECT_EQ(list.text(item + "/Channels"), cases[i].channels);
    // Leads stays the stored count in all the cases, also where Channels differs from it.
    EXPECT_EQ(list.text(item + "/Leads"), std::to_string(cases[i].leads));
  }
}

TEST_F(Seeded, MeasurementListsByParametersAndServerWide) {
  const std::int32_t p = patient("ТИХОНОВ", "ЕГОР", "ЛЬВОВИЧ", {1980, 6, 1}, 1);
  // One day back from now: always inside the last month that the server-wide search takes by
  // default, and not in the future at 08:00 whatever the hour of the run.
  const plat::DateTimeParts now = plat::decodeDateTime(plat::now() - 1);
  const std::int32_t recent = study(p, {now.year, now.month, now.day, 8, 0, 0, 0}, "свежее");
  const std::int32_t old = study(p, {2020, 1, 10, 8, 0, 0, 0}, "старое");
  // Both studies share the domain and the consulting mark, so the searches below can tell them
  // apart only by date and by conclusion code.
  exec(db(), "update study set domains='01', consulting=1 where pacient_id=" + std::to_string(p));
  // The code goes to the old study alone, for the search by ZAKLCODES at the end.
  exec(db(), "update study set z3=17 where id=" + std::to_string(old));

  // A request without USERDOMAINS finds nothing, although both studies are of the requested type.
  // The next request differs only in naming the domain.
  EXPECT_EQ(XmlTree(base().GetMeasListByParams(xml("<MEASUREMENTTYPE>0</MEASUREMENTTYPE>"))).count(""), 0u);
  const XmlTree byParams(
      base().GetMeasListByParams(xml("<USERDOMAINS>01</USERDOMAINS><MEASUREMENTTYPE>0</MEASUREMENTTYPE>")));
  // This answer numbers its items from 1, while the other lists in these tests start at Item0.
  EXPECT_EQ(byParams.names(""), "Item1,Item2");
  EXPECT_EQ(byParams.text("Item1/MeasurementID"), std::to_string(old));
  // The time is sent as a number of days with a fraction, written by floatToStr, not as a date
  // text. BirthDate in the same item is a date text.
  EXPECT_EQ(byParams.text("Item1/MeasurementTimeStamp"), plat::floatToStr(plat::encodeDateTime({2020, 1, 10, 8})));
  EXPECT_EQ(byParams.text("Item1/BirthDate"), "01.06.1980");
  EXPECT_EQ(byParams.text("Item1/Gender"), "М");
  // The whole day number serves as both begin and end. The study lies a third of a day later, at
  // 08:00, so finding it shows that ENDTIME covers its whole day.
  const int day2020 = static_cast<int>(plat::encodeDate(2020, 1, 10));
  EXPECT_EQ(XmlTree(base().GetMeasListByParams(xml("<USERDOMAINS>01</USERDOMAINS><MEASUREMENTTYPE>0</MEASUREMENTTYPE>"
                                                   "<BEGINTIME>" +
                                                   std::to_string(day2020) + "</BEGINTIME><ENDTIME>" +
                                                   std::to_string(day2020) + "</ENDTIME>")))
                .count(""),
            1u);
  // A begin that is not a number is an error. Ignoring it would widen the search without the
  // client knowing.
  EXPECT_THROW(base().GetMeasListByParams(xml("<USERDOMAINS>01</USERDOMAINS><BEGINTIME>x</BEGINTIME>")), TMyException);

  // The first argument is the limit. Items run from old to new, so the recent study is Item1.
  const XmlTree meas(base().GetMeasList(100, "", "01"));
  EXPECT_EQ(meas.names(""), "Item0,Item1");
  EXPECT_EQ(meas.text("Item1/MeasurementID"), std::to_string(recent));
  EXPECT_EQ(meas.text("Item1/ObjectName"), "ТИХОНОВ ЕГОР ЛЬВОВИЧ");
  // With a limit of 1 the newest study stays, not the first of the full list.
  EXPECT_EQ(XmlTree(base().GetMeasList(1, "", "01")).text("Item0/MeasurementID"), std::to_string(recent));
  EXPECT_EQ(XmlTree(base().GetMeasList(100, "", "02")).count(""), 0u);

  // The server-wide search lists only studies with all their references.
  const auto ref = [&](const char* table) {
    // Each call inserts a new row named "N " and the table, such as "N medsister", and gives its
    // id. The table name is pasted into the SQL, so it has to be a plain identifier.
    return testsupport::intOf(testsupport::scalar(
        db(), std::string("insert into ") + table + " (name) values ('N " + table + "') returning id"));
  };
  // Both studies need all five references. Were one left without them, a count of 1 below could
  // come from that and not from the date.
  for (const std::int32_t s : {recent, old})
    exec(db(), "update study set area_id=:a, doctor_id=:d, otdel_id=:o, consultant_id=:c, medsister_id=:m where id=:id",
         {{"a", ref("area")},
          {"d", ref("doctor")},
          {"o", ref("otdel")},
          {"c", ref("consultant")},
          {"m", ref("medsister")},
          {"id", std::int64_t{s}}});
  // Without a search condition the list goes back one month, so the study of 2020 is left out.
  const XmlTree lastMonth(base().getFullServerList(xml("<USERDOMAINS>01</USERDOMAINS>"), "01"));
  EXPECT_EQ(lastMonth.count(""), 1u);
  EXPECT_EQ(lastMonth.text("Item0/MID"), std::to_string(recent));
  EXPECT_EQ(lastMonth.text("Item0/MedsisterName"), "N medsister");
  // A name lifts the limit of one month. The words are matched in order with the beginnings of
  // surname and first name: ТИХ with ТИХОНОВ, ЕГ with ЕГОР.
  EXPECT_EQ(XmlTree(base().getFullServerList(xml("<FIO>ТИХ ЕГ</FIO>"), "01")).count(""), 2u);
  // The third word is compared with the patronymic ЛЬВОВИЧ. As a wildcard the percent sign would
  // match it; as a character it matches nothing.
  EXPECT_EQ(XmlTree(base().getFullServerList(xml("<FIO>ТИХ ЕГ %</FIO>"), "01")).count(""), 0u);
  // One code of the list is enough: the old study has 17 and not 5. The codes also reach back
  // beyond the last month.
  EXPECT_EQ(XmlTree(base().getFullServerList(xml("<ZAKLCODES>5,17</ZAKLCODES>"), "01")).text("Item0/MID"),
            std::to_string(old));
  // The second argument limits the domains even when the request itself names none.
  EXPECT_EQ(XmlTree(base().getFullServerList(xml("<FIO>ТИХ</FIO>"), "02")).count(""), 0u);
  // The file is left in the program folder by the searches above; the fixture does not make it.
  EXPECT_TRUE(fs::exists(program / "str-1.xml"));
}

TEST_F(Seeded, GenericXmlRequests) {
  const std::int32_t p = patient("ЖУКОВ", "ЛЕВ", "", {1990, 2, 2}, 1);
  const std::int32_t s = study(p, {2024, 5, 1, 12, 0, 0, 0});
  const std::int32_t t = study(p, {2024, 5, 2, 12, 0, 0, 0});
  // The two studies differ in domains as 01 and 0101, so that a comparison by prefix or substring
  // would show up in the waiting list below.
  exec(db(), "update study set studyguid='G-1', domains='01', holtertype=0 where id=" + std::to_string(s));
  exec(db(), "update study set domains='0101', holtertype=0 where id=" + std::to_string(t));
  // Two different outside numbers for one patient: VERSION 2 of the conversion looks for the
  // first, VERSION 3 for the second.
  exec(db(), "update pacient set misperson_id='M7', snils='S8' where id=" + std::to_string(p));
  const auto run = [&](const std::string& body) {
    std::string answer;
    ProcRequest(base(), xml(body), answer);
    return answer;
  };
  // The counter is compared with its value before the request, so its starting value does not
  // matter.
  const std::int32_t counted = base().ProcRequestCount();
  run("<TYPE>MEASUREMENT.ID.CONVERT</TYPE><GUID>none</GUID>");
  EXPECT_EQ(base().ProcRequestCount(), counted + 1);  // each generic request is counted
  const std::string id = std::to_string(s);
  // The cases run in order on one study and build on each other. FLAGS 5 and then 2 give 7,
  // because new flags are added to the stored ones (5 or 2 is 7). The state read back with "dr" is
  // the one set in the case before it.
  struct Case {
    std::string body;
    const char* path;
    std::string expected;
  } cases[] = {
      {"<TYPE>MEASUREMENT.ID.CONVERT</TYPE><GUID>G-1</GUID>", "ID", id},
      {"<TYPE>MEASUREMENT.ID.CONVERT</TYPE><GUID>none</GUID>", "ID", "0"},
      {"<TYPE>PATIENT.ID.CONVERT</TYPE><VERSION>2</VERSION><ID>M7</ID>", "ID", std::to_string(p)},
      {"<TYPE>PATIENT.ID.CONVERT</TYPE><VERSION>3</VERSION><ID>S8</ID>", "ID", std::to_string(p)},
      {"<TYPE>MEASUREMENT.STATE.FLAGS.SET</TYPE><MEASUREMENTID>" + id + "</MEASUREMENTID><FLAGS>5</FLAGS>", "Flags",
       "5"},
      {"<TYPE>MEASUREMENT.STATE.FLAGS.SET</TYPE><MEASUREMENTID>" + id + "</MEASUREMENTID><FLAGS>2</FLAGS>", "Flags",
       "7"},
      {"<TYPE>MEASUREMENT.STATE.SET</TYPE><MEASUREMENTID>" + id +
           "</MEASUREMENTID><STATE>3</STATE><CALLERID>dr"
           "</CALLERID>",
       "State", "3"},
      {"<type>measurement.state.get</type><MEASUREMENTID>" + id + "</MEASUREMENTID>", "State_Data", "dr"},
      {"<TYPE>MEASUREMENT.GET</TYPE><VERSION>2</VERSION><MEASUREMENTID>" + id + "</MEASUREMENTID>", "TimeID",
       "010524120000"},
      {"<TYPE>MEASUREMENTS.LIST.ALL</TYPE>", "Items", ""},
      {"<TYPE>OTHER</TYPE><X>1</X>", "X", "1"},
  };
  // An unknown TYPE is no error: its elements come back as they were sent, so X is still 1.
  for (const Case& c : cases) EXPECT_EQ(XmlTree(run(c.body)).text(c.path), c.expected) << c.body;
  // The answer is the request with the results added at its end. The client's own tags keep their
  // letter case, although lower-case names were understood.
  EXPECT_EQ(XmlTree(run("<type>measurement.state.get</type><MEASUREMENTID>" + id + "</MEASUREMENTID>")).names(""),
            "type,MEASUREMENTID,State,State_Data");
  // The same ID that VERSION 2 finds is refused with VERSION 1, by an error and not by an ID of 0.
  EXPECT_THROW(run("<TYPE>PATIENT.ID.CONVERT</TYPE><VERSION>1</VERSION><ID>M7</ID>"), TMyException);
  EXPECT_THROW(run("<TYPE>MEASUREMENT.STATE.SET</TYPE><STATE>x</STATE>"), TMyException);

  // The waiting list: nothing without domains and VERSION 0; VERSION 2 lists state 2 with "State".
  EXPECT_EQ(XmlTree(run("<TYPE>MEASUREMENTS.LIST</TYPE>")).names(""), "");
  // The other study is in state 3 since the cases above, so this one is alone in state 2.
  exec(db(), "update study set state=2 where id=" + std::to_string(t));
  const XmlTree waiting(run("<TYPE>MEASUREMENTS.LIST</TYPE><VERSION>2</VERSION>"));
  EXPECT_EQ(waiting.text("Count"), "1");
  EXPECT_EQ(waiting.text("Items/Item0/ID"), std::to_string(t));
  EXPECT_EQ(waiting.text("Items/Item0/State"), "2");
  // No space follows the empty patronymic here, unlike the FIO of the Holter list.
  EXPECT_EQ(waiting.text("Items/Item0/FIO"), "ЖУКОВ ЛЕВ");
  // This relies on the state that caller "dr" set on the first study in the cases above; without
  // that step there would be nothing for this caller to list.
  const XmlTree mine(run("<TYPE>MEASUREMENTS.LIST</TYPE><DOMAINS>01</DOMAINS><CALLERID>dr</CALLERID>"));
  EXPECT_EQ(mine.text("Count"), "1");  // domains compared exactly: 0101 is not 01
  EXPECT_EQ(mine.text("Items/Item0/ID"), id);
  // The State field belongs to VERSION 2. Without a version the items have to go without it.
  EXPECT_EQ(mine.names("Items/Item0"), "ID,Pacient_ID,FIO,Source,Domains,HolterType,StateTimestamp");
  // VERSION 1 answers the caller's study without any DOMAINS, where a request without version and
  // domains gets an answer with no elements.
  EXPECT_EQ(XmlTree(run("<TYPE>MEASUREMENTS.LIST</TYPE><VERSION>1</VERSION><CALLERID>dr</CALLERID>")).text("Count"),
            "1");
}

TEST_F(Seeded, RequestFolders) {
  // A folder without Request.xml gets Responce; its Progress.xml is rewritten and removed.
  const fs::path folder = root / "DATA/req1";
  fs::create_directories(folder);
  // The smallest document that can be read. The first request uses this file up, and the second
  // one depends on its being gone.
  testsupport::writeFile(folder / "Progress.xml", "<?xml version=\"1.0\"?><ROOT/>");
  std::string answer;
  ProcRequest(base(), folder.string(), answer);
  // The answer is the folder a client of this system opens.
  EXPECT_EQ(answer, (folder / "Responce").string());
  EXPECT_TRUE(fs::is_directory(answer));
  EXPECT_FALSE(fs::exists(folder / "Progress.xml"));
  // No complaint while the file was there. The same request repeated finds it missing and logs
  // exactly one line, which also shows that a missing Progress.xml does not stop the request.
  EXPECT_EQ(operationsEndingWith("file does not exist " + (folder / "Progress.xml").string()), 0u);
  ProcRequest(base(), folder.string(), answer);
  EXPECT_EQ(operationsEndingWith("file does not exist " + (folder / "Progress.xml").string()), 1u);
  // Named with a trailing separator, or in another letter case, it is the
  // same folder.
  for (const std::string& named : {folder.string() + "/", (root / "DATA/REQ1").string()}) {
    // The client's spelling must not reach the answer: both names give the path as the folder is
    // called on disk, with one separator before Responce.
    ProcRequest(base(), named, answer);
    EXPECT_EQ(answer, (folder / "Responce").string()) << named;
  }

  // A folder that does not exist inside the roots answers its Responce path.
  ProcRequest(base(), (root / "DATA/none").string(), answer);
  EXPECT_EQ(answer, (root / "DATA/none/Responce").string());
  // The path is answered without creating anything on disk.
  EXPECT_FALSE(fs::exists(root / "DATA/none"));

  // An EDF request without an EDF file fails; a folder outside the roots is refused untouched.
  const fs::path edf = root / "DATA/req2";
  fs::create_directories(edf);
  // The type is the one thing in the folder: there is no EDF file beside the request.
  testsupport::writeFile(edf / "Request.xml",
                         "<?xml version=\"1.0\"?><ROOT><TYPE>request.process.ecg.edf</TYPE></ROOT>");
  EXPECT_THROW(ProcRequest(base(), edf.string(), answer), TMyException);
  // A sibling of root inside the temporary folder. It exists, so a refusal cannot be put down to a
  // missing folder.
  const fs::path outside = dir / "elsewhere";
  fs::create_directories(outside);
  // Written out instead of EXPECT_THROW because the message has to be looked at: another
  // TMyException would not show that the path was the reason.
  try {
    ProcRequest(base(), outside.string(), answer);
    ADD_FAILURE() << "a folder outside the roots was served";
  } catch (const TMyException& e) {
    EXPECT_NE(std::string(e.what()).find("Путь вне разрешённых папок"), std::string::npos) << e.what();
  }
  // The refusal has to come before the answer folder is made.
  EXPECT_FALSE(fs::exists(outside / "Responce"));
  // The path begins with the allowed DATA folder but climbs out: DATA/.. is root, the next .. is
  // the temporary folder, and elsewhere is the folder refused above. Comparing the beginning of
  // the unresolved text would let it through.
  EXPECT_THROW(ProcRequest(base(), (root / "DATA/../../elsewhere").string(), answer), TMyException);
}
