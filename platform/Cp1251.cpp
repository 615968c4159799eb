/*
 * Converts text between UTF-8 and Windows-1251, maps the case of Latin and Cyrillic letters, and
 * counts and cuts UTF-8 text by characters. The loops that decode UTF-8 step with nextCodePoint,
 * which moves the index by at least one byte even on malformed input, so they end. Its marker
 * 0xFFFFFFFF has to be replaced before it reaches appendUtf8. The table kHigh serves both
 * directions: indexed by byte when decoding, searched by code point when encoding.
 */
#include "Cp1251.h"

#include <array>
#include <cstdint>

namespace plat {
namespace {

// Unicode code points of the bytes 0x80..0xFF; 0 marks the unassigned byte.
constexpr std::array<std::uint16_t, 128> kHigh = {

    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Byte of Windows-1251 for a code point, or -1 when the page lacks it.
int encodeByte(std::uint32_t cp) {
  // ASCII maps to itself and the main Cyrillic block is contiguous from 0xC0, so U+042F gives 0xDF
  // without a search. The marker for malformed input matches nothing and ends as -1.
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(cp - 0x0410 + 0xC0);
  for (std::size_t k = 0; k < kHigh.size(); ++k)
    if (kHigh[k] != 0 && kHigh[k] == cp) return static_cast<int>(0x80 + k);
  return -1;
}

// The main Cyrillic letters lie 0x20 from their capitals, but the second group lies 0x50 away:
// U+0451 becomes U+0401. Code points outside these ranges pass unchanged.
std::uint32_t upperCp(std::uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  if (cp >= 0x0430 && cp <= 0x044F) return cp - 0x20;
  if (cp >= 0x0450 && cp <= 0x045F) return cp - 0x50;
  if (cp == 0x0491) return 0x0490;
  return cp;
}

// The inverse of upperCp over the same letter pairs; a range changed in one must be changed in the
// other.
std::uint32_t lowerCp(std::uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
  if (cp >= 0x0410 && cp <= 0x042F) return cp + 0x20;
  if (cp >= 0x0400 && cp <= 0x040F) return cp + 0x50;
  if (cp == 0x0490) return 0x0491;
  return cp;
}

template <class F>
std::string mapCodePoints(std::string_view utf8, F f) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::uint32_t cp = nextCodePoint(utf8, i);
    // The marker is turned into '?' here, so f receives decoded code points only.
    appendUtf8(out, cp == 0xFFFFFFFF ? '?' : f(cp));
  }
  return out;
}

} // namespace

// Requires i < s.size(). The high bits of the first byte give the length, and each further byte
// adds six bits: D0 9F gives U+041F. Overlong forms and surrogates are decoded as they stand;
// isUtf8 is what rejects them.
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  std::uint32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    // A continuation byte without a lead, or a byte that cannot start a sequence.
    ++i;
    return 0xFFFFFFFF;
  }
  if (i + len > s.size()) {
    ++i;
    return 0xFFFFFFFF;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so a good character after it survives: D0 41 yields the
      // marker and then 'A'.
      ++i;
      return 0xFFFFFFFF;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

std::vector<std::uint8_t> toUtf16le(std::string_view s) {
  std::vector<std::uint8_t> out;
  auto unit = [&](std::uint32_t u) {
    out.push_back(static_cast<std::uint8_t>(u & 0xff));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp = nextCodePoint(s, i);
    if (cp == 0xFFFFFFFF) cp = 0xFFFD;
    // Code points above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, which splits into
    // D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

bool isUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    const std::uint32_t cp = nextCodePoint(s, i);
    const std::size_t len = i - start;
    if (cp == 0xFFFFFFFF || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // Compares the bytes consumed with the fewest the code point needs: C0 80 decodes to 0 from
    // two bytes where one is enough, so it is refused.
    const std::size_t shortest = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (len != shortest) return false;
  }
  return true;
}

// Does no range check; callers keep the malformed marker out. U+20AC takes the three-byte branch
// and gives E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string encodeSingleByte(std::string_view utf8, int (*byteOf)(std::uint32_t)) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    // The marker for a malformed byte is passed on too, so byteOf must return -1 for 0xFFFFFFFF to
    // get '?'.
    const int b = byteOf(nextCodePoint(utf8, i));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::string toCp1251(std::string_view utf8) { return encodeSingleByte(utf8, encodeByte); }

std::string fromCp1251(std::string_view cp1251) {
  std::string out;
  // Only a first guess at the size: some characters need three bytes, such as byte 0x88, which is
  // U+20AC.
  out.reserve(cp1251.size() * 2);
  for (char c : cp1251) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      const std::uint16_t cp = kHigh[b - 0x80];
      appendUtf8(out, cp == 0 ? '?' : cp);
    }
  }
  return out;
}

// Malformed UTF-8 also counts as not fitting, and an empty text fits.
bool fitsCp1251(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();)
    if (encodeByte(nextCodePoint(utf8, i)) < 0) return false;
  return true;
}

std::string cp1251Safe(std::string_view utf8) {
  return mapCodePoints(utf8, [](std::uint32_t cp) { return encodeByte(cp) < 0 ? std::uint32_t('?') : cp; });
}

std::string upperRu(std::string_view utf8) { return mapCodePoints(utf8, upperCp); }
std::string lowerRu(std::string_view utf8) { return mapCodePoints(utf8, lowerCp); }

// Counts the bytes that are not continuation bytes. The text must be well formed for this to agree
// with midChars, which takes a stray continuation byte as one character.
std::size_t charCount(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Walks over the skipped characters and then the wanted ones, and cuts at the byte positions
// reached, so no character is split. For six two-byte letters, from 1 and n 2 give bytes 2 to 6; a
// start past the end gives "".
std::string midChars(std::string_view utf8, std::size_t from, std::size_t n) {
  std::size_t i = 0, k = 0;
  while (i < utf8.size() && k < from) {
    nextCodePoint(utf8, i);
    ++k;
  }
  const std::size_t start = i;
  k = 0;
  while (i < utf8.size() && k < n) {
    nextCodePoint(utf8, i);
    ++k;
  }
  return std::string(utf8.substr(start, i - start));
}

std::string cutChars(std::string_view utf8, std::size_t n) { return midChars(utf8, 0, n); }

} // namespace plat
