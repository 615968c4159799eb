// Collector of the text of a computer conclusion while it is composed:
// three independent channels of text lines, written piece by piece by the
// analysis and read back whole by the result and protocol builders. One
// instance per process at a time, shared without locking (callers use it
// from one thread at a time).
//
// Marker lines: a line that is exactly "1" switches bold on for the lines
// that follow and a line that is exactly "0" switches it off; readers of a
// channel interpret them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Build.h"

namespace Q12_NS {

enum TConclFileType : int {
  ONEECG = 0,   // conclusion of the ECG
  DINECG = 1,   // comparison with the previous ECG
  TAKTECG = 2,  // recommended actions
};
inline constexpr int CFTCount = 3;

class TConclLogger {
public:
  using Lines = std::vector<std::string>;

  // The single instance; when there is none, one with three empty channels
  // is made first.
  static TConclLogger* Create();
  // Frees the instance and its channels; the next Create makes a new one.
  static void Destroy();

  // Every operation takes the channel (0..2) first and works on the single
  // instance (made on first use). A channel outside 0..2 fails before
  // anything changes: std::out_of_range in the server build, plat::RangeError
  // in the engine build.
  static void Start(int ch);
  static void Clear(int ch);
  // Appends S to the channel's last line; on an empty channel S becomes the
  // first line.
  static void Add(int ch, std::string_view S);
  // As Add, then an empty line follows, so the next Add starts a new line.
  static void AddLN(int ch, std::string_view S);
  // AddLN(""), then AddLN("1") (Bold) or AddLN("0") (Unbold).
  static void Bold(int ch);
  static void Unbold(int ch);
  // Ends a composition; the channel keeps its lines and nothing is written.
  static void Finish(int ch, std::string_view Path = {});
  // Nothing when Target is null; otherwise Target := the channel's lines.
  static void GetStrings(int ch, Lines* Target);

private:
  TConclLogger() = default;
  static Lines& channel(int ch);

  static TConclLogger* _instance;
  // The three line lists, made with the instance.
  static std::array<Lines, CFTCount>* ConclArray;
  // The list being worked on, set for the duration of one operation.
  static Lines* StrList;
};

#if Q12_ENGINE
// The collector's operations as plain procedures of the engine's
// conclusion composers, and their number texts.
namespace ConclLogger {
inline void Start(int ch) { TConclLogger::Start(ch); }
inline void Clear(int ch) { TConclLogger::Clear(ch); }
inline void Add(int ch, std::string_view S) { TConclLogger::Add(ch, S); }
inline void AddLN(int ch, std::string_view S) { TConclLogger::AddLN(ch, S); }
inline void Bold(int ch) { TConclLogger::Bold(ch); }
inline void Unbold(int ch) { TConclLogger::Unbold(ch); }
inline void Finish(int ch, std::string_view Path = {}) { TConclLogger::Finish(ch, Path); }
inline void GetStrings(int ch, TConclLogger::Lines* Target) { TConclLogger::GetStrings(ch, Target); }

// Value with Decimals decimals ('.' as separator), padded with leading
// blanks to Width characters (a longer text is kept whole).
std::string FloatToStrW(double Value, int Width, int Decimals);
// Value right-aligned in Width characters (a longer text is kept whole).
std::string IntToStrW(std::int64_t Value, int Width);
} // namespace ConclLogger
#endif

} // namespace Q12_NS
