/*
 * Builds JSON text by appending to one caller-owned string. The Add methods turn each value into
 * stored text or a shared object reference, and numbers are formatted at that moment. WriteTo
 * later walks the members and calls itself for nested objects, so an object must not contain
 * itself, directly or through others.
 */
#include "engine/interface/JsonWriter.h"

#include <cmath>
#include <cstdio>

#include "platform/FloatText.h"

namespace q12e {

void AppendJsonString(std::string& out, std::string_view s) {
  out.push_back('"');
  for (const char ch : s) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the test below
    // 0x20.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// Names are not checked for duplicates; a repeated name is written twice.
void TJsonObject::AddString(std::string_view name, std::string_view value) {
  members_.push_back({std::string(name), Kind::String, std::string(value), nullptr});
}

void TJsonObject::AddInteger(std::string_view name, long long value) {
  members_.push_back({std::string(name), Kind::Number, Int(value), nullptr});
}

void TJsonObject::AddReal(std::string_view name, double value) {
  members_.push_back({std::string(name), Kind::Number, Real(value), nullptr});
}

void TJsonObject::AddObject(std::string_view name, TJsonObjectRef value) {
  // WriteTo dereferences the object unchecked, so null becomes an empty object, written as {}.
  if (!value) value = Create();
  members_.push_back({std::string(name), Kind::Object, {}, std::move(value)});
}

void TJsonObject::WriteTo(std::string& out) const {
  if (members_.empty()) {
    out += "{}";
    return;
  }
  out += "{ ";
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const Member& m = members_[i];
    if (i > 0) out += ", ";
    AppendJsonString(out, m.name);
    out += " : ";
    switch (m.kind) {
      case Kind::String: AppendJsonString(out, m.text); break;
      case Kind::Number: out += m.text; break;
      case Kind::Object: m.object->WriteTo(out); break;
    }
  }
  out += " }";
}

std::string TJsonObject::ToJSON() const {
  std::string out;
  WriteTo(out);
  return out;
}

std::string Int(long long x) { return std::to_string(x); }

std::string Fix(double x, int precision, int digits) {
  return plat::floatToStrFix(std::isfinite(x) ? x : 0.0, precision, digits);
}

// JSON has no literal for NaN or infinity, and AddReal's text goes out unquoted.
std::string Real(double x) { return plat::realText(std::isfinite(x) ? x : 0.0); }

} // namespace q12e
