/*
 * Holds a template of text lines in three pages and moves it between memory, an XML file and an
 * older file of fixed-size records. Both file names come from filepath by swapping its extension.
 * The getters reach a line through line and page, which check the numbers; edits stay in memory
 * until Save is called. Each line is a separate heap object owned by its page, so a reference to
 * it survives the page's growth but not the line's removal.
 */
#include "service/protocol/maketDescr.h"

#include <libxml/tree.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/Checked.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Xml.h"

namespace q12 {

using plat::xml::X;

namespace {

std::string withExtension(const std::string& path, const char* ext) {
  return std::filesystem::path(path).replace_extension(ext).string();
}

std::int32_t integerOf(const std::string& text) {
  const auto v = plat::tryStrToInt(text);
  if (!v) throw std::invalid_argument("'" + text + "' is not a valid integer value");
  return *v;
}

// The style code is one number, not a set of flags: 3 means underline, not bold with italic, and a
// code outside 1..3 leaves all three attributes off.
plat::rt::TextStyle styleOf(const TMaketProperty& mp) {
  plat::rt::TextStyle s;
  s.fontName = mp.Name;
  s.sizePt = mp.Size;
  s.bold = mp.Style == 1;
  s.italic = mp.Style == 2;
  s.underline = mp.Style == 3;
  return s;
}

} // namespace

TMaketDescr::TMaketDescr(std::string path) : filepath(std::move(path)) { Load(); }

std::vector<std::unique_ptr<TMaketProperty>>& TMaketDescr::page(int FrBack) {
  if (FrBack < 0 || FrBack > 2) throw plat::RangeError("Страница с номером " + std::to_string(FrBack) + " не найдена.");
  return MaketProperties[static_cast<std::size_t>(FrBack)];
}

const std::vector<std::unique_ptr<TMaketProperty>>& TMaketDescr::page(int FrBack) const {
  return const_cast<TMaketDescr*>(this)->page(FrBack);
}

const TMaketProperty& TMaketDescr::line(std::int32_t n, int FrBack) const {
  const auto& p = page(FrBack);
  if (n > static_cast<std::int32_t>(p.size()) - 1)
    throw plat::RangeError("Строка с номером " + std::to_string(n) + " не найдена.");
  if (n < 0) throw plat::RangeError("List index out of bounds (" + std::to_string(n) + ")");
  return *p[static_cast<std::size_t>(n)];
}

void TMaketDescr::Load() {
  const std::string xml = withExtension(filepath, ".xml"), dta = withExtension(filepath, ".dta");
  if (std::filesystem::exists(xml)) {
    ReadFromXML();
  } else if (std::filesystem::exists(dta)) {
    ReadFromDTA();
    // Has to follow the reading, since Save writes what the pages hold at that moment.
    Save();
  }
}

void TMaketDescr::ReadFromXML() {
  const std::string file = withExtension(filepath, ".xml");
  plat::xml::ParseResult r = plat::xml::parseFile(file);
  if (!r.doc) throw std::runtime_error(file + ": " + r.error);
  xmlNode* root = xmlDocGetRootElement(r.doc.get());
  if (!root) throw std::runtime_error(file + ": no document element");
  // Two layouts are accepted. A root child named Page gives its number in index and keeps its
  // lines inside its first child element; a root child of another name is itself the list of lines
  // and goes to page 0.
  for (xmlNode* child = root->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    int pageNo = 0;
    xmlNode* lines = child;
    if (plat::xml::upperName(child) == "PAGE") {
      xmlChar* index = xmlGetProp(child, X("index"));
      const std::string text = index ? reinterpret_cast<const char*>(index) : "";
      // libxml2 returns a copy that the caller must free; this is done before integerOf can throw.
      xmlFree(index);
      pageNo = integerOf(text);
      lines = nullptr;
      for (xmlNode* s = child->children; s; s = s->next)
        if (s->type == XML_ELEMENT_NODE) {
          lines = s;
          break;
        }
      if (!lines) continue;
    }
    auto& target = page(pageNo);
    for (xmlNode* l = lines->children; l; l = l->next) {
      if (l->type != XML_ELEMENT_NODE) continue;
      auto mp = std::make_unique<TMaketProperty>();
      for (xmlNode* f = l->children; f; f = f->next) {
        if (f->type != XML_ELEMENT_NODE) continue;
        const std::string value = plat::xml::textOf(f);
        if (plat::xml::nameIs(f, "Text")) mp->Text = value;
        else if (plat::xml::nameIs(f, "Style")) mp->Style = integerOf(value);
        else if (plat::xml::nameIs(f, "Size")) mp->Size = integerOf(value);
        else if (plat::xml::nameIs(f, "Name")) mp->Name = value;
        else if (plat::xml::nameIs(f, "Align")) {
          const std::int32_t a = integerOf(value);
          // A number outside 0..4 has no enumerator, so the line keeps rvaLeft.
          if (a >= 0 && a <= 4) mp->Alignment = static_cast<TRVAlignment>(a);
        }
      }
      target.push_back(std::move(mp));
    }
  }
}

void TMaketDescr::ReadFromDTA() {
  const std::string bytes = plat::readFileBytes(withExtension(filepath, ".dta"));
  // Layout of a record: length byte and 100 bytes of text at 0, style at 101, size at 105, length
  // byte and 100 bytes of font name at 109, alignment at 210. The second record starts at 211, so
  // its size stands at 316.
  constexpr std::size_t kRecord = 211;
  auto shortString = [&](std::size_t at) {
    const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(bytes[at]), 100);
    return plat::fromCp1251(bytes.substr(at + 1, n));
  };
  auto int32At = [&](std::size_t at) {
    std::int32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  // A rest shorter than a record is ignored: 500 bytes give two records and leave 78 bytes unread.
  // The format has no page number, so the lines go to page 0.
  for (std::size_t at = 0; at + kRecord <= bytes.size(); at += kRecord) {
    auto mp = std::make_unique<TMaketProperty>();
    mp->Text = shortString(at);
    mp->Style = int32At(at + 101);
    mp->Size = int32At(at + 105);
    mp->Name = shortString(at + 109);
    mp->Alignment = static_cast<TRVAlignment>(static_cast<unsigned char>(bytes[at + 210]));
    MaketProperties[0].push_back(std::move(mp));
  }
}

void TMaketDescr::Save() const {
  plat::xml::Doc doc(xmlNewDoc(X("1.0")));
  xmlNode* root = xmlNewNode(nullptr, X("maket"));
  xmlDocSetRootElement(doc.get(), root);
  for (int p = 0; p < 3; ++p) {
    xmlNode* pageNode = xmlNewChild(root, nullptr, X("Page"), nullptr);
    xmlNewProp(pageNode, X("index"), X(std::to_string(p).c_str()));
    xmlNode* strings = xmlNewChild(pageNode, nullptr, X("Strings"), nullptr);
    for (const auto& mp : MaketProperties[static_cast<std::size_t>(p)]) {
      xmlNode* s = xmlNewChild(strings, nullptr, X("string"), nullptr);
      // xmlNewTextChild escapes an ampersand in the text, which xmlNewChild would take as the
      // start of an entity reference.
      xmlNewTextChild(s, nullptr, X("Text"), X(mp->Text.c_str()));
      xmlNewTextChild(s, nullptr, X("Size"), X(std::to_string(mp->Size).c_str()));
      xmlNewTextChild(s, nullptr, X("Style"), X(std::to_string(mp->Style).c_str()));
      xmlNewTextChild(s, nullptr, X("Name"), X(mp->Name.c_str()));
      xmlNewTextChild(s, nullptr, X("Align"), X(std::to_string(static_cast<int>(mp->Alignment)).c_str()));
    }
  }
  const std::string file = withExtension(filepath, ".xml");
  if (xmlSaveFormatFileEnc(file.c_str(), doc.get(), "UTF-8", 1) < 0)
    throw plat::FileError("Cannot create file \"" + file + "\"");
}

std::int32_t TMaketDescr::Count(int FrBack) const { return static_cast<std::int32_t>(page(FrBack).size()); }
const std::string& TMaketDescr::GetString(std::int32_t n, int FrBack) const { return line(n, FrBack).Text; }
const std::string& TMaketDescr::GetFontName(std::int32_t n, int FrBack) const { return line(n, FrBack).Name; }
std::int32_t TMaketDescr::GetFontStyle(std::int32_t n, int FrBack) const { return line(n, FrBack).Style; }
std::int32_t TMaketDescr::GetFontSize(std::int32_t n, int FrBack) const { return line(n, FrBack).Size; }
TRVAlignment TMaketDescr::GetAlignment(std::int32_t n, int FrBack) const { return line(n, FrBack).Alignment; }
TMaketProperty& TMaketDescr::GetProperty(std::int32_t n, int FrBack) const {
  return const_cast<TMaketProperty&>(line(n, FrBack));
}

bool TMaketDescr::AddProperty(const TMaketProperty& mp, int FrBack) {
  page(FrBack).push_back(std::make_unique<TMaketProperty>(mp));
  return true;
}

bool TMaketDescr::AddProperty(const std::string& Text, const std::string& FontName, std::int32_t FontStyle,
                              std::int32_t FontSize, TRVAlignment align, int FrBack) {
  // The braces fill the fields in their order of declaration, which differs from the order of the
  // parameters: style and size come before the font name.
  return AddProperty(TMaketProperty{Text, FontStyle, FontSize, FontName, align}, FrBack);
}

bool TMaketDescr::UpdateProperty(std::int32_t id, int FrBack, const TMaketProperty& mp) {
  auto& p = page(FrBack);
  if (id < 0 || id >= static_cast<std::int32_t>(p.size())) return false;
  // Copies into the existing object, so references taken earlier from GetProperty stay valid and
  // show the new values.
  p[static_cast<std::size_t>(id)]->Clone(mp);
  return true;
}

bool TMaketDescr::UpdateProperty(std::int32_t id, int FrBack, const std::string& Text, const std::string& FontName,
                                 std::int32_t FontStyle, std::int32_t FontSize, TRVAlignment align) {
  return UpdateProperty(id, FrBack, TMaketProperty{Text, FontStyle, FontSize, FontName, align});
}

// An id outside the page does not choose a position: with three lines, ids 3, 10 and -1 would each
// append the new line as number 3.
bool TMaketDescr::AddOrUpdateProperty(std::int32_t id, int FrBack, const TMaketProperty& mp) {
  if (id >= 0 && id < Count(FrBack)) return UpdateProperty(id, FrBack, mp);
  return AddProperty(mp, FrBack);
}

bool TMaketDescr::AddOrUpdateProperty(std::int32_t id, int FrBack, const std::string& Text, const std::string& FontName,
                                      std::int32_t FontStyle, std::int32_t FontSize, TRVAlignment align) {
  return AddOrUpdateProperty(id, FrBack, TMaketProperty{Text, FontStyle, FontSize, FontName, align});
}

bool TMaketDescr::SetPropertiesCount(std::int32_t prop_count, int FrBack) {
  auto& p = page(FrBack);
  if (prop_count >= 0 && prop_count < static_cast<std::int32_t>(p.size()))
    p.resize(static_cast<std::size_t>(prop_count));
  return true;
}

int TMaketDescr::CheckStyle(plat::rt::StyleSheet& rvST, const TMaketProperty& mp) {
  const plat::rt::TextStyle want = styleOf(mp);
  for (std::size_t i = 0; i < rvST.text.size(); ++i) {
    const plat::rt::TextStyle& s = rvST.text[i];
    // Struck-out styles are passed over because a template line has no code for that attribute. A
    // new style goes to the end, so indexes returned earlier keep their meaning.
    if (s.fontName == want.fontName && s.bold == want.bold && s.italic == want.italic &&
        s.underline == want.underline && !s.strikeOut && s.sizePt == want.sizePt)
      return static_cast<int>(i);
  }
  rvST.text.push_back(want);
  return static_cast<int>(rvST.text.size() - 1);
}

int TMaketDescr::CheckPara(const TMaketProperty& mp) {
  // The results do not follow the enumerators: rvaCenter is 2 but gives 1, and rvaRight is 1 but
  // gives 2, so a plain cast would swap them. Justify and distribute fall to 0.
  switch (mp.Alignment) {
    case rvaCenter: return 1;
    case rvaRight: return 2;
    default: return 0;
  }
}

} // namespace q12
