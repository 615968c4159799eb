/*
 * Converts between text, bytes and base64, and repairs XML element names that begin with a digit.
 * Text to be encoded gets uniform CR LF line ends and becomes Windows-1251 before the base64 step;
 * decoding runs the other way and ends in UTF-8, with a leading byte order mark choosing the
 * source encoding. The XML repair works on the raw file bytes with two regular expression passes
 * and replaces the file only after both succeed.
 */
#include "service/signal/EncDecHelper.h"

// Must stand before the include: it makes the unsuffixed PCRE2 names mean the 8-bit library, which
// matches the byte strings used here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <istream>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"

namespace q12 {

namespace {

constexpr std::size_t kLineLength = 76;

std::span<const std::uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The lines of a text: CR, LF or CR LF end a line; a text that ends with a
// line break has no empty line after it.
std::vector<std::string_view> linesOf(std::string_view text) {
  // The entries are views into `text`, so they must not outlive it.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // The LF of a CR LF pair is skipped here, otherwise each such pair would add an empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string joinLines(const std::vector<std::string_view>& lines) {
  std::string out;
  // Each line gets a break, the last one too: "a\nb" split and joined becomes "a\r\nb\r\n", while
  // an empty text stays empty.
  for (std::string_view l : lines) {
    out.append(l);
    out += "\r\n";
  }
  return out;
}

// UTF-16 code units (little- or big-endian) as UTF-8; an unpaired
// surrogate becomes U+FFFD.
std::string fromUtf16(std::string_view b, bool bigEndian) {
  std::string out;
  auto unit = [&](std::size_t i) {
    const auto lo = static_cast<unsigned char>(b[i]), hi = static_cast<unsigned char>(b[i + 1]);
    return bigEndian ? static_cast<std::uint32_t>(lo << 8 | hi) : static_cast<std::uint32_t>(hi << 8 | lo);
  };
  // A single byte left over at the end forms no unit and is dropped.
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    std::uint32_t cp = unit(i);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < b.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      // The extra step of the index then passes over the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    plat::appendUtf8(out, cp);
  }
  return out;
}

// Replaces every match of `pattern` by `replacement` ($1 the first group).
std::string replaceAll(const std::string& subject, const char* pattern, const std::string& replacement) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Compiled without the UTF option, so the subject is matched byte by byte and Windows-1251 text
  // is accepted as it is.
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &error, &offset, nullptr),
      &pcre2_code_free);
  if (!code) throw std::runtime_error("the expression cannot be compiled");
  std::string out(subject.size() * 2 + 64, '\0');
  for (;;) {
    PCRE2_SIZE length = out.size();
    const int rc = pcre2_substitute(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                                    PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
                                    reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
                                    reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    // With the overflow-length option, `length` now holds the full size needed, including the
    // closing zero, so the next round has enough room. On success it excludes that zero, and the
    // final resize trims the buffer to the text alone.
    if (rc == PCRE2_ERROR_NOMEMORY) {
      out.resize(length);
      continue;
    }
    if (rc < 0) throw std::runtime_error("the replacement failed");
    out.resize(length);
    return out;
  }
}

// A literal text in a replacement ("$" written "$$").
std::string literal(std::string_view s) {
  std::string out;
  for (char c : s) {
    // PCRE2 reads "$" in a replacement as the start of a group reference; doubled, it yields one
    // plain "$".
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

} // namespace

std::vector<std::uint8_t> TEncDecHelper::GetSegmentDATA(const std::string* stream) {
  if (!stream) return {};
  return std::vector<std::uint8_t>(stream->begin(), stream->end());
}

std::optional<std::string> TEncDecHelper::SetSegmentDATA(const TOleByteArray& data) {
  // An absent array stays distinct from an empty one, which gives an empty string.
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

void TEncDecHelper::SetStreamFromBase64String(std::string_view text, std::ostream& stream) {
  const std::vector<std::uint8_t> bytes = plat::base64Decode(plat::toCp1251(text));
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!stream) throw std::runtime_error("the stream cannot be written");
}

std::string TEncDecHelper::GetBase64String(std::istream& stream) {
  // Reads from the stream's current position to its end, so anything consumed earlier is not
  // encoded.
  const std::string rest{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  return plat::base64Encode(bytesOf(rest), kLineLength);
}

std::string TEncDecHelper::GetBase64StringFromBA(std::span<const std::uint8_t> bytes) {
  return plat::base64Encode(bytes, kLineLength);
}

std::string TEncDecHelper::GetBase64StringFromString(std::string_view text) {
  return plat::base64Encode(bytesOf(plat::toCp1251(joinLines(linesOf(text)))), kLineLength);
}

std::string TEncDecHelper::SetStringFromBase64String(std::string_view text) {
  const std::vector<std::uint8_t> raw = plat::base64Decode(plat::toCp1251(text));
  const std::string_view b(reinterpret_cast<const char*>(raw.data()), raw.size());
  std::string utf8;
  // The mark itself is cut off before conversion: the bytes FF FE 41 00 give "A". Bytes without a
  // mark are taken as Windows-1251.
  if (b.starts_with("\xEF\xBB\xBF")) utf8 = b.substr(3);
  else if (b.starts_with("\xFF\xFE")) utf8 = fromUtf16(b.substr(2), false);
  else if (b.starts_with("\xFE\xFF")) utf8 = fromUtf16(b.substr(2), true);
  else utf8 = plat::fromCp1251(b);
  // Lines are split only after conversion, because in UTF-16 a byte of value 0A or 0D can be half
  // of another character.
  return joinLines(linesOf(utf8));
}

int TEncDecHelper::CorrectXMLDigitNodes(const std::filesystem::path& fileName, std::string_view nodeName) {
  try {
    const std::string bytes = plat::readFileBytes(fileName);
    // Line ends of the whole file become CR LF, even when no tag needs a new name.
    std::string text = joinLines(linesOf(bytes));
    // The node name is Windows-1251 in the file as every other text of it.
    const std::string name = literal(plat::toCp1251(nodeName));
    // The captured digit is put back after the name: with the node name "Item", "<12>" becomes
    // "<Item12>". Closing tags have a slash before the digit and therefore need the second pass.
    text = replaceAll(text, "<([0-9])", "<" + name + "$1");
    text = replaceAll(text, "</([0-9])", "</" + name + "$1");
    plat::writeFileAtomic(fileName, text);
    return 0;
  } catch (const std::exception&) {
    // A failed read, replacement or write is reported only by this code; no exception derived from
    // std::exception leaves the method.
    return -1;
  }
}

} // namespace q12
