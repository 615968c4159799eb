// The measurement package's shared pieces: the forms of the UTF-8 data.xml
// of a measurement folder, and the package state that one package leaves
// in place until the next (other back-end operations read some of it).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace q12 {

// How TFBase::CreateTekDataXML composes a measurement folder's data.xml.
// The defaults give the package's own form; the patient-folder rebuild
// names its patient, passes the KONS of its study list row and writes no
// Medsister element.
struct TTekDataXMLOptions {
  // The patient row read and written as Object/ID; 0: the study's PACIENT_ID.
  std::int32_t patientId = 0;
  // STUDY.KONS as the caller read it; nullopt: read from the study row.
  std::optional<std::int32_t> kons;
  // Whether the Medsister element is written.
  bool withMedsister = true;
};

namespace Base {
// Folders of the last package: the patient folder <data>/Objects/<patient>,
// the current measurement folder and its TimeID, the predecessor's and the
// base study's folders and TimeIDs (empty when there is none).
extern std::string DataPathStr, TekPathStr, TekCatName, PredPathStr, PredCatName, BasePathStr, BaseCatName;
// The listed studies before the package's study, oldest first.
extern std::vector<std::int32_t> PredStudyList;
// The conclusion parts that result.xml carries: tactics, the main
// conclusion as an item stream, the comparisons with the predecessor and
// with the base study, the amplitude table, the patient summary (rich-text
// documents as RTF), the questionnaire and the study's decision history as
// stored, and the measurement table.
extern std::vector<std::uint8_t> TaktStream, ZaklStream, DinamPredStream, DinamBaseStream, TableStream, PacStream,
    AnketaStream, HistoryStream, TPRStream;
} // namespace Base

} // namespace q12
