// The conclusion objects of the result document: "decision",
// "dynamicDecision", "dynamicDecisionwithBaseECG" and
// "dynamicDecisionwitSeriesECG", read from the conclusion channels.
//
// A channel is read as its lines without leading and trailing blanks, empty
// lines dropped. A line that is a whole decimal integer is a marker (the
// conclusion writers put them between the texts); the others are texts. A
// finding or detail run that reaches the end of the lines without a closing
// marker ends there.
#include <optional>

#include "core/ConclLogger.h"
#include "core/Glob.h"
#include "engine/interface/CGMProcessor.h"
#include "engine/rules/DynamicConclusion.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

namespace q12e {

namespace {

// A channel prepared for the readers below. text and number run in parallel: the same index means
// the same line, and blank lines have no entry in either.
struct Lines {
  std::vector<std::string> text;
  std::vector<int> number;  // the marker's value, -1 for a text line

  explicit Lines(const std::vector<std::string>& raw) {
    for (const std::string& line : raw) {
      std::string t = plat::trimDelphi(line);
      if (t.empty()) continue;
      // Must come before the move in the next line, which takes the contents of t.
      number.push_back(markerValue(t));
      text.push_back(std::move(t));
    }
  }
  int n() const { return static_cast<int>(text.size()); }
  // Gives -1 past the end as well as for a text line; isText tells the two apart.
  int num(int k) const { return k >= 0 && k < n() ? number[static_cast<std::size_t>(k)] : -1; }
  bool isText(int k) const { return k >= 0 && k < n() && number[static_cast<std::size_t>(k)] == -1; }
  // Has no range check, so k must already be known to be below n().
  const std::string& at(int k) const { return text[static_cast<std::size_t>(k)]; }

