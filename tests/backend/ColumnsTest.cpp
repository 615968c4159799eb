// The study and patient column accessors on a set-up back-end: records
// stored byte for byte (read back raw by isql-fb), the trace lines of the
// study writers, the study state, the studydata detail row, the readers'
// partial blobs and missing rows, the conclusion document of a decision
// history, and the legacy card of a study.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Packed.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"
#include "tests/backend/Seed.h"
#include "tests/support/StudyRows.h"

using namespace q12;
using backendtest::Seeded;
using plat::db::Bytes;
using testsupport::intOf;
using testsupport::rows;
using testsupport::scalar;

namespace {

// Two uppercase digits for each byte, so {1, 0, 255} gives "0100FF". The case matters because the
// result is compared as text with what isql-fb prints. The buffer holds two digits and the
// terminating zero.
std::string hex(const Bytes& b) {
  std::string s;
  char buf[3];
  for (const std::uint8_t c : b) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    s += buf;
  }
  return s;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Records with a value in every cell, different per cell.
TX6 patternX6() {
  // The values run from -1100 (row 1, column 300) to 2993 (row 3, column 1), so they fit 16 bits
  // with both signs present. No two cells are equal, since 1000 times a row difference of 1 or 2
  // is not a multiple of 7. A swapped row or a shifted column therefore shows up in the image.
  TX6 x6{};
  for (long r = 1; r <= 3; ++r)
    for (long c = 1; c <= 300; ++c) x6[r][c] = static_cast<std::int16_t>(r * 1000 - c * 7);
  return x6;
}
TRR patternRR() {
  // Unlike the X6 pattern, the columns start at 0 here, which makes 301 cells in a row. The values
  // go from -300 to 800 without a repeat, because 100 times a row difference of 1 or 2 is not a
  // multiple of 3.
  TRR rr{};
  for (long r = 1; r <= 3; ++r)
    for (long c = 0; c <= 300; ++c) rr[r][c] = static_cast<std::int16_t>(-r * 100 + c * 3);
  return rr;
}
Tpar patternTpr() {
  // The divisor 64 is a power of two, so the Tc values are exact in binary floating point. The Tp
  // and Tp0 loops use other ranges and signs than Tc, which keeps the parts of the record
  // distinguishable.
  Tpar t{};
  t.i0t = 123456;
  for (long r = 0; r <= 12; ++r)
    for (long c = 1; c <= n_pa; ++c) t.Tc[r][c] = static_cast<float>(r) + static_cast<float>(c) / 64.0f;
  for (long r = 1; r <= 12; ++r)
    for (long c = 1; c <= n_pri; ++c) t.Tp[r][c] = static_cast<std::int16_t>(r * 100 + c);
  for (long c = 1; c <= n_pri0; ++c) t.Tp0[c] = static_cast<std::int16_t>(-c);
  return t;
}

// Each test starts with one patient and one study of that patient. Base::StudyList and
// Base::ForPacID are reached through the class and not through an object, so a test that uses list
// positions sets the list itself before its first call.
class Columns : public Seeded {
protected:
  // The ids of the seeded patient and study. Tests use s + 100 or p + 100 as an id that has no
  // row.
  std::int32_t p = 0, s = 0;
  void SetUp() override {
    // The base set-up has to come first, because patient() and study() insert rows into the
    // database that it prepares.
    Seeded::SetUp();
    p = patient("ИВАНОВ", "ИВАН", "ИВАНОВИЧ");
    s = study(p, {2024, 3, 5, 9, 7, 3, 0});
  }
  // The operation-log messages ("source, message" after the stamp), oldest first.
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    // Inserting at the front reverses the order in which operations() returns the lines. The cut
    // is made after the first ": ", so a stamp such as 09:07:03, which has no blank after its
    // colons, is removed whole.
    for (const std::string& line : operations()) out.insert(out.begin(), line.substr(line.find(": ") + 2));
    return out;
  }
  // Removing a file that is not there is no error for std::filesystem::remove, so this may be
  // called before anything has been logged.
  void clearLog() { std::filesystem::remove(program / "Operations.log"); }
  // Writes the column by plain SQL and so adds none of the trace lines of the study writers. A
  // test can change the decision between two checks of the log.
  void setDecision(std::int32_t id, const Bytes& d) {
    rows(db(), "update study set decision=:d where id=:id", {{"d", d}, {"id", std::int64_t{id}}});
  }
};

} // namespace

