/*
 * Passes a study's file outward by two independent routes: a copy into a configured folder, and a
 * database row that holds the file's bytes. Neither route calls the other. The row insert does not
 * test misConnected itself, so that check belongs to the caller.
 */
#include "service/conclusions/ParusExchange.h"

#include <filesystem>

#include "core/BaseLog.h"
#include "core/FileSystemHelper.h"
#include "core/Glob_bd.h"
#include "core/unitMyException.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "service/backend/Base.h"

namespace q12::ParusExchange {

bool copyToParusFolder(const std::string& file, std::string_view source) {
  const std::string folder = Base::ServerSettings.ParusFolder;
  const std::string name = plat::extractFileName(file);
  if (folder.find_first_not_of(" \t") == std::string::npos) {
    // An empty setting would name the root of the file system.
    BaseLog::SaveToLog(source, "ParusFolder is not set: " + name + " is not copied");
    return false;
  }
  // With folder "/srv/parus" and file "/tmp/a.xml" the target is "/srv/parus/a.xml"; the source's
  // own folder is dropped.
  const std::string target = plat::includeTrailingSep(plat::nativePath(folder)) + name;
  bool copied = false;
  try {
    copied = TFileSystemHelper::FileCopy(file, target);
  } catch (const std::exception& e) {
    throw TMyException(source, e.what());
  }
  // A failed copy may show as an exception or as false; both end in TMyException, so a false
  // return to the caller means only that no folder is set.
  if (!copied) throw TMyException(ErrorKind::Storage, source, "The file " + file + " could not be copied to " + target);
  return true;
}

bool misConnected(const TFBase& base) {
  // A blank path settles the answer before the connection is asked about.
  return MISDBPath.find_first_not_of(" \t") != std::string::npos && base.HasMISDatabase();
}

void insertMainRow(TFBase& base, std::int32_t studyId, const std::string& code, std::string_view expert,
                   const std::string& file, const std::string& card) {
  // Read before the transaction starts, so an exception here leaves none open.
  const std::string bytes = plat::readFileBytes(file);
  plat::db::Transaction tr(base.MISDatabase());
  plat::db::Statement st(tr,
                         "insert into MAIN (id, velunorid, measurementid, expertfio, signaturedatetime, "
                         "xmlfilename, xmldata, card) values (:id, :velunorid, :measurementid, :expertfio, "
                         ":signaturedatetime, :xmlfilename, :xmldata, :card)");
  st.setNull("id");
  st.set("velunorid", studyId);
  st.set("measurementid", code);
  st.set("expertfio", expert);
  st.setDays("signaturedatetime", plat::now());
  st.set("xmlfilename", plat::extractFileName(file));
  st.set("xmldata", plat::db::Bytes(bytes.begin(), bytes.end()));
  st.set("card", card);
  st.execute();
  tr.commit();
}

} // namespace q12::ParusExchange
