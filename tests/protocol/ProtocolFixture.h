// The back-end state the protocol layout works on: the analysis object
// with a study loaded from a real recording (or left empty), the print
// options at their defaults, a portrait printer, and everything reset
// afterwards so each test starts alike.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Us_glob.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/protocol/PrintState.h"
#include "service/record/VelunarECG_DB.h"
#include "tests/support/TestSupport.h"
#include "tools/support/ProtocolStudy.h"

namespace protocoltest {

class ProtocolTest : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  void SetUp() override {
    q12::Base::FBase = std::make_unique<q12::TFBase>();
    q12::Base::FBase->CreateAnalysis();
    q12::Base::ECGOptions = q12::TECGOptions{};
    q12::SetPrinterOrientation(plat::draw::Orientation::Portrait);
    q12::BookProtocol = 0;
    q12::GrRight = false;
    q12::WithoutPerson = false;
    q12::Base::deltaBookHeight1 = q12::Base::deltaBookHeight2 = q12::Base::ZaklHeight = 0;
    q12::tpr = q12::Tpar{};
    q12::Sl = q12::Sled{};
    // The program folder (ecg.ini, maket.xml) is the test's own.
    plat::setProgramFolder(dir.path().string());
  }
  void TearDown() override {
    q12::Base::FBase.reset();
    plat::setProgramFolder("");
    q12::SetPrinterOrientation(plat::draw::Orientation::Portrait);
  }
  q12::TPacientInfo& P() { return *q12::Base::FBase->Analysis().Pacient(); }
  q12::TVelunarECG_DB& vyru() { return q12::Base::FBase->Analysis(); }
  void writeEcgIni(const std::string& text) { testsupport::writeFile(dir / "ecg.ini", text); }
  void loadRecording(const std::string& name) {
    testsupport::loadProtocolStudy(P(), testsupport::sharedFile("edf/" + name).string());
  }
};

} // namespace protocoltest