// Stores the records through the writers that take a study id, reads them back through the
// accessors, and then compares the raw column contents. The second step would catch a writer and a
// reader that share the same mistake, which a round trip alone cannot show.
TEST_F(Columns, RecordsAreStoredByteForByte) {
  const TX6 x6 = patternX6();
  const TRR rr = patternRR();
  const Tpar tpr = patternTpr();
  base().SaveX6_(s, x6, rr, 44, 2);
  base().SaveTPR_(s, tpr);
  // LoadTPR takes a position in this list, while SaveX6_, SaveTPR_ and LoadX6 take the id itself.
  // Position 0 therefore has to be s.
  Base::StudyList = {s};

  TX6 x6b{};
  TRR rrb{};
  std::uint8_t c1 = 0, c2 = 0;
  base().LoadX6(s, x6b, rrb, c1, c2);
  // Comparing images instead of cells covers every byte of the record, including any that no cell
  // loop would visit.
  EXPECT_EQ(plat::imageOf(x6b), plat::imageOf(x6));
  EXPECT_EQ(plat::imageOf(rrb), plat::imageOf(rr));
  EXPECT_EQ(c1, 44);
  EXPECT_EQ(c2, 2);
  Tpar tprb{};
  base().LoadTPR(0, tprb);
  EXPECT_EQ(plat::imageOf(tprb), plat::imageOf(tpr));

  // An independent reader of the database file sees the records' images.
  finalize();
  // With "set list on" isql prints one name and value per line, and a string of character set
  // octets is printed as hex digits. The cast lengths equal the record sizes: 3 rows of 300
  // two-byte cells are 1800 bytes, and 3 rows of 301 are 1806.
  const std::string sql =
      "set list on;\nselect octet_length(x6) as n_x6, octet_length(rr) as n_rr, "
      "octet_length(tpr) as n_tpr, cast(x6 as varchar(1800) character set octets) as x6, "
      "cast(rr as varchar(1806) character set octets) as rr, "
      "cast(tpr as varchar(2824) character set octets) as tpr, cikl1, cikl2 from study where id=" +
      std::to_string(s) + ";\n";
  testsupport::writeFile(dir / "q.sql", sql);
  std::string out;
  // The test stops here if isql fails, since there would be no fields to parse. The error stream
  // is merged into the output so that the message below shows the reason.
  ASSERT_EQ(testsupport::runCommand("isql-fb -user SYSDBA -q -i '" + (dir / "q.sql").string() + "' '" +
                                        (root / "DB/Q12.fdb").string() + "' 2>&1",
                                    &out),
            0)
      << out;
  // Only lines with at least two words are taken, which drops blank lines. Reading a single word
  // as the value is enough because all the values checked are digits or hex strings without
  // blanks.
  std::map<std::string, std::string> field;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, value;
    if (words >> name >> value) field[name] = value;
  }
  EXPECT_EQ(field["N_X6"], "1800");
  EXPECT_EQ(field["N_RR"], "1806");
  EXPECT_EQ(field["N_TPR"], "2824");
  EXPECT_EQ(field["X6"], hex(plat::imageOf(x6)));
  EXPECT_EQ(field["RR"], hex(plat::imageOf(rr)));
  EXPECT_EQ(field["TPR"], hex(plat::imageOf(tpr)));
  EXPECT_EQ(field["CIKL1"], "44");
  EXPECT_EQ(field["CIKL2"], "2");
}

// The blobs are written by SQL so that their lengths can differ from the records: x6 has 4 bytes,
// tpr has 3000 and din2 has 2. The four x6 bytes are two little-endian 16-bit cells, 1 and 2.
TEST_F(Columns, ReadersTakeAtMostTheRecordAndLeaveTheRestOfIt) {
  rows(db(), "update study set x6=:x6, rr=null, cikl1=258, tpr=:tpr, din2=:din where id=:id",
       {{"x6", Bytes{1, 0, 2, 0}}, {"tpr", Bytes(3000, 1)}, {"din", Bytes{9, 8}}, {"id", std::int64_t{s}}});
  TX6 x6{};
  // The records are filled with values that the blobs do not contain, so a cell that the reader
  // left alone can be told from one it set to zero.
  for (auto& row : x6) row.fill(7);
  TRR rr{};
  for (auto& row : rr) row.fill(5);
  // c2 starts at 9 so that the 0 expected for the null column must come from the reader.
  std::uint8_t c1 = 0, c2 = 9;
  base().LoadX6(s, x6, rr, c1, c2);
  EXPECT_EQ(x6[1][1], 1);
  EXPECT_EQ(x6[1][2], 2);
  EXPECT_EQ(x6[1][3], 7);  // beyond the blob: as it was
  EXPECT_EQ(x6[3][300], 7);
  EXPECT_EQ(rr[2][0], 5);  // a null blob changes nothing
  EXPECT_EQ(c1, 2);        // the low byte of 258
  EXPECT_EQ(c2, 0);        // null

  Base::StudyList = {s};
  Tpar tpr{};
  base().LoadTPR(0, tpr);
  // Of the 3000 stored bytes, 2824 fit the record. The other 176 must not be written past its end.
  EXPECT_EQ(plat::imageOf(tpr), Bytes(2824, 1));  // a longer blob: the record's size only
  din_ din{};
  // Lies just behind the two stored bytes, so it has to survive the read.
  din.W72[3] = 4;
  base().LoadDIN2(0, din);
  EXPECT_EQ(din.W72[1], 9);
  EXPECT_EQ(din.W72[2], 8);
  EXPECT_EQ(din.W72[3], 4);

  // A study that does not exist: integers 0, records unchanged.
  c1 = c2 = 3;
  // The integers and the records behave differently on a missing row: c1 and c2 go from 3 to 0,
  // while x6 keeps the values of the earlier read. A caller cannot recognise a missing study by
  // its records.
  base().LoadX6(s + 100, x6, rr, c1, c2);
  EXPECT_EQ(x6[1][1], 1);
  EXPECT_EQ(c1, 0);
  EXPECT_EQ(c2, 0);
  std::uint8_t k = 9;
  base().Load_KonsOb(s + 100, k);
  EXPECT_EQ(k, 0);
  // 517 is 2 * 256 + 5, so the byte that comes back is 5. This is the same narrowing as for cikl1
  // above.
  rows(db(), "update study set consulting=517 where id=:id", {{"id", std::int64_t{s}}});
  base().Load_KonsOb(s, k);
  EXPECT_EQ(k, 5);
}

// With one entry the only valid position is 0, so 1 and -1 are the nearest values on either side
// of the range. After clear() even 0 is outside, and here a writer is checked as well as the
// readers.
TEST_F(Columns, ListPositionsOutsideTheListAreRefused) {
  Base::StudyList = {s};
  Tpar tpr{};
  EXPECT_THROW(base().LoadTPR(1, tpr), TMyException);
  EXPECT_THROW(base().LoadTPR(-1, tpr), TMyException);
  Base::StudyList.clear();
  EXPECT_THROW(base().SaveCito(0, Zaklu{}), TMyException);
}

