/*
 * Reads and writes the archive as nested chunks: a file header and patient record, then studies
 * that hold recordings, tests and a text, with tests holding recordings of their own. A signature
 * at the start of each chunk gives its type, and loaders peek at it to choose the object to
 * create. Loaders and savers return the bytes they handled, and parents add these up, so a 0 from
 * a child ends a loading loop or leaves the child out of the saved count. The file object compares
 * the final sum with the file length to judge whether everything was read.
 */
#include "tools/converter/ArchiveFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Text.h"
#include "tools/converter/ConverterDb.h"

namespace q12::conv {

namespace {

// The index is the HeaderType: 0 file, 1 study, 2 text, 3 recording, 4 test. Changing the order
// would make existing archives read as other chunk types.
const char* const kSignatures[5] = {"Q12_QXW", "Q12_STUDY", "Q12_ZTEXT", "Q12_ECG", "Q12_TEST"};

// A short read returns false and leaves the stream in a failed state, which callers clear through
// Rewind.
bool ReadExactly(std::istream& s, void* p, std::size_t n) {
  s.read(static_cast<char*>(p), static_cast<std::streamsize>(n));
  return s.gcount() == static_cast<std::streamsize>(n);
}

bool WriteExactly(std::ostream& s, const void* p, std::size_t n) {
  s.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
  return static_cast<bool>(s);
}

// Puts the stream back to a position (after a failed read, too).
void Rewind(std::istream& s, std::streampos at) {
  // Seeking has no effect while the fail bit is set, so the state is cleared first.
  s.clear();
  s.seekg(at);
}
void Rewind(std::ostream& s, std::streampos at) {
  s.clear();
  s.seekp(at);
}

template <std::size_t N>
void SetUpper(ShortStr<N>& field, std::string_view text) {
  // The records go to the file as raw bytes, so the field is blanked first to keep the tail of a
  // longer earlier text out of it. Trimming comes before the cut, so outer blanks do not use up
  // the N characters.
  field = ShortStr<N>{};
  field.set(plat::cutChars(plat::upperRu(plat::trimDelphi(text)), N));
}

// The header of the chunk that starts at the stream's position; the stream
// stays there.
TQ12HeaderObj Peek(std::istream& s) {
  const auto at = s.tellg();
  TQ12HeaderObj h;
  // A header cut off after its signature would still carry a valid type. Resetting it makes
  // callers see no known chunk; -2 becomes -1 in SetType, like any value outside 0 to 4.
  if (h.LoadFromStream(s) == 0) h.SetType(-2);
  Rewind(s, at);
  return h;
}

// Reads a chunk's header, which must be of the type, and its record; the
// bytes read, or 0 with the stream back at the chunk's start.
template <class Record>
std::int32_t ReadChunkStart(std::istream& s, TQ12HeaderObj& header, int type, Record& r) {
  const auto at = s.tellg();
  const std::int32_t h = header.LoadFromStream(s);
  // On failure the header and r may already be overwritten, so callers take over r only after a
  // nonzero result.
  if (h == 0 || header.HeaderType != type || !ReadExactly(s, &r, sizeof r)) {
    Rewind(s, at);
    return 0;
  }
  return h + static_cast<std::int32_t>(sizeof r);
}

// Writes a chunk's header and its record; the bytes written, or 0 with the
// stream back at the chunk's start.
template <class Record>
std::int32_t WriteChunkStart(std::ostream& s, const TQ12HeaderObj& header, const Record& r) {
  const auto at = s.tellp();
  const std::int32_t h = header.SaveToStream(s);
  if (h == 0 || !WriteExactly(s, &r, sizeof r)) {
    Rewind(s, at);
    return 0;
  }
  return h + static_cast<std::int32_t>(sizeof r);
}

// A new recording of the size (a Frequency of 0 is 250 Hz).
std::unique_ptr<TQ12ECGFileObj> SizedECG(int LeadsCount, int LenghtSec, int Frequency) {
  auto e = std::make_unique<TQ12ECGFileObj>();
  // The casts keep the low 8 bits of the lead count and the low 16 bits of the seconds and the
  // rate, so the arguments have to fit.
  e->SetECGSize(static_cast<std::uint8_t>(LeadsCount), static_cast<std::uint16_t>(LenghtSec),
                static_cast<std::uint16_t>(Frequency));
  return e;
}

// A chunk whose sub-chunks did not all go out as announced gets its header
// rewritten in place with what was written; the stream goes back to the end.
void PatchHeader(std::ostream& s, std::streampos at, TQ12HeaderObj& header, std::int64_t written, std::int32_t count) {
  // A test that announced 3 recordings, one of which wrote nothing, gets Count 2 and a Size
  // without that recording. The header's length depends only on its type, so rewriting it does not
  // shift the record behind it.
  if (written == header.Size && count == header.Count) return;
  const auto end = s.tellp();
  header.Size = static_cast<std::int32_t>(written);
  header.Count = count;
  Rewind(s, at);
  header.SaveToStream(s);
  s.seekp(end);
}

} // namespace

// ------------------------------------------------------------------ header

void TQ12HeaderObj::SetType(int AType) {
  // Signatures are shorter than the ten-byte code, and the 0xFF filler takes part in the
  // comparison on loading: "Q12_ECG" is 7 characters followed by three 0xFF bytes.
  IdCode.fill(0xFF);
  HeaderType = AType >= 0 && AType <= 4 ? AType : -1;
  if (HeaderType < 0) return;
  const char* sig = kSignatures[HeaderType];
  std::memcpy(IdCode.data(), sig, std::strlen(sig));
}

// Ten signature bytes plus 4 for each integer: 14 for the types with one of Count or Size, 18 for
// those with both.
int TQ12HeaderObj::HeaderSize() const {
  switch (HeaderType) {
    case 0:
    case 2:
    case 3: return 14;
    case 1:
    case 4: return 18;
    default: return 0;
  }
}

std::int32_t TQ12HeaderObj::LoadFromStream(std::istream& s) {
  const auto at = s.tellg();
  TQ12IdCode code;
  if (!ReadExactly(s, code.data(), code.size())) {
    Rewind(s, at);
    return 0;
  }
  // An unknown signature keeps type -1 and still returns 10, so a nonzero result alone does not
  // prove a usable header; callers check HeaderType as well.
  SetType(-1);
  for (int t = 0; t <= 4; ++t) {
    TQ12HeaderObj probe(t);
    if (probe.IdCode == code) SetType(t);
  }
  std::int32_t n = 10;
  const auto readInt = [&](std::int32_t& v) {
    plat::PI32 x;
    if (!ReadExactly(s, &x, 4)) return false;
    v = x;
    n += 4;
    return true;
  };
  bool ok = true;
  // Type 0 has only Count, types 2 and 3 only Size, types 1 and 4 both with Count first. A field
  // the type lacks keeps its former value, and SaveToStream must follow the same order.
  if (HeaderType == 0) ok = readInt(Count);
  else if (HeaderType == 1 || HeaderType == 4) ok = readInt(Count) && readInt(Size);
  else if (HeaderType == 2 || HeaderType == 3) ok = readInt(Size);
  if (!ok) {
    Rewind(s, at);
    return 0;
  }
  return n;
}

std::int32_t TQ12HeaderObj::SaveToStream(std::ostream& s) const {
  if (HeaderType < 0) return 0;
  const auto at = s.tellp();
  // The header is assembled in memory and goes out in one write, so there is one place to check
  // for failure and rewind.
  std::string bytes(IdCode.begin(), IdCode.end());
  const auto put = [&](std::int32_t v) {
    plat::PI32 x;
    x = v;
    bytes.append(reinterpret_cast<const char*>(&x), 4);
  };
  if (HeaderType == 0) put(Count);
  else if (HeaderType == 1 || HeaderType == 4) {
    put(Count);
    put(Size);
  } else put(Size);
  if (!WriteExactly(s, bytes.data(), bytes.size())) {
    Rewind(s, at);
    return 0;
  }
  return static_cast<std::int32_t>(bytes.size());
}

// ------------------------------------------------------------------ records

void TQ12PacientObj::SetFio(std::string_view t) { SetUpper(R.Fio, t); }
void TQ12PacientObj::SetAddress(std::string_view t) { SetUpper(R.Address, t); }
// Takes the number as given, without the trimming and upper case that SetUpper applies; the folder
// conversion does both before the call. At most 8 characters are kept.
void TQ12PacientObj::SetMipNum(std::string_view t) {
  R.MipNum = ShortStr<8>{};
  R.MipNum.set(plat::cutChars(t, 8));
}

std::int32_t TQ12PacientObj::LoadFromStream(std::istream& s) {
  TQ12PacientRecord r{};
  s.read(reinterpret_cast<char*>(&r), sizeof r);
  const auto n = s.gcount();
  // R changes only when the whole record arrived. The count returned may be a partial one and the
  // stream is not put back, so LoadFromFile compares it with the record size.
  if (n == static_cast<std::streamsize>(sizeof r)) R = r;
  return static_cast<std::int32_t>(n);
}

std::int32_t TQ12PacientObj::SaveToStream(std::ostream& s) const {
  return WriteExactly(s, &R, sizeof R) ? static_cast<std::int32_t>(sizeof R) : 0;
}

std::int32_t TQ12ZTextObj::LoadFromStream(std::istream& s) {
  const auto at = s.tellg();
  const std::int32_t h = Header.LoadFromStream(s);
  // A negative Size is refused because the cast to size_t below would turn it into a huge length.
  if (h == 0 || Header.HeaderType != 2 || Header.Size < 0) {
    Rewind(s, at);
    return 0;
  }
  std::string bytes(static_cast<std::size_t>(Header.Size), '\0');
  if (!ReadExactly(s, bytes.data(), bytes.size())) {
    Rewind(s, at);
    return 0;
  }
  // The bytes are appended, so several text chunks of one study join into one text, which is saved
  // as a single chunk.
  Text += bytes;
  return h + Header.Size;
}

std::int32_t TQ12ZTextObj::SaveToStream(std::ostream& s) {
  if (Text.empty()) return 0;
  const auto at = s.tellp();
  // Size counts the text bytes alone here, whereas the Size of study, recording and test chunks
  // includes their header.
  Header.Size = static_cast<std::int32_t>(Text.size());
  const std::int32_t h = Header.SaveToStream(s);
  if (h == 0 || !WriteExactly(s, Text.data(), Text.size())) {
    Rewind(s, at);
    return 0;
  }
  return h + Header.Size;
}

// ------------------------------------------------------------------ ECG chunk

std::int32_t TQ12ECGFileObj::GetSize() const {
  // A recording of 12 leads is stored with 10, except MAIN_3GROUP_ECG, which stores all 12. With a
  // packed lead of 1000 bytes and 2 QRS entries, an ordinary one takes 14 + 33 + 10 * 1000 + 2 *
  // 56 = 10159 bytes.
  const int stored = FECGInfo.LeadsCount == 12 && FECGInfo.ECGType != MAIN_3GROUP_ECG ? 10 : FECGInfo.LeadsCount;
  return 14 + 33 + stored * FPackedLeadLehgth + 56 * GetQRSCount();
}

std::int32_t TQ12ECGFileObj::SaveToStream(std::ostream& s) {
  const auto at = s.tellp();
  // The count is refreshed from the list before Size and the record are built, so the header, the
  // record and the entries written agree.
  FECGInfo.QRSCount = GetQRSCount();
  Header.Size = GetSize();
  TQ12ECGRecord r{};
  r.InputDateTime = FECGInfo.InputDateTime.get();
  r.ECGType = static_cast<std::uint8_t>(FECGInfo.ECGType);
  r.LeadsCount = FECGInfo.LeadsCount;
  r.Strok = FECGInfo.Strok;
  for (int i = 1; i <= 12; ++i) r.Leads[i - 1] = FECGInfo.Leads[i];
  r.LenghtSec = FECGInfo.LenghtSec.get();
  r.Frequency = FECGInfo.Frequency.get();
  r.ElectrodesControl = FECGInfo.ElectrodesControl;
  r.Neb = FECGInfo.Neb;
  r.QRSCount = FECGInfo.QRSCount.get();
  std::int64_t n = Header.SaveToStream(s);
  if (n > 0 && WriteExactly(s, &r, sizeof r)) {
    n += sizeof r;
    const std::int32_t samples = SaveToStreamECG(s, true);
    n += samples;
    for (int q = 0; q < GetQRSCount() && samples > 0; ++q) n += GetQRS(q)->SaveToStreamECG(s);
  }
  // The bytes written must match the Size already announced in the header; otherwise the chunk is
  // withdrawn and the parent does not count it.
  if (!s || n != Header.Size) {
    Rewind(s, at);
    return 0;
  }
  return static_cast<std::int32_t>(n);
}

std::int32_t TQ12ECGFileObj::LoadFromStream(std::istream& s) {
  const auto at = s.tellg();
  TQ12ECGRecord r{};
  const std::int32_t h = ReadChunkStart(s, Header, 3, r);
  if (h == 0) return 0;
  FECGInfo.InputDateTime = r.InputDateTime.get();
  FECGInfo.ECGType = static_cast<std::int8_t>(r.ECGType);
  FECGInfo.LeadsCount = r.LeadsCount;
  FECGInfo.Strok = r.Strok;
  for (int i = 1; i <= 12; ++i) FECGInfo.Leads[i] = r.Leads[i - 1];
  FECGInfo.LenghtSec = r.LenghtSec.get();
  // A stored rate of 0 stands for 250 Hz, and the object holds 250 from here on.
  FECGInfo.Frequency = r.Frequency.get() == 0 ? std::uint16_t{250} : r.Frequency.get();
  FECGInfo.ElectrodesControl = r.ElectrodesControl;
  FECGInfo.Neb = r.Neb;
  FECGInfo.QRSCount = r.QRSCount.get();
  const std::int32_t samples = LoadFromStreamECG(s, true);
  // Without samples the whole chunk is refused, while a damaged QRS list further down only
  // shortens the list.
  if (samples == 0) {
    Rewind(s, at);
    return 0;
  }
  std::int64_t n = h + samples;
  // Entries of an earlier load are dropped, so a reused object does not mix two lists.
  ClearQRSList();
  for (std::int32_t q = 0; q < r.QRSCount.get(); ++q) {
    const int i = AddQRS();
    const std::int32_t got = GetQRS(i)->LoadFromStreamECG(s);
    if (got == 0) {
      DeleteQRS(i);
      // tellg returns -1 on a failed stream, so the state is cleared to let the parent go on
      // reading. The result counts only the entries that were kept.
      s.clear();
      break;
    }
    n += got;
  }
  return static_cast<std::int32_t>(n);
}

// ------------------------------------------------------------------ test chunk

int TQ12TestFileObj::AddECG(std::unique_ptr<TQ12ECGFileObj> ecg) {
  ECGs.push_back(std::move(ecg));
  // All types are assigned again because they depend on how many recordings there are. For Kind 2
  // a single recording is HYPERVENT_DURING; when a second arrives, the first becomes
  // HYPERVENT_BEFORE and the second HYPERVENT_DURING.
  AssignECGTypes();
  return GetECGCount() - 1;
}

int TQ12TestFileObj::NewECG(int LeadsCount, int LenghtSec, int Frequency) {
  return AddECG(SizedECG(LeadsCount, LenghtSec, Frequency));
}

// The list keeps ownership of the recording; an index out of range gives nullptr.
TQ12ECGFileObj* TQ12TestFileObj::GetECG(int i) const {
  return i >= 0 && i < GetECGCount() ? ECGs[static_cast<std::size_t>(i)].get() : nullptr;
}

void TQ12TestFileObj::AssignECGTypes() {
  static const TECG_Type single[4] = {UNKNOWN_ECG, ADD_ECG_INSPIRATION, ADD_ECG_HYPERVENT_DURING,
                                      ADD_ECG_ORTHOSTATIC_DURING};
  static const TECG_Type series[4][3] = {
      {UNKNOWN_ECG, UNKNOWN_ECG, UNKNOWN_ECG},
      {ADD_ECG_INSPIRATION, ADD_ECG_EXPIRATION, UNKNOWN_ECG},
      {ADD_ECG_HYPERVENT_BEFORE, ADD_ECG_HYPERVENT_DURING, ADD_ECG_HYPERVENT_AFTER},
      {ADD_ECG_ORTHOSTATIC_BEFORE, ADD_ECG_ORTHOSTATIC_DURING, ADD_ECG_ORTHOSTATIC_AFTER}};
  // A Kind outside 1 to 3 uses row 0, where every type is UNKNOWN_ECG. From the fourth recording
  // on, the type is UNKNOWN_ECG for any Kind.
  const int kind = R.Kind >= 1 && R.Kind <= 3 ? R.Kind : 0;
  const int n = GetECGCount();
  for (int i = 0; i < n; ++i)
    ECGs[static_cast<std::size_t>(i)]->SetECGType(n == 1 ? single[kind] : i < 3 ? series[kind][i] : UNKNOWN_ECG);
}

std::int32_t TQ12TestFileObj::SaveToStream(std::ostream& s) {
  const auto at = s.tellp();
  Header.Count = GetECGCount();
  // 18 bytes of header and 102 of record, so a test without recordings announces 120.
  Header.Size = 18 + 102;
  for (auto& e : ECGs) Header.Size += e->GetSize();
  std::int64_t n = WriteChunkStart(s, Header, R);
  if (n == 0) return 0;
  std::int32_t count = 0;
  for (auto& e : ECGs) {
    const std::int32_t got = e->SaveToStream(s);
    if (got > 0) ++count;
    n += got;
  }
  PatchHeader(s, at, Header, n, count);
  return static_cast<std::int32_t>(n);
}

std::int32_t TQ12TestFileObj::LoadFromStream(std::istream& s) {
  TQ12TestRecord r{};
  const std::int32_t h = ReadChunkStart(s, Header, 4, r);
  if (h == 0) return 0;
  // The record must be in place before the recordings are added, because AddECG derives their
  // types from R.Kind. The types stored in the recordings are replaced that way.
  R = r;
  std::int64_t n = h;
  for (std::int32_t i = 0; i < Header.Count; ++i) {
    if (Peek(s).HeaderType != 3) break;
    auto e = std::make_unique<TQ12ECGFileObj>();
    const std::int32_t got = e->LoadFromStream(s);
    if (got == 0) break;
    AddECG(std::move(e));
    n += got;
    // The announced Size also ends the loop, so a Count that is too high does not take in a
    // recording that follows the test.
    if (n >= Header.Size) break;
  }
  return static_cast<std::int32_t>(n);
}

// ------------------------------------------------------------------ study chunk

int TQ12StudyFileObj::AddECG(std::unique_ptr<TQ12ECGFileObj> ecg) {
  ECGs.push_back(std::move(ecg));
  return GetECGCount() - 1;
}

int TQ12StudyFileObj::NewECG(int LeadsCount, int LenghtSec, int Frequency) {
  return AddECG(SizedECG(LeadsCount, LenghtSec, Frequency));
}

int TQ12StudyFileObj::AddTest(std::unique_ptr<TQ12TestFileObj> test) {
  Tests.push_back(std::move(test));
  return GetTestCount() - 1;
}

int TQ12StudyFileObj::NewTest(int Kind) { return AddTest(std::make_unique<TQ12TestFileObj>(Kind)); }

TQ12ECGFileObj* TQ12StudyFileObj::GetECG(int i) const {
  return i >= 0 && i < GetECGCount() ? ECGs[static_cast<std::size_t>(i)].get() : nullptr;
}
TQ12TestFileObj* TQ12StudyFileObj::GetTest(int i) const {
  return i >= 0 && i < GetTestCount() ? Tests[static_cast<std::size_t>(i)].get() : nullptr;
}

void TQ12StudyFileObj::SetKd(int i, int v) {
  // Indexes start at 1, and one out of range is ignored without a report. The value is cut to 16
  // bits.
  if (i >= 1 && i <= 5) R.Kd[i - 1] = static_cast<std::int16_t>(v);
}
void TQ12StudyFileObj::SetMedik(int i, int v) {
  if (i >= 1 && i <= 5) R.Medik[i - 1] = static_cast<std::int16_t>(v);
}
void TQ12StudyFileObj::SetZakl(int i, int v) {
  if (i >= 1 && i <= 10) R.Zakl[i - 1] = static_cast<std::uint8_t>(v);
}
void TQ12StudyFileObj::SetAreaName(std::string_view t) { SetUpper(R.AreaName, t); }
void TQ12StudyFileObj::SetDoctorName(std::string_view t) { SetUpper(R.DoctorName, t); }
void TQ12StudyFileObj::SetComment(std::string_view t) { SetUpper(R.Comment, t); }

std::int32_t TQ12StudyFileObj::SaveToStream(std::ostream& s) {
  // A study loaded by its header alone is read-only, since its recordings are not in memory. It
  // writes nothing and SaveToFile leaves it out, so an archive loaded with HeaderOnly must not be
  // saved back.
  if (ReadOnly) return 0;
  const auto at = s.tellp();
  Header.Count = GetECGCount() + GetTestCount() + (ZText.HasText() ? 1 : 0);
  // Only header and record are counted at first; PatchHeader sets the final Size once the children
  // are written. One recording of 5000 bytes raises it from 408 to 5408.
  Header.Size = 18 + 390;
  std::int64_t n = WriteChunkStart(s, Header, R);
  if (n == 0) return 0;
  std::int32_t count = 0;
  const auto add = [&](std::int32_t got) {
    if (got > 0) ++count;
    n += got;
  };
  // Recordings, tests and text go out in this fixed order, so a mixed sequence from a loaded file
  // is regrouped on saving.
  for (auto& e : ECGs) add(e->SaveToStream(s));
  for (auto& t : Tests) add(t->SaveToStream(s));
  if (ZText.HasText()) add(ZText.SaveToStream(s));
  PatchHeader(s, at, Header, n, count);
  return static_cast<std::int32_t>(n);
}

std::int32_t TQ12StudyFileObj::LoadFromStream(std::istream& s, bool HeaderOnly) {
  const auto at = s.tellg();
  TQ12StudyRecord r{};
  const std::int32_t h = ReadChunkStart(s, Header, 1, r);
  if (h == 0) return 0;
  R = r;
  std::int64_t n = h;
  if (HeaderOnly) {
    ReadOnly = true;
    // Size counts from the chunk's start, so this jump lands on the next study. The result still
    // covers only header and record.
    s.seekg(at + static_cast<std::streamoff>(Header.Size));
    return static_cast<std::int32_t>(n);
  }
  ReadOnly = false;
  for (std::int32_t i = 0; i < Header.Count; ++i) {
    const int type = Peek(s).HeaderType;
    std::int32_t got = 0;
    if (type == 2) {
      got = ZText.LoadFromStream(s);
    } else if (type == 3) {
      auto e = std::make_unique<TQ12ECGFileObj>();
      got = e->LoadFromStream(s);
      if (got > 0) AddECG(std::move(e));
    } else if (type == 4) {
      auto t = std::make_unique<TQ12TestFileObj>();
      got = t->LoadFromStream(s);
      if (got > 0) AddTest(std::move(t));
    }
    // An unknown type leaves got at 0 and ends the study here, with the children read so far kept.
    if (got == 0) break;
    n += got;
    if (type != 2 && n >= Header.Size) break;
  }
  return static_cast<std::int32_t>(n);
}

// ------------------------------------------------------------------ whole file

void TQ12FileObj::SetFileName(std::string_view name) {
  if (plat::upperRu(plat::trimDelphi(name)) != plat::upperRu(plat::trimDelphi(FFileName))) FFileName = name;
}

void TQ12FileObj::Clear() {
  Pacient.Clear();
  Studies.clear();
}

int TQ12FileObj::NewStudy() {
  Studies.push_back(std::make_unique<TQ12StudyFileObj>());
  return GetStudyCount() - 1;
}

TQ12StudyFileObj* TQ12FileObj::GetStudy(int i) const {
  return i >= 0 && i < GetStudyCount() ? Studies[static_cast<std::size_t>(i)].get() : nullptr;
}

std::int32_t TQ12FileObj::LoadFromFile(bool HeaderOnly) {
  FComplete = false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FFileName, ec)) return 0;
  // A path that is no regular file returns before this point and leaves the loaded data alone; any
  // later failure finds it already cleared.
  Clear();
  std::ifstream in(FFileName, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + FFileName + "\"");
  std::int64_t n = Header.LoadFromStream(in);
  if (n == 0 || Header.HeaderType != 0) return 0;
  const std::int32_t p = Pacient.LoadFromStream(in);
  if (p != static_cast<std::int32_t>(sizeof(TQ12PacientRecord))) return 0;
  n += p;
  std::int32_t read = 0;
  for (std::int32_t i = 0; i < Header.Count; ++i) {
    auto st = std::make_unique<TQ12StudyFileObj>();
    const std::int32_t got = st->LoadFromStream(in, HeaderOnly);
    if (got == 0) break;
    Studies.push_back(std::move(st));
    n += got;
    ++read;
  }
  // A failed study may have left the stream in a failed state, in which tellg would give -1
  // instead of the place where reading stopped.
  in.clear();
  const auto end = in.tellg();
  in.seekg(0, std::ios::end);
  // Complete means that all announced studies were read, reading stopped exactly at the end of the
  // file, and the byte counts add up to that position. The sum is skipped for HeaderOnly, where
  // the contents were jumped over. A partly read file still returns a nonzero count, so callers
  // have to ask Complete() too.
  FComplete = read == Header.Count && end == in.tellg() && (HeaderOnly || n == end);
  return static_cast<std::int32_t>(n);
}

