// Writer of the engine's reply documents and their number texts.
//
// TJsonObject is an ordered JSON object whose text has a fixed layout, one
// line: an object is "{ ", its members separated by ", ", then " }"; an
// object without members is "{}"; a member is the quoted name, " : ", then
// the value. In a string a quotation mark and a backslash are written as a
// backslash and the character, backspace, tab, line feed, form feed and
// carriage return as \b, \t, \n, \f, \r, other characters below 32 as \u
// and four hex digits; the slash and all characters from 128 up are written
// as they are (UTF-8). Members keep the order in which they were added.
// An object member is held by reference: an object added under two names
// is written twice with the content it has when the text is made.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace q12e {

class TJsonObject;
using TJsonObjectRef = std::shared_ptr<TJsonObject>;

class TJsonObject {
public:
  static TJsonObjectRef Create() { return std::make_shared<TJsonObject>(); }

  void AddString(std::string_view name, std::string_view value);
  // A JSON number: the decimal integer.
  void AddInteger(std::string_view name, long long value);
  // A JSON number in the form of Real below.
  void AddReal(std::string_view name, double value);
  void AddObject(std::string_view name, TJsonObjectRef value);

  std::size_t Count() const { return members_.size(); }
  std::string ToJSON() const;
  void WriteTo(std::string& out) const;

private:
  enum class Kind { String, Number, Object };
  struct Member {
    std::string name;
    Kind kind;
    std::string text;  // the string value, or the number text
    TJsonObjectRef object;
  };
  std::vector<Member> members_;
};

// The quoted JSON string of a UTF-8 text, escaped as above.
void AppendJsonString(std::string& out, std::string_view s);

// Number texts of the result documents. A value that is not finite (a
// measurement the stages could not compute) is written as 0.
//   Int(x): the decimal integer.
//   Fix(x, P, D): fixed notation with exactly D decimals ('.' as separator),
//     exponent notation with P significant digits when the integer part
//     needs more than P digits.
//   Real(x): 17 significant digits in exponent form, 2.5000000000000000E-001.
std::string Int(long long x);
std::string Fix(double x, int precision, int digits);
std::string Real(double x);

} // namespace q12e
