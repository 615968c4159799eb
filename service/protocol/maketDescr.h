// The title template of the book protocols: three pages of lines, each
// with its text (which may hold placeholders), font name, font style code,
// size and alignment. Kept in maket.xml in the program folder; an older
// installation's maket.dta (211-byte records) is read once and written out
// as maket.xml. CheckStyle and CheckPara map a line onto the protocol's
// style sheet.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/RichText.h"

namespace q12 {

// Alignment codes of a template line.
enum TRVAlignment : std::uint8_t { rvaLeft = 0, rvaRight = 1, rvaCenter = 2, rvaJustify = 3, rvaDistribute = 4 };

class TMaketProperty {
public:
  std::string Text;
  std::int32_t Style = 0;  // 0 regular, 1 bold, 2 italic, 3 underline
  std::int32_t Size = 0;   // points
  std::string Name;        // font name
  TRVAlignment Alignment = rvaLeft;
  void Clone(const TMaketProperty& srcMP) { *this = srcMP; }
};

class TMaketDescr {
public:
  TMaketDescr() = default;
  // filepath := path, then Load.
  explicit TMaketDescr(std::string path);

  std::string filepath;
  std::array<std::vector<std::unique_ptr<TMaketProperty>>, 3> MaketProperties;

  // maket.xml when it exists; else maket.dta (then saved as maket.xml);
  // else empty pages.
  void Load();
  void ReadFromXML();
  void ReadFromDTA();
  void Save() const;

  std::int32_t Count(int FrBack) const;
  // Line getters; plat::RangeError "Строка с номером N не найдена." past
  // the end of the page.
  const std::string& GetString(std::int32_t string_number, int FrBack) const;
  const std::string& GetFontName(std::int32_t string_number, int FrBack) const;
  std::int32_t GetFontStyle(std::int32_t string_number, int FrBack) const;
  std::int32_t GetFontSize(std::int32_t string_number, int FrBack) const;
  TRVAlignment GetAlignment(std::int32_t string_number, int FrBack) const;
  TMaketProperty& GetProperty(std::int32_t string_number, int FrBack) const;

  bool AddProperty(const TMaketProperty& mp, int FrBack);
  bool AddProperty(const std::string& Text, const std::string& FontName, std::int32_t FontStyle, std::int32_t FontSize,
                   TRVAlignment align, int FrBack);
  bool UpdateProperty(std::int32_t id, int FrBack, const TMaketProperty& mp);
  bool UpdateProperty(std::int32_t id, int FrBack, const std::string& Text, const std::string& FontName,
                      std::int32_t FontStyle, std::int32_t FontSize, TRVAlignment align);
  bool AddOrUpdateProperty(std::int32_t id, int FrBack, const TMaketProperty& mp);
  bool AddOrUpdateProperty(std::int32_t id, int FrBack, const std::string& Text, const std::string& FontName,
                           std::int32_t FontStyle, std::int32_t FontSize, TRVAlignment align);
  bool SetPropertiesCount(std::int32_t prop_count, int FrBack);

  // Text style of the line in the style sheet (an equal one, else added).
  static int CheckStyle(plat::rt::StyleSheet& rvST, const TMaketProperty& mp);
  // Paragraph style of the line's alignment: centre 1, right 2, left 0.
  static int CheckPara(const TMaketProperty& mp);

private:
  std::vector<std::unique_ptr<TMaketProperty>>& page(int FrBack);
  const std::vector<std::unique_ptr<TMaketProperty>>& page(int FrBack) const;
  const TMaketProperty& line(std::int32_t n, int FrBack) const;
};

} // namespace q12