  static int markerValue(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    // At most nine digits fit an int without overflow; a longer run of digits, or a sign alone, is
    // a text.
    if (i == s.size() || s.size() - i > 9) return -1;
    int v = 0;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    // A negative marker is not a number line of the readers (they test >= 0).
    return negative ? (v == 0 ? 0 : -1 - v) : v;
  }
};

std::vector<std::string> channel(int ch) {
  TConclLogger::Lines l;
  ConclLogger::GetStrings(ch, &l);
  return l;
}

// Detail texts from k until the next marker, as "subtext"<m> of d.
void addDetails(const Lines& L, int& k, TJsonObject& d) {
  // Numbering starts at 0 in each call. k is the caller's own position and ends on the next marker
  // or at the end of the lines.
  int m = 0;
  while (L.isText(k)) d.AddString("subtext" + std::to_string(m++), L.at(k++));
}

} // namespace

// Walks the channel by looking at a line and its successor. A 1 before a text opens a finding and
// a 0 right after that text opens its details. 1, "A", "B", 0, "C", 1, "D" gives abnormality1 "AB"
// with subtext0 "C", and abnormality2 "D" with an empty detail object.
TJsonObjectRef TCGMProcessor::DecisionJSON() const {
  const Lines L(channel(ONEECG));
  const int n = L.n();
  auto abnormalities = TJsonObject::Create();
  auto excluded = TJsonObject::Create();
  TJsonObject* target = abnormalities.get();
  int c = 0, k = 0;
  while (!(k > n - 1 || k + 1 > n - 1)) {
    const int a = L.num(k), b = L.num(k + 1);
    if (a == 3 && L.at(k + 1) == "Исключить") {
      // From here findings go to the excluded object, whose numbering starts again at 1.
      target = excluded.get();
      c = 0;
      k += 1;
    } else if (a == 8 || a == 9) {
      // What follows an 8 is the part that DynamicDecisionJSON reads from the same channel.
      break;
    } else if (a == 2) {
      // Without a target, findings are still read, so that k moves past them, but not stored. Only
      // the "Исключить" heading sets a target again, and it resets c too, so the numbers have no
      // gaps.
      target = nullptr;
      k += 1;
    } else if (b >= 0) {
      k += 1;
    } else if (a == 1 && b == -1) {
      k += 1;
      // The text lines of one finding are joined without a separator, so any space between them
      // must already be in the text, and trimming has removed those at the ends.
      std::string text;
      while (L.isText(k)) text += L.at(k++);
      auto details = TJsonObject::Create();
      if (k < n && L.num(k) == 0) {
        ++k;
        addDetails(L, k, *details);
      }
      ++c;
      if (target != nullptr) {
        target->AddString("abnormality" + std::to_string(c), text);
        target->AddObject("text" + std::to_string(c), details);
      }
    } else {
      k += 1;
    }
  }

  static constexpr struct {
    int code;
    std::string_view phrase;
  } regPhrases[] = {{56, "Снимите ЭКГ на вдохе и выдохе"},
                    {59, "Снимите ЭКГ по Нэбу  или  V7 - V9"},
                    {60, "Снимите высокие грудные отведения"},
                    {61, "Снимите правые грудные отведения"},
                    {64, "Перепутаны электроды на руках"}};
  std::string regCodes, regTexts;
  // Both texts follow the slot order, not the table order: 59 in slot 1 and 56 in slot 2 give the
  // code "59;56", with the phrases in the same order.
  for (int i = 1; i <= 10; ++i)
    for (const auto& r : regPhrases)
      if (zu.zakl[i] == r.code) {
        regCodes += (regCodes.empty() ? "" : ";") + Int(r.code);
        regTexts += (regTexts.empty() ? "" : "\r\n") + std::string(r.phrase);
      }
  auto regRec = TJsonObject::Create();
  regRec->AddString("code", regCodes);
  regRec->AddString("text", regTexts);
  auto deliveryRec = TJsonObject::Create();
  deliveryRec->AddString("code", Int(zu.cito));
  // The number is sent as it is; the phrase goes only with 4 to 6, and 7 is reported through
  // "cito" below.
  deliveryRec->AddString("text", zu.cito >= 4 && zu.cito <= 6 ? "Показать врачу" : "");

  auto o = TJsonObject::Create();
  o->AddObject("regRec", regRec);
  o->AddObject("deliveryRec", deliveryRec);
  o->AddObject("abnormalities", abnormalities);
  o->AddObject("exludedAbnormalities", excluded);
  o->AddString("cito", zu.cito == 7 ? "true" : "false");
  return o;
}

TJsonObjectRef TCGMProcessor::DynamicDecisionJSON(int Mode) const {
  // One flag picks the lines, the date and the number, so that they belong to the same ECG. Mode 1
  // with empty BaseLines falls back to the channel and the previous ECG.
  const bool base = Mode == 1 && !BaseLines.empty();
  const Lines L(base ? BaseLines : channel(ONEECG));
  const int n = L.n();
  auto abnormalities = TJsonObject::Create();
  // Lines before the first 8 are passed over; a 9 after it ends the reading.
  bool started = false;
  int c = 0, k = 0;
  auto add = [&](const std::string& text, const TJsonObjectRef& d) {
    ++c;
    abnormalities->AddString("abnormality" + std::to_string(c), text);
    abnormalities->AddObject("text" + std::to_string(c), d);
  };
  while (k < n - 1) {
    const int a = L.num(k), b = L.num(k + 1);
    if (a == 8) {
      started = true;
      k += 1;
    } else if (!started) {
      k += 1;
    } else if (a == 2) {
      k += 1;
    } else if (a == 9) {
      break;
    } else if (b >= 0) {
      k += 1;
    } else if ((a == 0 || a == 1) && b == -1) {
      // A 0 without a finding before it still makes an entry: its details are kept under a text of
      // one blank.
      std::string text = a == 0 ? " " : "";
      auto d = TJsonObject::Create();
      if (a == 1) {
        // Here text lines are not joined as in DecisionJSON: 1, "A", "B", 0, "C" gives
        // abnormality1 "A" and abnormality2 "B", both with d, which receives subtext0 "C".
        k += 1;
        // Every text line of the run but the last is a finding of its own;
        // all share the detail object d.
        while (true) {
          text += L.at(k++);
          if (!L.isText(k)) break;
          add(text, d);
          text.clear();
        }
      }
      if ((k < n && L.num(k) == 0) || a == 0) {
        ++k;
        addDetails(L, k, *d);
      }
      add(text, d);
    } else {
      k += 1;
    }
  }

  // Previous is dereferenced in base mode too, so it must point to a record in either mode.
  const TPacientInfo& prev = *Previous;
  const plat::TDateTime date = base ? BaseEcgDate : prev.InputDate();
  const std::int64_t number = base ? BaseEcgNumber : static_cast<std::int64_t>(prev.PacientNum());
  auto header = TJsonObject::Create();
  header->AddString("num", Int(number));
  // The difference is in days: up to 24 hours apart the time is shown as well, beyond that only
  // the date. A date later than the current one gives a negative difference and also shows the
  // time.
  header->AddString("date", Current->InputDate() - date <= 1.0 ? plat::formatDateTime("dd/mm/yy hh:nn", date)
                                                               : plat::dateToStr(date));
  auto o = TJsonObject::Create();
  o->AddObject("ecgheader", header);
  o->AddObject("abnormalities", abnormalities);
  const int dynamicCode = DynamicRecommendation();
  o->AddString("cito", dynamicCode == 7 ? "true" : "false");
  o->AddString("dynamicCode", Int(dynamicCode));
  return o;
}

// Splits the channel at marker 9: texts before it go to strings1, later ones to strings2, and the
// line that belongs to the 9 becomes the comment.
TJsonObjectRef TCGMProcessor::SeriesDecisionJSON() const {
  const Lines L(channel(TAKTECG));
  const int n = L.n();
  auto strings1 = TJsonObject::Create();
  auto strings2 = TJsonObject::Create();
  bool inRecommendation = false;
  int c = 0, k = 0;
  int commentFont = 3;  // also when the channel holds no recommendation
  std::string commentText;
  while (k < n - 1) {
    const int a = L.num(k), b = L.num(k + 1);
    if (a == 9) {
      // A number after the 9 is the font of the comment and the line after it the text: 9, 1, "A"
      // gives font 1 and "A". With 9, "A" the font is 3. Further text lines directly after the
      // comment are skipped, as no marker leads them.
      if (b >= 1) {
        commentFont = b;
        if (k + 2 < n) {
          commentText = L.at(k + 2);
          k += 3;
        } else {
          commentText.clear();
          k += 2;
        }
      } else {
        commentFont = 3;
        commentText = L.at(k + 1);
        k += 2;
      }
      inRecommendation = true;
      // strings2 has its own numbering from 1.
      c = 0;
    } else if (a >= 0 && b == -1) {
      k += 1;
      TJsonObject& target = inRecommendation ? *strings2 : *strings1;
      // Unlike a finding, each text line keeps its own entry and repeats the font of its marker:
      // 3, "A", "B" gives font1 3, text1 "A", font2 3, text2 "B".
      while (L.isText(k)) {
        ++c;
        target.AddInteger("font" + std::to_string(c), a);
        target.AddString("text" + std::to_string(c), L.at(k++));
      }
    } else {
      k += 1;
    }
  }
  auto comment = TJsonObject::Create();
  comment->AddString("font", Int(commentFont));
  comment->AddString("text", commentText);
  auto o = TJsonObject::Create();
  // The urgency comes from DynamicRecommendation, not from zu.cito as in DecisionJSON.
  const int dynamicCode = DynamicRecommendation();
  o->AddString("cito", dynamicCode == 7 ? "true" : "false");
  o->AddString("dynamicCode", Int(dynamicCode));
  o->AddObject("recomendationComment", comment);
  o->AddObject("strings1", strings1);
  o->AddObject("strings2", strings2);
  return o;
}

} // namespace q12e
