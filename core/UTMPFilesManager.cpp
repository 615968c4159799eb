/*
 * Stores, loads, lists and deletes the files attached to ECG records, with one SQL statement per
 * operation. Insert and update share bindFile, so both statements must keep its four parameter
 * names; update adds the row id itself. Loading rebuilds the object through its setters, whose
 * order matters because the size is checked against the contents. Listing and deleting go by ECG
 * record, loading and updating by row id.
 */
#include "core/UTMPFilesManager.h"

#include <algorithm>

#include "core/RowMapping.h"

namespace Q12_NS {

using plat::db::Database;
using plat::db::Row;
using plat::db::Statement;
using plat::db::Transaction;

namespace {

// The contents are a separate argument because the insert binds a cut copy, while the size comes
// from the object. Parameter ECG_ID feeds the column ID_ECG.
void bindFile(Statement& q, const TTMPFiles& f, const byte_array& data) {
  q.set("ECG_ID", f.GetECG_ID());
  q.set("FILENAME", f.GetFILENAME());
  q.set("FILEDATA", data);
  q.set("FILESIZE", f.GetFILESIZE());
}

} // namespace

std::int32_t TTMPFilesManager::AddNewTMPFileIntoDB(Database& dbConnection, const TTMPFiles& fileToStore) {
  // The object never holds a size beyond its data; the cut keeps it so.
  const byte_array all = fileToStore.GetFILEDATA();
  // Ten bytes with FILESIZE 4 give n = 4. The test for above 0 comes first because a negative size
  // turned into size_t would be huge and let every byte through.
  const std::size_t n =
      fileToStore.GetFILESIZE() > 0 ? std::min<std::size_t>(all.size(), fileToStore.GetFILESIZE()) : 0;
  Transaction tr(dbConnection);
  Statement q(tr,
              "insert into tmpfiles (ID_ECG,FILENAME,FILEDATA,FILESIZE) "
              "values(:ECG_ID,:FILENAME,:FILEDATA,:FILESIZE)\nreturning ID");
  bindFile(q, fileToStore, byte_array(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n)));
  const std::int32_t id = ReturnedID(q);
  tr.commit();
  return id;
}

std::int32_t TTMPFilesManager::UpdateTMPFileByID(Database& dbConnection, const TTMPFiles& fileToStore,
                                                 std::int32_t fID) {
  Transaction tr(dbConnection);
  Statement q(tr,
              "update TMPFILES set ID_ECG=:ECG_ID,FILENAME=:FILENAME,FILEDATA=:FILEDATA,FILESIZE=:FILESIZE "
              "where id=:fid");
  bindFile(q, fileToStore, fileToStore.GetFILEDATA());
  q.set("fid", fID);
  q.execute();
  tr.commit();
  // This is the caller's own value, not one read back, so it does not show that a row matched.
  return fID;
}

std::unique_ptr<TTMPFiles> TTMPFilesManager::LoadTMPFileByID(Database& dbConnection, std::int32_t fID) {
  Transaction tr(dbConnection, true);
  Statement q(tr, "select ID,ID_ECG,FILENAME,FILEDATA,FILESIZE from TMPFILES where id=:fid");
  q.set("fid", fID);
  if (!q.fetch()) return nullptr;
  const Row& r = q.row();
  auto f = std::make_unique<TTMPFiles>();
  f->SetID(static_cast<std::int32_t>(r.asInt("ID")));
  f->SetECG_ID(static_cast<std::int32_t>(r.asInt("ID_ECG")));
  f->SetFILENAME(r.asText("FILENAME"));
  if (byte_array b = r.asBytes("FILEDATA"); !b.empty()) f->SetFILEDATA(b);
  // A stored size beyond the stored bytes is cut to them (the object never
  // holds more size than data).
  const std::int64_t size = r.asInt("FILESIZE");
  // Must follow SetFILEDATA, since a size beyond the contents is refused. The minimum is taken in
  // 64 bits before narrowing: a stored size of 500 with 300 bytes gives 300.
  f->SetFILESIZE(static_cast<std::int32_t>(std::min<std::int64_t>(size, f->GetFILEDATA().size())));
  q.close();
  tr.commit();
  return f;
}

std::vector<std::int32_t> TTMPFilesManager::SearchTMPFileByData(Database& dbConnection, std::int32_t eID) {
  return ReadIdList(dbConnection, "select id from TMPFILES where (ID_ECG=:eid) order by id",
                    [&](Statement& q) { q.set("eid", eID); });
}

bool TTMPFilesManager::DeleteTMPFileByData(Database& dbConnection, std::int32_t eID) {
  plat::db::execute(dbConnection, "delete from tmpfiles where ID_ECG=:eid", {{"eid", std::int64_t{eID}}});
  return true;
}

} // namespace Q12_NS
