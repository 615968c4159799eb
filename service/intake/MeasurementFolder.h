// Unit MeasurementFolder: the descriptive files of an incoming measurement
// folder, as the intake reads them.
//
// A measurement reaches the server as a folder DATA/Devices/<device>/
// Measurements/<TimeID> (or its registered copy DATA/Objects/<patient>/
// Measurements/<TimeID>); the folder two levels up is its object folder and
// holds the device's (or patient's) Data.xml. Besides the signal files
// (Data.bin, Data.edf: unit tele_qxw_work) a measurement folder holds
// DATA.xml (the measurement and patient description, read by the tele
// TPatientInfo), Pacient.dta (an ini file of recorder settings), uid.dta (one
// TECG_Unique_Descriptor) and hol.dta (one Holter record). File names are
// found whatever their letter case. The files are outside input, read by
// the rule of plat::InputFile (a regular file under its own name, never
// through a link; a description file at most holter::kDescriptionBytes).
// The readers change nothing on disk except ResetForConsulting.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/Glob.h"

namespace q12 {

// The elements of an XML description file by their path of upper-cased
// element names below the root ("STROK", "OBJECT/ID", "OBJECT/DATA/NAME"),
// each with its text; of several elements of one path the last counts.
// Elements are taken down to three levels below the root; the root's own
// name is not examined.
class TDescriptionElements {
public:
  // Reads the file; FileError when it cannot be read, std::runtime_error
  // "<file>: <parser message>" when it is not well-formed XML or its bytes do
  // not decode in the encoding it declares, and "<file>: <path> is written in
  // UTF-8, the document declares <encoding>" when its texts are UTF-8 under a
  // declaration of another encoding (windows-1251).
  explicit TDescriptionElements(const std::string& file);

  bool has(std::string_view path) const { return values_.find(std::string(path)) != values_.end(); }
  // The element's text; def when there is no such element.
  std::string text(std::string_view path, std::string_view def = "") const;
  // The element's text as a decimal integer of 32 bits (blanks around it
  // allowed, no hex form); def when there is no such element;
  // std::runtime_error "<path>: not a decimal number of 32 bits: <text>" for
  // any other text. emptyDef: the value of an empty element (otherwise an
  // empty text is not a number either).
  std::int32_t number(std::string_view path, std::int32_t def) const;
  std::int32_t number(std::string_view path, std::int32_t def, std::int32_t emptyDef) const;
  const std::map<std::string, std::string>& values() const { return values_; }

private:
  std::map<std::string, std::string> values_;
};

// The object folder's Data.xml: the root's children NAME (the study's
// source: the device's name) and ZONE (its domains), compared in upper case,
// the last of each counting; "" for what it lacks.
struct TObjectDescription {
  std::string Source;
  std::string Domains;
};
// objectFolder: the folder that holds Data.xml. Errors as TDescriptionElements.
TObjectDescription ReadObjectDescription(const std::string& objectFolder);

// The keys of a measurement folder's Pacient.dta that the intake reads
// (sections compared without regard to case); a missing file or key gives
// the default.
struct TPacientDta {
  std::string GUID;            // [Police] GUID: study GUID of a long-term study
  std::int32_t leadscount = 3; // [common] leadscount
  std::int32_t apmflag = 0;    // [common] apmflag
  std::int32_t bpreg = 0;      // [common] bpreg: blood-pressure registration
  std::int32_t regnum = 0;     // [common] regnum
  std::string addcomment;      // [common] addcomment, its first 100 characters
  std::int32_t day = 0;        // [common] day: days after an infarction
};
TPacientDta ReadPacientDta(const std::string& file);

// The first record of uid.dta (14 bytes) and of hol.dta (1,610 bytes); a
// missing or short file gives a record of zeros, not an error.
TECG_Unique_Descriptor ReadUidDta(const std::string& file);
Holter ReadHolDta(const std::string& file);

// Writes "0" into every child of the root named ForConsulting (in any letter
// case) of the DATA.xml file and saves it in its own encoding, as a whole,
// so that a measurement goes to an expert only once. std::runtime_error when
// the file has no such element; FileError when it cannot be read or written.
void ResetForConsulting(const std::string& file);

// The file of that name in the folder, whatever the case of its name
// (plat::fileInFolder; the folder path may end with a separator or not);
// the path as written when there is none.
std::string FolderFile(std::string_view folder, std::string_view name);
// Whether the folder holds a file of that name (in any letter case).
bool FolderHasFile(std::string_view folder, std::string_view name);

} // namespace q12