TEST_F(Columns, ListPositionsAddressTheStudyAtThatPosition) {
  // Three studies listed in an order that is not the order of their ids.
  const std::int32_t b = study(p, {2024, 3, 6, 0, 0, 0, 0});
  const std::int32_t c = study(p, {2024, 3, 7, 0, 0, 0, 0});
  // Position 0 is the youngest study, 1 the seeded one and 2 the middle one. An accessor that took
  // the position for an id, or that sorted the ids, would reach another row than the one expected.
  Base::StudyList = {c, s, b};
  // The column name is put into the statement text because SQL parameters can stand only for
  // values. The id goes in as a parameter.
  const auto column = [&](const char* name, std::int32_t id) {
    return intOf(scalar(db(), "select " + std::string(name) + " from study where id=:id", {{"id", std::int64_t{id}}}));
  };
  // Each writer puts its mark into one column that can be read back as an integer, so the same two
  // loops below serve all of them.
  struct Writer {
    const char* what;
    const char* column;
    std::function<void(std::int32_t N, std::uint8_t mark)> write;
  } writers[] = {
      {"SaveX6", "cikl1", [&](std::int32_t N, std::uint8_t mark) { base().SaveX6(N, TX6{}, TRR{}, mark, 0); }},
      {"SaveCito", "cito",
       [&](std::int32_t N, std::uint8_t mark) {
         Zaklu zz{};
         zz.cito = mark;
         base().SaveCito(N, zz);
       }},
  };
  // All three positions are written before the first is read. The marks are 10, 11 and 12, so a
  // writer that updated every row would leave 12 everywhere and fail at positions 0 and 1.
  for (const Writer& w : writers) {
    for (std::int32_t N = 0; N < 3; ++N) w.write(N, static_cast<std::uint8_t>(10 + N));
    for (std::int32_t N = 0; N < 3; ++N)
      EXPECT_EQ(column(w.column, Base::StudyList[static_cast<std::size_t>(N)]), 10 + N) << w.what << " at " << N;
  }

  for (std::int32_t N = 0; N < 3; ++N) {
    Tpar tpr{};
    tpr.i0t = 100 + N;
    // The rows are filled by id through SQL, so the readers are checked without relying on a
    // writer. The one-byte din2 blob is enough, because a short blob still fills the first byte of
    // W72.
    rows(db(), "update study set tpr=:tpr, din2=:din where id=:id",
         {{"tpr", plat::imageOf(tpr)},
          {"din", Bytes{static_cast<std::uint8_t>(20 + N)}},
          {"id", std::int64_t{Base::StudyList[static_cast<std::size_t>(N)]}}});
  }
  for (std::int32_t N = 0; N < 3; ++N) {
    Tpar tpr{};
    base().LoadTPR(N, tpr);
    EXPECT_EQ(tpr.i0t, 100 + N) << "LoadTPR at " << N;
    din_ din{};
    base().LoadDIN2(N, din);
    EXPECT_EQ(din.W72[1], 20 + N) << "LoadDIN2 at " << N;
  }
}

