/*
 * Collects the conclusion text in channels of lines that live in static storage. Each operation
 * reaches its lines through one lookup that checks the channel number and makes the instance on
 * first use, so no explicit Create is needed beforehand. Destroy discards all channels, and the
 * next operation starts again with empty ones.
 */
#include "core/ConclLogger.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Checked.h"
#if Q12_ENGINE
#include "platform/FloatText.h"
#endif

namespace Q12_NS {

TConclLogger* TConclLogger::_instance = nullptr;
std::array<TConclLogger::Lines, CFTCount>* TConclLogger::ConclArray = nullptr;
TConclLogger::Lines* TConclLogger::StrList = nullptr;

namespace {
// Owners of the instance and its channels: whatever a failed call leaves
// behind is still freed when the program ends or the engine library is
// unloaded.
std::unique_ptr<TConclLogger> instanceOwner;
std::unique_ptr<std::array<TConclLogger::Lines, CFTCount>> channelsOwner;
} // namespace

TConclLogger* TConclLogger::Create() {
  if (!_instance) {
    // _instance is set last: if an allocation here throws, it stays null and the next call builds
    // both objects anew.
    channelsOwner = std::make_unique<std::array<Lines, CFTCount>>();
    ConclArray = channelsOwner.get();
    instanceOwner.reset(new TConclLogger());
    _instance = instanceOwner.get();
  }
  return _instance;
}

void TConclLogger::Destroy() {
  StrList = nullptr;
  ConclArray = nullptr;
  _instance = nullptr;
  channelsOwner.reset();
  instanceOwner.reset();
}

// The returned reference points into the channel array and dangles after Destroy.
TConclLogger::Lines& TConclLogger::channel(int ch) {
  if (ch < 0 || ch >= CFTCount) {
#if Q12_ENGINE
    plat::throwRangeError(ch, 0, CFTCount - 1);
#else
    throw std::out_of_range("Argument out of range: channel " + std::to_string(ch));
#endif
  }
  Create();
  return (*ConclArray)[static_cast<std::size_t>(ch)];
}

void TConclLogger::Start(int ch) { channel(ch).clear(); }

void TConclLogger::Clear(int ch) { channel(ch).clear(); }

void TConclLogger::Add(int ch, std::string_view S) {
  StrList = &channel(ch);
  if (StrList->empty()) StrList->emplace_back(S);
  else StrList->back().append(S);
  StrList = nullptr;
}

void TConclLogger::AddLN(int ch, std::string_view S) {
  Add(ch, S);
  // This empty line is what the next Add appends to: AddLN "a", Add "b", Add "c" gives "a", "bc".
  channel(ch).emplace_back();
}

// The first AddLN ends any text in progress so that the marker stands alone: "abc" becomes "abc",
// "1", "". When the last line is already empty, a blank line stays before the marker.
void TConclLogger::Bold(int ch) {
  AddLN(ch, "");
  AddLN(ch, "1");
}

void TConclLogger::Unbold(int ch) {
  AddLN(ch, "");
  AddLN(ch, "0");
}

void TConclLogger::Finish(int ch, std::string_view) { channel(ch); }

void TConclLogger::GetStrings(int ch, Lines* Target) {
  // A null Target returns before the channel number is checked.
  if (!Target) return;
  const Lines& lines = channel(ch);
  *Target = lines;
}

#if Q12_ENGINE
namespace ConclLogger {

namespace {
// Width is tested for being positive first, because a negative one would turn into a huge size in
// the cast.
std::string padLeft(std::string s, int Width) {
  if (Width > 0 && s.size() < static_cast<std::size_t>(Width))
    s.insert(0, static_cast<std::size_t>(Width) - s.size(), ' ');
  return s;
}
} // namespace

std::string FloatToStrW(double Value, int Width, int Decimals) {
  return padLeft(plat::floatToStrFix(Value, 18, Decimals), Width);
}

std::string IntToStrW(std::int64_t Value, int Width) { return padLeft(std::to_string(Value), Width); }

} // namespace ConclLogger
#endif

} // namespace Q12_NS
