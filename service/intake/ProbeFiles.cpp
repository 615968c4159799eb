// Probe files: the additional ECGs of a study (functional tests and long
// leads) as XML. The package probe file is written from the study's probe
// rows; the device probe file of a received measurement folder is imported
// into probe rows.
#include "service/intake/ProbeFiles.h"

#include <libxml/tree.h>

#include <optional>
#include <span>
#include <sstream>
#include <utility>

#include "core/BaseLog.h"
#include "core/Glob_bdPrint.h"
#include "core/Q12ECG.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/intake/DataBin.h"
#include "service/intake/MeasurementFolder.h"

namespace q12 {

namespace {

using plat::xml::upperName;

// Probe rows: TYPE 2..12, 16, 17, 24 and above, and TYPE 1 with a
// visible lead.
constexpr const char* kProbeRows =
    "select \"TYPE\", strok, vislead, frequency, amplitude, neb, leads, leads_count, lenghtsec, ecgdata from ecg "
    "where study_id=:id and ((\"TYPE\" between 2 and 12) or \"TYPE\" in (16, 17) or \"TYPE\" >= 24 or "
    "(\"TYPE\" = 1 and vislead is not null and vislead >= 0)) order by \"TYPE\", id";

// Row TYPE of a device probe code; -1 for the codes that have none.
int rowTypeOfDeviceCode(int code) {
  // Indexed by device code: 16 gives row type 1, the long lead, and 6, 12, 13 and 17 give -1. The
  // range test comes before the index, so a negative code or one above 20 also gives -1 without
  // touching the table.
  static constexpr int kRow[21] = {2, 4, 5, 6, 7, 10, -1, 3, 8, 9, 11, 12, -1, -1, 16, 17, 1, -1, 18, 19, 20};
  return code >= 0 && code <= 20 ? kRow[code] : -1;
}

std::string rowText(const plat::db::Row& r, std::size_t i) { return std::to_string(r.asInt(i)); }

} // namespace

// Copies the rows into memory and ends the transaction before any samples are unpacked. Each row
// becomes one element whose samples are rewritten from the stored form into the plain stream that
// readProbe parses. A row that cannot be unpacked throws before the file is written, so no partial
// Probes.xml appears.
void CreateProbesXML(plat::db::Database& db, const std::string& PathStr, std::int32_t pNum) {
  std::vector<plat::db::Row> rows;
  {
    plat::db::Transaction tr(db, true);
    plat::db::Statement st(tr, kProbeRows);
    st.set("id", pNum);
    while (st.fetch()) rows.push_back(st.row());
    st.close();
    tr.commit();
  }
  if (rows.empty()) return;
  plat::xml::Doc d = SystemXml::fromText("<?xml version='1.0' encoding='windows-1251'?> <Probes></Probes>");
  xmlNode* root = xmlDocGetRootElement(d.get());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const plat::db::Row& r = rows[i];
    const int type = static_cast<int>(r.asInt(0));
    // Numbered apart from the device codes of the import: 22, which adds the long-lead elements
    // below, lies outside the 0 to 20 that rowTypeOfDeviceCode accepts.
    const int code = getModeCaptionByMode(type);
    int amplitude = static_cast<int>(r.asInt(4));
    // Replaced this early so that the Amplitude element, the unpacking and the channel headers
    // agree on 100.
    if (amplitude == 0) amplitude = 100;
    const int leadsCount = static_cast<int>(r.asInt(7));
    const int lengthSec = static_cast<int>(r.asInt(8));
    const int frequency = static_cast<int>(r.asInt(3));
    xmlNode* probe = xmlNewChild(root, nullptr, plat::xml::X(("Probe" + std::to_string(i + 1)).c_str()), nullptr);
    plat::xml::addTextChild(probe, "Type", std::to_string(code));
    if (code == 22) {
      plat::xml::addTextChild(probe, "Strok", rowText(r, 1));
      plat::xml::addTextChild(probe, "VisLead", rowText(r, 2));
    }
    plat::xml::addTextChild(probe, "Frequency", std::to_string(frequency));
    plat::xml::addTextChild(probe, "Amplitude", std::to_string(amplitude));
    plat::xml::addTextChild(probe, "Neb", rowText(r, 5));
    SystemXml::addBase64(probe, "Ot1", plat::base64Encode(r.asBytes(6), 76));
    if (code == 22) plat::xml::addTextChild(probe, "LenghtECGSec", std::to_string(lengthSec));

    TQ12ECGObj ecg;
    if (leadsCount == 6) ecg.SetECGType(static_cast<TECG_Type>(type));
    ecg.SetAmplitude(static_cast<std::uint16_t>(amplitude));
    ecg.SetECGSize(static_cast<std::uint8_t>(leadsCount), static_cast<std::uint16_t>(lengthSec),
                   static_cast<std::uint16_t>(frequency));
    const plat::db::Bytes data = r.asBytes(9);
    std::istringstream in(std::string(data.begin(), data.end()));
    // The flag is true unless the amplitude is 1000, the same test SaveProbesXML applies when it
    // packs. The two must stay alike, or samples would be read back differently from how they were
    // stored. A record of zero length skips the load.
    if (ecg.LenghtECG() > 0 && ecg.LoadFromStreamECG(in, amplitude != 1000) == 0)
      throw TMyException("CreateProbesXML", "The samples of probe " + std::to_string(i + 1) + " cannot be unpacked");
    std::string stream;
    // The stream is a 16-bit channel count, one header per channel, then the samples interleaved
    // by time: every channel of sample 1, then every channel of sample 2. Twelve channels of 5 s
    // at 250 Hz give 1,250 x 12 x 2 = 30,000 bytes of samples.
    DataBin::putU16(stream, static_cast<std::uint16_t>(leadsCount));
    for (int c = 1; c <= leadsCount; ++c)
      DataBin::putChannel(stream, std::to_string(c), amplitude == 1000 ? 1000 : 100);
    const long samples = static_cast<long>(lengthSec) * frequency;
    // GetECG is addressed from 1 for both channel and sample, unlike the zero-based vectors of the
    // import.
    for (long s = 1; s <= samples; ++s)
      for (int c = 1; c <= leadsCount; ++c) DataBin::putI16(stream, ecg.GetECG(c, s));
    SystemXml::addBase64(
        probe, "Data",
        plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()), 76));
  }
  const Bytes bytes = SystemXml::save(d.get());
  plat::writeFileAtomic(FolderFile(PathStr, "Probes.xml"),
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {

// One checked probe, held in memory until the whole file has passed. Only long leads replace
// length and strok, and visLead has a value only when rowType is 1, which the insert relies on.
struct DeviceProbe {
  int rowType = 0;
  int length = 5, frequency = 250, amplitude = 100, neb = 0, strok = 12;
  std::optional<int> visLead;
  Bytes ot1;
  TUnPackedECG channels;
};

int intOf(const std::string& text, const std::string& source) {
  const auto v = plat::tryStrToInt(text);
  if (!v) throw TMyException(source, "'" + text + "' is not a valid integer value");
  return *v;
}

// The probe's children, checked against the limits of an import before
// anything is stored. nullopt for a device code that has no row type.
std::optional<DeviceProbe> readProbe(xmlNode* probe, std::size_t index) {
  // Collects the children in any order, then checks in stages: required elements, row type,
  // long-lead fields, Base64 text, and last the decoded stream against its own channel count. The
  // size is proven before the samples are copied, so the final loop needs no bounds checks.
  const std::string where = "probe " + std::to_string(index);
  std::optional<std::string> type, length, strok, vislead, ot1, data;
  DeviceProbe p;
  for (xmlNode* c = probe->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const std::string name = upperName(c);
    const std::string text = plat::xml::textOf(c);
    // A repeated element overwrites the earlier one and unknown names are ignored. FREQUENCY and
    // NEB must be numbers or the file is refused, while an unreadable AMPLITUDE becomes 100.
    if (name == "TYPE") type = text;
    else if (name == "LENGHTECGSEC") length = text;
    else if (name == "STROK") strok = text;
    else if (name == "VISLEAD") vislead = text;
    else if (name == "FREQUENCY") p.frequency = intOf(text, "SaveProbesXML FREQUENCY");
    else if (name == "AMPLITUDE") p.amplitude = plat::tryStrToInt(text).value_or(100);
    else if (name == "NEB") p.neb = intOf(text, "SaveProbesXML Neb");
    else if (name == "OT1") ot1 = text;
    else if (name == "DATA") data = text;
  }
  if (!type || !ot1 || !data)
    throw TMyException("SaveProbesXML", "The " + where + " lacks " + (!type ? "TYPE" : !ot1 ? "OT1" : "DATA"));
  const int code = intOf(*type, "SaveProbesXML prType");
  p.rowType = rowTypeOfDeviceCode(code);
  // Comes after the required elements, so a probe without a row type still fails the file when it
  // lacks DATA, but its samples are not examined.
  if (p.rowType < 0) return std::nullopt;
  // Other types ignore LENGHTECGSEC, STROK and VISLEAD and keep 5 s, so their sample count depends
  // on the frequency alone: 1,250 at 250 Hz.
  if (p.rowType == 1) {
    if (!length || !strok || !vislead)
      throw TMyException("SaveProbesXML", "The long-lead " + where + " lacks LENGHTECGSEC, STROK or VISLEAD");
    p.length = intOf(*length, "SaveProbesXML toInt LenghtECGSec");
    p.strok = intOf(*strok, "SaveProbesXML toInt prStrok");
    p.visLead = intOf(*vislead, "SaveProbesXML toInt vislead");
  }
  // The two Base64 texts: white space anywhere, nothing else outside the
  // alphabet (a character skipped would shift every byte after it).
  for (const auto& [name, text] : {std::pair{"OT1", &*ot1}, std::pair{"DATA", &*data}}) {
    try {
      plat::checkBase64(*text, plat::kXmlBase64Blanks);
    } catch (const plat::Base64Error& e) {
      throw TMyException("SaveProbesXML", "The " + where + " " + name + " is not a Base64 text: " + e.what());
    }
  }
  p.ot1 = plat::base64Decode(*ot1);
  const Bytes stream = plat::base64Decode(*data);

  // The channel count and the length must fit the probe rows and the
  // stream must hold every sample it announces.
  const auto fail = [&](const std::string& what) { throw TMyException("SaveProbesXML", "The " + where + " " + what); };
  if (stream.size() < 2) fail("has no channel count");
  // Low byte first: the bytes 0C 00 mean 12 channels.
  const std::size_t n = static_cast<std::size_t>(stream[0] | (stream[1] << 8));
  const std::size_t maxChannels = p.rowType == 1 ? 3 : 12;
  // At the fixed 5 s, 2,500 samples allow up to 500 Hz; a long lead at 250 Hz may last 48 s.
  const long maxSamples = p.rowType == 1 ? 12000 : 2500;
  if (n < 1 || n > maxChannels) fail("has " + std::to_string(n) + " channels; at most " + std::to_string(maxChannels));
  // Both factors are tested before the product, because -5 s at -250 Hz would multiply to a
  // plausible 1,250.
  if (p.frequency <= 0 || p.length <= 0) fail("has no length or no sample rate");
  const long samples = static_cast<long>(p.length) * p.frequency;
  if (samples > maxSamples)
    fail("has " + std::to_string(samples) + " samples per channel; at most " + std::to_string(maxSamples));
  std::size_t at = 2;
  for (std::size_t c = 0; c < n; ++c) {
    if (at >= stream.size()) fail("ends inside its channel headers");
    // A header is a length byte, that many bytes, and 9 more, so a one-character name takes 11 and
    // three such headers end at 2 + 33 = 35. The loop checks only that the length byte exists; a
    // header running past the end is caught by the size test below.
    at += 1 + stream[at] + 9;
  }
  // Three channels of 12,000 samples from offset 35 need 35 + 72,000 = 72,035 bytes. Bytes beyond
  // the need are ignored.
  const std::size_t need = at + static_cast<std::size_t>(samples) * n * 2;
  if (stream.size() < need)
    fail("holds " + std::to_string(stream.size()) + " bytes; its channels need " + std::to_string(need));
  p.channels.assign(n, std::vector<std::int16_t>(static_cast<std::size_t>(samples)));
  for (long s = 0; s < samples; ++s)
    for (std::size_t c = 0; c < n; ++c) {
      // With at 35 and n 3, sample 1 of channel 2 (both from 0) lies at 35 + (3 + 2) x 2 = 45.
      const std::size_t k = at + (static_cast<std::size_t>(s) * n + c) * 2;
      // The cast restores the sign: FF FF becomes -1.
      p.channels[c][static_cast<std::size_t>(s)] = static_cast<std::int16_t>(stream[k] | (stream[k + 1] << 8));
    }
  return p;
}

} // namespace

// Works in three steps: leave if the study has probe rows, check every probe in memory, then
// insert them. The inserting transaction opens only after the file has been read and checked.
void SaveProbesXML(plat::db::Database& db, const std::string& FName, std::int32_t stID) {
  {
    plat::db::Transaction tr(db, true);
    // Counts over the query CreateProbesXML exports from, so the rows that block a second import
    // are those a package would contain.
    plat::db::Statement st(tr, std::string("select count(*) from (") + kProbeRows + ")");
    st.set("id", stID);
    const bool imported = st.fetch() && st.row().asInt(0) > 0;
    st.close();
    tr.commit();
    // Returns before the file is opened, so repeating an import succeeds even when the file is
    // gone.
    if (imported) return;
  }
  // Outside input: a probe list of a measurement folder, its probes' samples
  // in Base64 included, comes nowhere near the bound.
  constexpr std::uint64_t kProbeListBytes = 64u << 20;
  const std::string bytes = plat::readInputFile(FName, kProbeListBytes);
  plat::xml::ParseResult parsed = plat::xml::parse(bytes.data(), bytes.size());
  if (!parsed.doc) throw TMyException("SaveProbesXML", FName + ": " + parsed.error);
  xmlNode* root = xmlDocGetRootElement(parsed.doc.get());
  std::vector<DeviceProbe> probes;
  std::size_t index = 0;
  for (xmlNode* c = root ? root->children : nullptr; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    // index advances for skipped probes too, so the number in a message is the element's position
    // in the file.
    std::optional<DeviceProbe> p = readProbe(c, ++index);
    if (p) probes.push_back(std::move(*p));
    else BaseLog::SaveToLog("SaveProbesXML", "probe " + std::to_string(index) + " of " + FName + " has no row type");
  }
  // This object is shared through Base and keeps its state between passes, so the loop sets type,
  // amplitude and size again for each probe before AssignECG. A recording it held earlier is
  // replaced.
  if (!Base::Q12ff) Base::Q12ff = std::make_unique<TQ12ECGObj>();
  TQ12ECGObj& ecg = *Base::Q12ff;
  // The probes of one file are stored together or not at all: a list cut
  // short by a database failure would count as imported and never be
  // completed by a later import.
  plat::db::Transaction tr(db);
  plat::db::Statement st(tr,
                         "insert into ecg (study_id, \"TYPE\", inputdatetime, leads_count, strok, leads, "
                         "lenghtsec, frequency, amplitude, electrodescontrol, neb, qrscount, ecgdata, vislead) "
                         "values (:study, :type, :now, :leadscount, :strok, :leads, :length, :frequency, "
                         ":amplitude, 0, :neb, 0, :data, :vislead)");
  for (const DeviceProbe& p : probes) {
    ecg.SetECGType(static_cast<TECG_Type>(p.rowType));
    ecg.SetStrok(12);
    ecg.SetAmplitude(static_cast<std::uint16_t>(p.amplitude));
    ecg.SetECGSize(static_cast<std::uint8_t>(p.channels.size()), static_cast<std::uint16_t>(p.length),
                   static_cast<std::uint16_t>(p.frequency));
    ecg.SetElectrodesControl(false);
    ecg.SetNeb(0);
    if (!ecg.AssignECG(p.channels)) throw TMyException("SaveProbesXML", "The probe's samples do not fit its record");
    std::ostringstream samples;
    if (ecg.SaveToStreamECG(samples, p.amplitude != 1000) == 0)
      throw TMyException("SaveProbesXML", "The probe's samples cannot be stored");
    const std::string data = samples.str();
    const bool longLead = p.rowType == 1;
    st.set("study", stID);
    st.set("type", p.rowType);
    st.setDays("now", plat::now());
    st.set("leadscount", longLead ? 1 : static_cast<int>(p.channels.size()));
    st.set("strok", longLead ? p.strok : 12);
    st.set("leads", p.ot1);
    st.set("length", longLead ? p.length : 5);
    st.set("frequency", p.frequency);
    st.set("amplitude", p.amplitude);
    // Row type 4, which is device code 1, is stored with neb 1 whatever its NEB element said.
    st.set("neb", p.rowType == 4 ? 1 : p.neb);
    st.set("data", plat::db::Bytes(data.begin(), data.end()));
    // readProbe refuses a long lead without VISLEAD, so the value is there to dereference. Other
    // types set null explicitly because the statement is reused from probe to probe.
    if (longLead) st.set("vislead", *p.visLead);
    else st.setNull("vislead");
    st.execute();
  }
  tr.commit();
}

// Leaves the file and the database unchanged, since the decoded bytes are discarded. A file that
// does not parse, or a TYPE that is not an integer, still throws.
void FilterProbes(const std::string& FName) {
  plat::xml::ParseResult parsed = plat::xml::parseFile(FName);
  if (!parsed.doc) throw TMyException("FilterProbes", FName + ": " + parsed.error);
  xmlNode* root = xmlDocGetRootElement(parsed.doc.get());
  for (xmlNode* p = root ? root->children : nullptr; p; p = p->next) {
    if (p->type != XML_ELEMENT_NODE) continue;
    bool filtered = false;
    for (xmlNode* c = p->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE && upperName(c) == "TYPE") {
        const int code = intOf(plat::xml::textOf(c), "FilterProbes TYPE");
        // Compares the code as it stands in the file, not the row type. With several TYPE elements
        // the last decides, and a probe without one is passed over.
        filtered = code == 6 || code == 7;
      }
    if (!filtered) continue;
    // No filter is defined for probes: the data is decoded and released.
    for (xmlNode* c = p->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE && upperName(c) == "DATA") (void)plat::base64Decode(plat::xml::textOf(c));
  }
}

} // namespace q12
