/*
 * Holds a settings file in memory as a list of lines, each with its text beside the section, key
 * and value parsed from it. Both constructors fill the list through take, the readers look a line
 * up with find and convert its value, and the typed writers go through writeString, which replaces
 * or inserts one line and then calls save. Since save writes back the text of each line, comments
 * and blank lines survive a change.
 */
#include "platform/IniFile.h"

#include <system_error>

#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Text.h"

namespace plat {

namespace {

std::string unquote(std::string s) {
  // The size test keeps a lone quote, which is both first and last character, as it is.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

// Stored and requested names both pass through here, so find can compare them with plain ==.
std::string fold(std::string_view name) { return upperRu(plat::trimSpaceTab(name)); }

} // namespace

IniFile::IniFile(std::filesystem::path file) : file_(std::move(file)) {
  std::error_code ec;
  // With ec, a failed existence test does not throw; it counts as a missing file and leaves the
  // list empty.
  if (std::filesystem::exists(file_, ec)) take(loadLines(file_));
}

IniFile::IniFile(std::filesystem::path file, std::string_view bytes) : file_(std::move(file)) {
  take(splitLines(bytes));
}

void IniFile::take(const std::vector<std::string>& text) {
  std::string current;
  for (std::size_t n = 0; n < text.size(); ++n) {
    Line l;
    l.text = text[n];
    const std::string t = plat::trimSpaceTab(l.text);
    if (!t.empty() && t.front() == '[') {
      // The last ']' closes the name: "[a]b] x" gives "a]b", and the text after it is ignored.
      const std::size_t close = t.rfind(']');
      if (close == std::string::npos)
        throw IniError("Malformed section line " + std::to_string(n + 1) + " in settings file \"" + file_.string() +
                       "\": " + t);
      current = fold(t.substr(1, close - 1));
      l.isSection = true;
      l.section = current;
    } else if (!t.empty() && t.front() != ';' && !current.empty()) {
      // The first '=' splits the line, so "a=b=c" has key "a" and value "b=c".
      const std::size_t eq = t.find('=');
      if (eq != std::string::npos) {
        l.isKey = true;
        l.section = current;
        l.key = fold(t.substr(0, eq));
        // Trimming comes before unquoting, so blanks inside the quotes stay part of the value.
        l.value = unquote(plat::trimSpaceTab(t.substr(eq + 1)));
      }
    }
    lines_.push_back(std::move(l));
  }
}

const IniFile::Line* IniFile::find(std::string_view section, std::string_view key) const {
  const std::string s = fold(section), k = fold(key);
  for (const Line& l : lines_)
    if (l.isKey && l.section == s && l.key == k) return &l;
  return nullptr;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view def) const {
  const Line* l = find(section, key);
  return l ? l->value : std::string(def);
}

std::int32_t IniFile::readInteger(std::string_view section, std::string_view key, std::int32_t def) const {
  const Line* l = find(section, key);
  return l ? strToIntDef(l->value, def) : def;
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const {
  // A text such as "true" is no integer and therefore gives def.
  return readInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::readFloat(std::string_view section, std::string_view key, double def) const {
  const Line* l = find(section, key);
  return l ? strToFloatDef(l->value, def) : def;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  Line nl;
  nl.text = plat::trimSpaceTab(key) + "=" + std::string(value);
  nl.isKey = true;
  nl.section = fold(section);
  nl.key = fold(key);
  // Same steps as in take, so quotes around a written value are gone at the next read.
  nl.value = unquote(plat::trimSpaceTab(value));
  if (Line* l = const_cast<Line*>(find(section, key))) {
    *l = nl;
    save();
    return;
  }
  std::size_t head = 0;
  while (head < lines_.size() && !(lines_[head].isSection && lines_[head].section == nl.section)) ++head;
  if (head == lines_.size()) {
    Line h;
    h.text = "[" + plat::trimSpaceTab(section) + "]";
    h.isSection = true;
    h.section = nl.section;
    lines_.push_back(h);
    lines_.push_back(nl);
  } else {
    // At the end of the section, before the blank lines that close it.
    std::size_t end = head + 1;
    while (end < lines_.size() && !lines_[end].isSection) ++end;
    while (end > head + 1 && plat::trimSpaceTab(lines_[end - 1].text).empty()) --end;
    // With the header at 0, keys at 1 and 2, a blank at 3 and the next section at 4, end goes to
    // 4, steps back to 3, and the new key lands there.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(end), nl);
  }
  save();
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int32_t value) {
  writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
  // Digits, because readBool reads the value as an integer.
  writeString(section, key, value ? "1" : "0");
}

void IniFile::save() const {
  std::vector<std::string> text;
  text.reserve(lines_.size());
  for (const Line& l : lines_) text.push_back(l.text);
  saveLines(file_, text);
}

} // namespace plat