std::int32_t TQ12FileObj::SaveToFile() {
  // The file is built in memory and then replaces the old one as a whole, so
  // a write that fails half-way never costs the studies the file held.
  std::stringstream out(std::ios::binary | std::ios::in | std::ios::out);
  Header.Count = GetStudyCount();
  std::int64_t n = Header.SaveToStream(out);
  if (n == 0) return 0;
  const std::int32_t p = Pacient.SaveToStream(out);
  if (p == 0) return static_cast<std::int32_t>(n);
  n += p;
  std::int32_t written = 0;
  for (auto& st : Studies) {
    const std::int32_t got = st->SaveToStream(out);
    if (got > 0) ++written;
    n += got;
  }
  // Studies that wrote nothing are taken out of the count, and the header is written again over
  // the first one. It has the same length, so the patient record behind it is untouched.
  Header.Count = written;
  out.seekp(0);
  Header.SaveToStream(out);
  plat::writeFileAtomic(FFileName, out.str());
  return static_cast<std::int32_t>(n);
}

// Each run of separators shrinks to its last character, trailing ones are dropped and the rest
// become underscores: "Ab  C. D." with 1950 gives "Ab_C_D_1950". Names that differ only in their
// separators therefore share one archive.
std::string MakeArchiveName(std::string_view name, int year) {
  const auto sep = [](char c) { return c == ' ' || c == '*' || c == '.' || c == '/' || c == '?' || c == '\\'; };
  std::string t = plat::trimDelphi(name);
  // Comparing i + 1 with the size avoids size() - 1, which would wrap around for an empty name.
  // After an erase i stays, so the next pair of the same run is checked too.
  for (std::size_t i = 0; i + 1 < t.size();) {
    if (sep(t[i]) && sep(t[i + 1])) t.erase(i, 1);
    else ++i;
  }
  while (!t.empty() && sep(t.back())) t.pop_back();
  for (char& c : t)
    if (sep(c)) c = '_';
  // A name made of separators alone still yields a file name, such as "__1950".
  if (t.empty()) t = "_";
  return t + "_" + std::to_string(year);
}

} // namespace q12::conv