// The further list-position accessors, each on its column of a real
// database file: a writer fills its column of the study at its position
// only (the study before it keeps its value), with its trace source and
// write lines; its reader (or the column's reader) gives the value back.
TEST_F(Columns, FurtherAccessorsWorkOnTheirColumns) {
  // Takes position 0 and serves two purposes: it is the neighbour whose columns must not change,
  // and its id is the value that SaveBaseID(1, 0) stores in the row of s.
  const std::int32_t other = study(p, {2024, 3, 4, 9, 0, 0, 0});
  Base::StudyList = {other, s};
  // SaveBaseID depends on this patient id, as its check shows: with another id in place it leaves
  // the row alone.
  Base::ForPacID = p;
  const std::string id = std::to_string(s);
  // The argument may be a whole column list, as the SaveTakt check uses it. at(0) throws when no
  // row comes back, so a missing study cannot pass for an empty column.
  const auto raw = [&](const char* column) {
    return rows(db(), std::string("select ") + column + " from study where id=:id", {{"id", std::int64_t{s}}}).at(0);
  };
  const auto rawOther = [&](const char* column) {
    return rows(db(), std::string("select ") + column + " from study where id=:id", {{"id", std::int64_t{other}}})
        .at(0);
  };
  // Records with different bytes in every place.
  stat_rez stat{};
  din_ din{};
  din_rez rez{}, rezOp{};
  {
    // Each byte is its offset times 7 plus the seed, modulo 256: offset 37 with seed 1 gives 260,
    // stored as 4. Because 7 is odd, no value repeats within 256 bytes. The separate seeds make
    // rez and rezOp differ, which would expose a mix-up of rezdin and rezdin_op.
    auto fill = [](auto& r, int seed) {
      auto* b = reinterpret_cast<std::uint8_t*>(&r);
      for (std::size_t i = 0; i < sizeof r; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
    };
    fill(stat, 1);
    fill(din, 2);
    fill(rez, 3);
    fill(rezOp, 4);
  }
  const Tpar tpr = patternTpr();
  Zaklu codes{};
  // Codes 21 to 30, so z_d1 and z_d10 are expected to hold the two ends of that range.
  for (long i = 1; i <= 10; ++i) codes.zakl[i] = static_cast<std::uint8_t>(20 + i);
  codes.cito = 99;  // not stored by SaveTakt

  // The four lines in their fixed order: begin, statement, commit, end. The trace source and the
  // write source are passed separately because their spelling differs, as in SaveTPR and saveTPR.
  // The begin and end lines appear because the study has no decision yet.
  const auto traced = [&](const std::string& trace, const std::string& write, const std::string& column) {
    return std::vector<std::string>{
        trace + ", begin id=" + id + " decision is null", write + ", update ExecSQL " + column + " " + id,
        write + ", update Commit " + column + " " + id, trace + ", end id=" + id + " decision is null"};
  };
  // The check functions of SaveTakt and SaveBaseID call the writers again and so add to the log.
  // The loop below must therefore compare the lines before it calls check.
  struct Case {
    const char* what;
    const char* column;
    std::function<void()> write;
    std::vector<std::string> lines;
    std::function<void()> check;
  } cases[] = {
      {"Savestatzakl", "stat", [&] { base().Savestatzakl(1, stat); }, traced("Savestatzakl", "saveStatzakl", "stat"),
       [&] {
         EXPECT_EQ(raw("stat").asBytes(0), plat::imageOf(stat));
         stat_rez back{};
         base().Loadstatzakl(1, back);
         EXPECT_EQ(plat::imageOf(back), plat::imageOf(stat));
       }},
      {"SaveTakt", "takt", [&] { base().SaveTakt(1, 9, "динамика", codes, true); },
       traced("SaveTakt", "saveTakt", "takt"),
       [&] {
         // The last argument of SaveTakt was true, so the code 9 is expected in doctorcode as well
         // as in takt.
         const plat::db::Row r = raw("takt, doctorcode, comment_din, z_d1, z_d10");
         EXPECT_EQ(r.asInt(0), 9);
         EXPECT_EQ(r.asInt(1), 9);
         EXPECT_EQ(r.asText(2), "динамика");
         EXPECT_EQ(r.asInt(3), 21);
         EXPECT_EQ(r.asInt(4), 30);
         Zaklu back{};
         base().Load_ZD(1, back);
         EXPECT_EQ(back.cito, 1);  // takt 9 - 8
         for (long i = 1; i <= 10; ++i) EXPECT_EQ(back.zakl[i], codes.zakl[i]) << i;
         // Overwrites takt with 2 while doctorcode keeps 9. Load_ZD then returns 2 as it stands,
         // whereas the 9 before came back as 1.
         base().SaveTakt(1, 2, "", codes, false);  // the doctor's code stays
         EXPECT_EQ(raw("doctorcode").asInt(0), 9);
         base().Load_ZD(1, back);
         EXPECT_EQ(back.cito, 2);
       }},
      {"SaveBaseID", "base", [&] { base().SaveBaseID(1, 0); }, traced("SavebaseID", "saveBaseID", "base"),
       [&] {
         EXPECT_EQ(raw("base").asInt(0), other);
         Base::ForPacID = p + 1;  // the study of another patient is not changed
         // Position 1 is s itself, so a write that ignored the patient would replace the stored id
         // with the study's own id.
         base().SaveBaseID(1, 1);
         EXPECT_EQ(raw("base").asInt(0), other);
         // Put back because the setting is shared and outlives this case.
         Base::ForPacID = p;
       }},
      {"SaveTPR", "tpr", [&] { base().SaveTPR(1, tpr); }, traced("SaveTPR", "saveTPR", "tpr"),
       [&] {
         EXPECT_EQ(raw("tpr").asBytes(0), plat::imageOf(tpr));
         Tpar back{};
         base().LoadTPR(1, back);
         EXPECT_EQ(plat::imageOf(back), plat::imageOf(tpr));
       }},
      {"SaveDIN2", "din2", [&] { base().SaveDIN2(1, din); }, traced("SaveDIN2", "saveDin2", "din2"),
       [&] {
         EXPECT_EQ(raw("din2").asBytes(0), plat::imageOf(din));
         din_ back{};
         base().LoadDIN2(1, back);
         EXPECT_EQ(plat::imageOf(back), plat::imageOf(din));
       }},
      {"SaveQ", "comment", [&] { base().SaveQ(1, "норма"); }, traced("SaveQ", "saveQ", "comment"),
       [&] { EXPECT_EQ(raw("comment").asText(0), "норма"); }},
      {"SaveREZDIN_pred", "rezdin", [&] { base().SaveREZDIN_pred(1, rez); },
       traced("SaveREZDIN_pred", "saveRezdin_pred", "rezdin"),
       [&] {
         EXPECT_EQ(raw("rezdin").asBytes(0), plat::imageOf(rez));
         din_rez back{};
         base().LoadREZDIN_pred(1, back);
         EXPECT_EQ(plat::imageOf(back), plat::imageOf(rez));
       }},
      {"SaveREZDIN_op", "rezdin_op", [&] { base().SaveREZDIN_op(1, rezOp); },
       traced("SaveREZDIN_op", "saveRezdin_op", "rezdin_op"),
       [&] {
         EXPECT_EQ(raw("rezdin_op").asBytes(0), plat::imageOf(rezOp));
         din_rez back{};
         base().LoadREZDIN_op(1, back);
         EXPECT_EQ(plat::imageOf(back), plat::imageOf(rezOp));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The neighbour's column is read before and after the write. Its null state is compared first,
    // and the bytes only where there is a value.
    const plat::db::Row before = rawOther(c.column);
    clearLog();
    c.write();
    EXPECT_EQ(logged(), c.lines);
    c.check();
    const plat::db::Row after = rawOther(c.column);
    EXPECT_EQ(after.isNull(0), before.isNull(0));
    if (!after.isNull(0)) {
      EXPECT_EQ(after.asBytes(0), before.asBytes(0));
    }
  }

  // Readers of columns that nothing here writes: zakl, consulting and the
  // lead layout of the first main ECG row.
  TResultCodes zakl{};
  rows(db(), "update study set zakl=:z, consulting=261 where id=:id",
       {{"z", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}, {"id", std::int64_t{s}}});
  // The stored blob has eleven bytes, one more than the ten codes that are checked here.
  base().Load_zakl(1, zakl);
  for (long i = 1; i <= 10; ++i) EXPECT_EQ(zakl[i], i);
  std::uint8_t k = 0;
  base().Load_Kons(1, k);
  EXPECT_EQ(k, 5);  // the low byte of 261
  std::uint8_t strok = 9, type = 9;
  plat::Arr<std::int16_t, 1, 12> leads{};
  // A value left in the array before the call shows that Load_Otv clears the leads when there is
  // no ECG row. This differs from the blob readers, which leave their record as it was.
  leads[1] = 77;
  base().Load_Otv(1, strok, leads, type);  // no ECG row
  EXPECT_EQ(strok, 0);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(leads[1], 0);
  testsupport::EcgRow ecg;
  // The stored type 19 comes back as 7, so the reader converts this column and does not just copy
  // it. The four codes fill leads 1 to 4, and the leads behind them become 0.
  ecg.type = 19;
  ecg.leads = ecg.strok = 4;
  ecg.codes = {5, 6, 8, 11};
  testsupport::addEcg(db(), s, ecg);
  base().Load_Otv(1, strok, leads, type);
  EXPECT_EQ(strok, 4);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(leads[1], 5);
  EXPECT_EQ(leads[4], 11);
  EXPECT_EQ(leads[5], 0);
  // A listed study without a row reads the doctor's codes as null columns: 0.
  Base::StudyList.push_back(s + 1000);
  // Starts with the codes 21 to 30 and cito 99, so every zero below has to be set by Load_ZD.
  Zaklu none = codes;
  base().Load_ZD(2, none);
  EXPECT_EQ(none.cito, 0);
  for (long i = 1; i <= 10; ++i) EXPECT_EQ(none.zakl[i], 0) << i;
  // Shortens the list to two entries again, which makes position 2 invalid for the checks that
  // follow.
  Base::StudyList.pop_back();
  // A position outside the list is refused by every one of them.
  EXPECT_THROW(base().Load_ZD(2, codes), TMyException);
  EXPECT_THROW(base().SaveQ(2, ""), TMyException);
  // AddToDTakt does nothing.
  const TDecisionLines before = base().Analysis().DTakt;
  base().AddToDTakt(1);
  EXPECT_EQ(base().Analysis().DTakt, before);
}

TEST_F(Columns, StudyWritersTraceAStudyWithoutDecision) {
  const std::string id = std::to_string(s);
  const TX6 x6{};
  const TRR rr{};
  Base::StudyList = {s};
  // One table drives both passes. SaveX6_ and SaveTPR_ log only their begin and end lines, while
  // the other writers also log the statement and the commit.
  struct Case {
    const char* what;
    std::function<void()> write;
    std::vector<std::string> lines;  // with the decision null; "" for the id
  } cases[] = {
      {"SaveX6_",
       [&] { base().SaveX6_(s, x6, rr, 1, 1); },
       {"SaveX6_, begin id=" + id + " decision is null", "SaveX6_, end id=" + id + " decision is null"}},
      {"SaveTPR_",
       [&] { base().SaveTPR_(s, Tpar{}); },
       {"SaveTPR_, begin id=" + id + " decision is null", "SaveTPR_, end id=" + id + " decision is null"}},
      {"SaveX6",
       [&] { base().SaveX6(0, x6, rr, 1, 1); },
       {"saveX6, begin id=" + id + " decision is null", "saveX6, update ExecSQL x6 " + id,
        "saveX6, update Commit x6 " + id, "saveX6, end id=" + id + " decision is null"}},
      {"SaveCito",
       [&] { base().SaveCito(0, Zaklu{}); },
       {"SaveCito, begin id=" + id + " decision is null", "saveCito, update ExecSQL cito " + id,
        "saveCito, update Commit cito " + id, "SaveCito, end id=" + id + " decision is null"}},
      {"SZ",
       [&] { base().SZ(s, TResultCodes{}); },
       {"SZ, begin id=" + id + " decision is null", "saveSZ, update ExecSQL z1 " + id, "saveSZ, update Commit z1 " + id,
        "SZ, end id=" + id + " decision is null"}},
      {"setStudyState",
       [&] { base().setStudyState(s, 4); },
       {"setStudyState, begin id=" + id + " decision is null", "setStudyState, update ExecSQL state " + id,
        "setStudyState, update Commit state " + id, "setStudyState, end id=" + id + " decision is null"}},
  };
  for (const Case& c : cases) {
    clearLog();
    c.write();
    EXPECT_EQ(logged(), c.lines) << c.what;
  }
  // With a decision, only the write lines stay.
  setDecision(s, bytes("{\\rtf1 x}"));
  // The same calls are made again, now that the decision is set. The expected lines come from the
  // table with each "decision is null" line left out, so for SaveX6_ and SaveTPR_ the log has to
  // be empty.
  for (const Case& c : cases) {
    clearLog();
    c.write();
    std::vector<std::string> writes;
    for (const std::string& l : c.lines)
      if (l.find("decision is null") == std::string::npos) writes.push_back(l);
    EXPECT_EQ(logged(), writes) << c.what;
  }
}

TEST_F(Columns, ConclusionCodesAndUrgency) {
  Zaklu zz{};
  zz.cito = 3;
  // Codes 11, 22 and so on up to 110, so z5 must hold 55 and z10 must hold 110.
  for (long i = 1; i <= 10; ++i) zz.zakl[i] = static_cast<std::uint8_t>(i * 11);
  Base::StudyList = {s};
  base().SaveCito(0, zz);
  auto r = rows(db(), "select cito, z1, z5, z10 from study where id=:id", {{"id", std::int64_t{s}}});
  EXPECT_EQ(r[0].asInt(0), 3);
  EXPECT_EQ(r[0].asInt(1), 11);
  EXPECT_EQ(r[0].asInt(2), 55);
  EXPECT_EQ(r[0].asInt(3), 110);
  // SZ replaces the codes but not the urgency: z2 drops from 22 to 0 because the new array holds 0
  // there, while cito keeps the 3 written by SaveCito.
  TResultCodes codes{};
  codes[1] = 127;
  base().SZ(s, codes);
  r = rows(db(), "select cito, z1, z2 from study where id=:id", {{"id", std::int64_t{s}}});
  EXPECT_EQ(r[0].asInt(0), 3);
  EXPECT_EQ(r[0].asInt(1), 127);
  EXPECT_EQ(r[0].asInt(2), 0);
}

TEST_F(Columns, StudyState) {
  // Taken before the call, so the stored stamp can be compared with it. Both are in days, which
  // makes the tolerance of 60.0 / 86400 one minute.
  const plat::TDateTime before = plat::now();
  base().setStudyState(s, 4);
  auto r = rows(db(), "select state, state_data, state_timestamp from study where id=:id", {{"id", std::int64_t{s}}});
  EXPECT_EQ(r[0].asInt(0), 4);
  EXPECT_TRUE(r[0].isNull(1));
  EXPECT_NEAR(r[0].asDays(2), before, 60.0 / 86400);
  base().setStudyStateWithData(s, 5, "expert-7");
  r = rows(db(), "select state, state_data from study where id=:id", {{"id", std::int64_t{s}}});
  EXPECT_EQ(r[0].asInt(0), 5);
  EXPECT_EQ(r[0].asText(1), "expert-7");

  // A failing statement still commits and logs its commit line before the
  // error passes on; the row is unchanged.
  clearLog();
  // The call is refused with a 51-character text. The state read at the end must still be 5 from
  // the call before, not 6.
  EXPECT_THROW(base().setStudyStateWithData(s, 6, std::string(51, 'x')), plat::db::Error);
  const std::vector<std::string> lines = logged();
  // Stops the test when the count is wrong, because lines[2] below would otherwise be read outside
  // the vector.
  ASSERT_EQ(lines.size(), 3u);  // begin, ExecSQL, Commit: no end line
  EXPECT_EQ(lines[2], "setStudyStateWithData, update Commit state " + std::to_string(s));
  EXPECT_EQ(intOf(scalar(db(), "select state from study where id=:id", {{"id", std::int64_t{s}}})), 5);
}

// The savers of this table share one row for each study. Whichever runs first creates it and the
// later ones update it, so the count stays at 1 through all five of them.
TEST_F(Columns, DetailRowOfAStudy) {
  const auto detailRows = [&](std::int32_t id) {
    return intOf(scalar(db(), "select count(*) from studydata where study_id=:id", {{"id", std::int64_t{id}}}));
  };
  // No detail row exists yet, and the reader answers with an empty string instead of an error.
  EXPECT_EQ(base().getDoctorPerson_id(s), "");
  base().saveLocalNumber(s, 17);
  base().saveLocalNumber(s, 18);  // inserts once, then updates
  EXPECT_EQ(detailRows(s), 1);
  base().saveDoctorPerson_id(s, "doc-1");
  base().saveExternalID(s, "ext-2");
  base().saveOrganizationOID(s, "1.2.643");
  base().saveOrganizationOGRN(s, "1027700000000");
  EXPECT_EQ(detailRows(s), 1);
  const auto r = rows(db(),
                      "select localnumber, doctorperson_id, externalid, organizationoid, organizationogrn from "
                      "studydata where study_id=:id",
                      {{"id", std::int64_t{s}}});
  EXPECT_EQ(r[0].asInt(0), 18);
  EXPECT_EQ(r[0].asText(1), "doc-1");
  EXPECT_EQ(r[0].asText(2), "ext-2");
  EXPECT_EQ(r[0].asText(3), "1.2.643");
  EXPECT_EQ(r[0].asText(4), "1027700000000");
  EXPECT_EQ(base().getDoctorPerson_id(s), "doc-1");

  // Flags merge with what is stored.
  rows(db(), "update studydata set flags=1 where study_id=:id", {{"id", std::int64_t{s}}});
  // The stored 1 and the new 4 combine bit by bit to 5, and that merged value is returned. The
  // second call gives 5 again, where an addition would give 9.
  EXPECT_EQ(base().saveFlags(s, 4), 5);
  EXPECT_EQ(base().saveFlags(s, 4), 5);
  const std::int32_t other = study(p, {2024, 3, 6, 0, 0, 0, 0});
  // This study has no detail row, so saveFlags creates one and there is nothing to merge with.
  EXPECT_EQ(base().saveFlags(other, 4), 4);
  EXPECT_EQ(detailRows(other), 1);
}

TEST_F(Columns, ParusFileIntoTheDetailRow) {
  // The line break is CR LF and the byte C0 is not valid in UTF-8, so any newline or character set
  // conversion on the way into the column would change the content.
  const Bytes content = bytes("<?xml version=\"1.0\"?>\r\n<Answer>\xC0</Answer>");
  testsupport::writeFile(dir / "parus.xml", text(content));
  base().saveParusXMLFileNameToBase((dir / "parus.xml").string(), s);
  EXPECT_EQ(
      rows(db(), "select globariadnadata from studydata where study_id=:id", {{"id", std::int64_t{s}}})[0].asBytes(0),
      content);

  const std::int32_t other = study(p, {2024, 3, 6, 0, 0, 0, 0});
  // The missing file must be noticed before the database is touched: the count below shows that no
  // empty detail row is left behind.
  EXPECT_THROW(base().saveParusXMLFileNameToBase((dir / "missing.xml").string(), other), plat::FileError);
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from studydata where study_id=:id", {{"id", std::int64_t{other}}})), 0);
}

TEST_F(Columns, PatientColumns) {
  base().saveSNILS(p, "123-456-789 00");
  base().saveMISPerson_ID(p, "mis-9");
  auto r = rows(db(), "select snils, misperson_id from pacient where id=:id", {{"id", std::int64_t{p}}});
  EXPECT_EQ(r[0].asText(0), "123-456-789 00");
  EXPECT_EQ(r[0].asText(1), "mis-9");
  // The patient savers only update an existing row, in contrast to the savers of the detail row,
  // which insert a missing one.
  base().saveSNILS(p + 100, "x");  // no row is made
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from pacient")), 1);
}

TEST_F(Columns, BreathOfTheMainEcgRow) {
  // The values start at 9 so that the zeros after the first read have to come from LoadBreath. The
  // single row added before that read does not count as the main one.
  std::int32_t breath = 9, frequency = 9, amplitude = 9;
  ecg(s, 1, 5, 200, 1000);
  base().LoadBreath(s, breath, frequency, amplitude);
  EXPECT_EQ(breath, 0);
  EXPECT_EQ(frequency, 0);
  EXPECT_EQ(amplitude, 0);
  // The result has to come from this row, which is neither the first nor the last one added, so
  // the order of insertion does not decide the choice.
  ecg(s, 15, 18, 500, 1000);
  ecg(s, 0, 20, 250, 100);
  base().LoadBreath(s, breath, frequency, amplitude);
  EXPECT_EQ(breath, 18);
  EXPECT_EQ(frequency, 500);
  EXPECT_EQ(amplitude, 1000);
}

TEST_F(Columns, ConclusionDocumentOfTheDecision) {
  const auto history = [](const std::string& body, const char* declaration = "<?xml version=\"1.0\"?>") {
    return bytes(std::string(declaration) + "\r\n" + body);
  };
  const std::string a = plat::base64Encode(bytes("{\\rtf1 first}"));
  // This document is split into two parts that are encoded separately. The first part has 13
  // bytes, one more than a multiple of three, so its Base64 text ends in padding. The parts
  // therefore have to be decoded one by one and joined afterwards.
  const std::string b = plat::base64Encode(bytes("{\\rtf1 second"));
  const std::string c = plat::base64Encode(bytes(" part}"));
  // The Edition value selects the item: 3 takes Item3 and ignores Item1. When the history has no
  // item for its edition, the expected result is the whole stored XML, as for a decision that is
  // no history at all.
  struct Case {
    const char* what;
    Bytes stored;
    Bytes expected;  // empty: the stored bytes
  } cases[] = {
      {"no decision", {}, {}},
      {"a plain document", bytes("{\\rtf1 a plain document that names ?xml late}"), {}},
      {"the current edition",
       history("<History><Edition>3</Edition><Item1><Data>" + a + "</Data></Item1><Item3><Data>" + b + "</Data><data>" +
               c + "</data></Item3></History>"),
       bytes("{\\rtf1 second part}")},
      {"names in any case, the last edition counting",
       history("<HISTORY><edition>1</edition><EDITION>2</EDITION><item2><DATA>" + a + "</DATA></item2></HISTORY>"),
       bytes("{\\rtf1 first}")},
      {"no edition: the first", history("<History><Item1><Data>" + a + "</Data></Item1></History>"),
       bytes("{\\rtf1 first}")},
      {"no item of the edition",
       history("<History><Edition>2</Edition><Item1><Data>" + a + "</Data></Item1></History>"),
       {}},
      {"Windows-1251 without a declared encoding",
       bytes(plat::toCp1251("<?xml version=\"1.0\"?>\r\n<History><Expert>Иванов</Expert><Item1><Data>" + a +
                            "</Data></Item1></History>")),
       bytes("{\\rtf1 first}")},
      {"a declared encoding",
       history("<History><Item1><Data>" + a + "</Data></Item1></History>",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>"),
       bytes("{\\rtf1 first}")},
  };
  for (const Case& k : cases) {
    setDecision(s, k.stored);
    // An empty expectation stands for the stored bytes, so a case cannot ask for an empty document
    // from a decision that has content.
    EXPECT_EQ(base().Load_Decision(s), k.expected.empty() ? k.stored : k.expected) << k.what;
  }
  EXPECT_TRUE(base().Load_Decision(s + 100).empty());

  // The closing History tag is missing, so the XML is not well formed. Below, the edition is not a
  // number. Both raise an error, unlike a missing item, which falls back to the stored bytes.
  setDecision(s, history("<History><Item1><Data>" + a + "</Data></Item1>"));
  EXPECT_THROW(base().Load_Decision(s), TMyException);
  setDecision(s, history("<History><Edition>x</Edition></History>"));
  EXPECT_THROW(base().Load_Decision(s), TMyException);
}

TEST_F(Columns, LegacyCardOfAStudy) {
  rows(db(),
       "update pacient set work_place=' plant no 5 ', address='  ул. Мира, 1 ', birth_date='1962-07-15', gender=0 "
       "where id=:id",
       {{"id", std::int64_t{p}}});
  // ADD is a reserved word in Firebird and needs the quotes. The area and the doctor are stored as
  // ids, which the two procedures supply for the names. In kd the first number is at byte 0 and
  // the second at byte 2.
  rows(db(),
       "update study set dni=12, ads=140, \"ADD\"=90, comment=' ritm sinus ', kons=1, kd=:kd, medik=:medik, "
       "area_id=(select out_id from GET_AREA_ID('участок b')), doctor_id=(select out_id from GET_DOCTOR_ID('dr x')) "
       "where id=:id",
       {{"kd", Bytes{21, 0, 7, 0, 0, 0, 0, 0, 0, 0}}, {"medik", Bytes{3, 0}}, {"id", std::int64_t{s}}});
  auto rec = std::make_unique<TPacientInfo>();
  // Set before the load to show that LoadIsh leaves this field alone.
  rec->FInfo.Q_din.set("kept");
  base().LoadIsh(*rec, s);
  const Ishod& c = rec->FInfo;
  EXPECT_EQ(c.dni, 12);
  EXPECT_EQ(c.FIO.str(), "ИВАНОВ ИВАН ИВАНОВИЧ");
  // The card keeps the year without its century, so 1962 becomes 62. The gender 0 is expected as
  // the letter in POL.
  EXPECT_EQ(c.Gr, 62);
  EXPECT_EQ(c.POL.str(), "Ж");
  EXPECT_EQ(c.ads, 140);
  EXPECT_EQ(c.add, 90);
  EXPECT_EQ(c.Mr.str(), "PLANT NO 5");
  EXPECT_EQ(c.WorkPlace.str(), "PLANT NO 5");
  // The address is only trimmed. The work place, comment, area and doctor also get their Latin
  // letters in upper case, while Cyrillic ones stay as they are: the area ends in a capital B
  // after lower-case letters.
  EXPECT_EQ(c.adres.str(), "ул. Мира, 1");
  EXPECT_EQ(c.Ucast.str(), "участок B");
  EXPECT_EQ(c.wrac.str(), "DR X");
  EXPECT_EQ(c.kd1, 21);
  EXPECT_EQ(c.kd2, 7);
  EXPECT_EQ(c.Q.str(), "RITM SINUS");
  EXPECT_EQ(c.kons, 1);
  EXPECT_EQ(c.medik, 3);
  EXPECT_EQ(c.Q_din.str(), "kept");
  // FIsh ends up as a byte copy of the finished card, including the Q_din text that was there
  // before the load.
  EXPECT_EQ(plat::imageOf(rec->FIsh), plat::imageOf(rec->FInfo));

  // Here a missing study is an error, while the column readers return zeros for it. A missing
  // birth date is refused in the same way.
  EXPECT_THROW(base().LoadIsh(*rec, s + 100), TMyException);
  rows(db(), "update pacient set birth_date=null where id=:id", {{"id", std::int64_t{p}}});
  EXPECT_THROW(base().LoadIsh(*rec, s), TMyException);
}

TEST_F(Columns, LegacyCardTextsAreCutToTheirFieldsInWindows1251) {
  // Counts letters, not bytes: a Cyrillic letter takes two bytes in UTF-8, so rep(45, "Ж") is 90
  // bytes long but 45 letters.
  const auto rep = [](int n, const char* letter) {
    std::string t;
    for (int i = 0; i < n; ++i) t += letter;
    return t;
  };
  // The card's bytes of a text field: length byte, then Windows-1251.
  const auto stored = [](const auto& field) {
    // Reads the raw field and not str(), so the length byte and the single-byte encoding are
    // checked themselves.
    return std::string(reinterpret_cast<const char*>(field.b + 1), field.b[0]);
  };
  // In the long case the full name is cut at 90 letters: 30 + 1 + 30 + 1 leaves room for 28 of the
  // 50 in the last part. Mr stops at 40 letters, while WorkPlace still holds all 47.
  struct Case {
    const char* what;
    std::string fam, name, pname, workPlace;
    std::string FIO, Mr, WorkPlace;
  } cases[] = {
      {"Latin letters upper-cased, others kept", "smith", "иван", "ëlan", "  acme ltd  ", "SMITH иван ëLAN", "ACME LTD",
       "ACME LTD"},
      {"long texts cut by letters, not by bytes", rep(30, "Ф"), rep(30, "И"), rep(50, "О"), rep(45, "Ж") + "ab",
       rep(30, "Ф") + " " + rep(30, "И") + " " + rep(28, "О"), rep(40, "Ж"), rep(45, "Ж") + "AB"},
      {"an empty work place", "a", "b", "c", "", "A B C", "", ""},
  };
  for (const Case& k : cases) {
    rows(db(), "update pacient set fam=:f, name=:n, pname=:pn, work_place=:w where id=:id",
         {{"f", k.fam}, {"n", k.name}, {"pn", k.pname}, {"w", k.workPlace}, {"id", std::int64_t{p}}});
    // A new record for each case, so no text of the previous one can remain in a field that should
    // be empty.
    auto rec = std::make_unique<TPacientInfo>();
    base().LoadIsh(*rec, s);
    const Ishod& c = rec->FInfo;
    EXPECT_EQ(stored(c.FIO), plat::toCp1251(k.FIO)) << k.what;
    EXPECT_EQ(stored(c.Mr), plat::toCp1251(k.Mr)) << k.what;
    EXPECT_EQ(stored(c.WorkPlace), plat::toCp1251(k.WorkPlace)) << k.what;
  }
}
