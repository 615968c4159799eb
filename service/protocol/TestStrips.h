// The strips of a study's additional registrations (breathing, Nehb leads,
// hyperventilation and orthostatic tests, extra chest leads): five seconds
// of each registration's leads on a millimetre grid with its caption,
// lead labels, seconds scale and calibration pulse; pages of strips in two
// columns for the book protocols.
#pragma once
#include <cstdint>

#include "platform/draw/Metafile.h"
#include "service/protocol/ProtocolDocument.h"
#include "service/record/PacientInfo.h"

namespace q12 {

// Makes the registration the record's test recording: its signal into
// FTestECG, its lead codes into FOO.Ot1, its type into ModeCaption and the
// strip length 1250 into tm_dlit.
void LoadRegistration(TPacientInfo& Pacient, const TDopECG& r);

// CompileDecision::MaskA column 1 := 1 .. TestLeadsCount, column 2 empty.
void SetMaskAForTestECG(const TPacientInfo& Pacient);
// Height in printer pixels of the strip of registration ECGind (the caller
// set TestLeadsCount and ModeCaption from it).
std::int32_t GetTestHeight(TPacientInfo& Pacient, std::size_t ECGind);
// Draws the strip of registration ECGind with its top-left corner at
// (FromX, FromH).
void DrawTestECG(plat::draw::Canvas& emfcanvas, TPacientInfo& Pacient, std::size_t ECGind, std::int32_t FromH,
                 std::int32_t FromX, bool Filtered);
// One landscape page of strips in two columns from registration ECGind on;
// answers the index of the first registration not drawn (always past
// ECGind, so a caller repeating it comes to an end).
std::int32_t MakeEMFTest(plat::draw::Metafile& emf_file, TPacientInfo& Pacient, std::size_t ECGind, bool Filtered);
// The printer to landscape, one page of strips appended to the document.
std::int32_t AddTestECGs(TProtocolDocument& RV, TPacientInfo& Pacient, std::size_t ECGind, bool Filtered);
// The caption line of a strip of the registration type in ModeCaption.
std::string TestCaption();

} // namespace q12
