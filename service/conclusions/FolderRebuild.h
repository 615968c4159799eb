// Rebuilds of a patient's data folder and of one measurement folder from
// the database (FolderRebuild.cpp). The folder is named by the client; one
// outside the data folder's Objects is refused. Both restore the back-end's
// study number and Base::StudyID afterwards.
#pragma once
#include <string_view>

namespace q12 {

class TFBase;

// The patient folder rebuild: the patient's data.xml (with UpdateFiles, or
// when missing), a measurement folder for each of the patient's last 20
// studies it walks, and with UpdateSubFolders each study's rebuilt result
// (RebuiltResult.h) with data.xml and RRX6.xml when missing and data.bin.
void UpdatePatient(TFBase& base, std::string_view PatientFolder, bool UpdateFiles, bool UpdateSubFolders);
// The measurement folder rebuild of the patient's study of that TimeID:
// the patient's data.xml when missing, and the study's rebuilt result with
// data.xml, RRX6.xml, res.xml and data.bin.
void UpdateMeasurement(TFBase& base, std::string_view PatientFolder, std::string_view TimeID);

} // namespace q12
