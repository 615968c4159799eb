// Unit EdfInformation: the EDF information request (service/intake/
// BaseEDFInfo.cpp), a summary of an EDF recording dropped into a request
// folder.
#pragma once
#include <memory>
#include <string>

#include "platform/RichText.h"

namespace q12 {

class TFBase;
class TQ12ECGObj;
class TVelunarECG_DB;

// The EDF information request: the EDF file read by the system's EDF reader
// (TEDFImportHelper, whose refusals fail the request) into the analysis
// object's current record (readEDFFile: sex and birth date from the patient
// field, in the EDF+ form or split at "_", start date, length and rate, the
// leads' samples in 0.01 mV; a longer recording than 60,000 samples per lead
// by its first whole seconds within that; an invalid birth date fails),
// analysed by the engine as a request of that recording alone, and
// summarised into <folder>/Responce/ecginfo.html and ecginfo.json. A missing
// file writes nothing and raises nothing.
void processECGEDF(TFBase& base, const std::string& FileName);
// The record the reader made of the file.
std::unique_ptr<TQ12ECGObj> readEDFFile(TVelunarECG_DB& vyru, const std::string& FileName);
// The measurement line of tpr, the axis line (text style 16) and the
// heading of the computer conclusion (style 3), replacing rv's items.
void addECGInfoToRV(plat::rt::Document& rv);
void createECGInfoJSON(TVelunarECG_DB& vyru, const std::string& Folder);

} // namespace q12
