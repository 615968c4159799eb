/*
 * Turns bytes into Base64 text and back, with a separate strict check of such text. Encoding and
 * decoding share one alphabet: the encoder indexes it directly, the decoder and the check go
 * through a reverse table built from it at compile time. Decoding never fails and passes over what
 * it does not know, so a caller that must refuse malformed text has to run the check itself,
 * before decoding.
 */
#include "platform/Base64.h"

#include <array>
#include <cstdio>

namespace plat {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte value to its 6-bit value, or to -1 outside the alphabet; "=" is -1 too, so the
// decoder skips it like a line break.
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kDecode = makeDecodeTable();

} // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes, std::size_t lineLength, std::string_view lineBreak) {
  // Written in place into the text of its final size (four characters per
  // three bytes begun).
  std::string plain((bytes.size() + 2) / 3 * 4, '=');
  char* to = plain.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, to += 4) {
    const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    to[0] = kAlphabet[(v >> 18) & 63];
    to[1] = kAlphabet[(v >> 12) & 63];
    to[2] = kAlphabet[(v >> 6) & 63];
    to[3] = kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // The buffer was prefilled with "=", so only the characters that carry bits are written: the
  // single byte 0x74 gives "dA" and leaves "==" standing.
  if (rest > 0) {
    std::uint32_t v = std::uint32_t(bytes[i]) << 16;
    if (rest == 2) v |= std::uint32_t(bytes[i + 1]) << 8;
    to[0] = kAlphabet[(v >> 18) & 63];
    to[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) to[2] = kAlphabet[(v >> 6) & 63];
  }
  if (lineLength == 0 || plain.size() <= lineLength) return plain;
  std::string out;
  out.reserve(plain.size() + plain.size() / lineLength * lineBreak.size());
  for (std::size_t p = 0; p < plain.size(); p += lineLength) {
    if (p > 0) out += lineBreak;
    out.append(plain, p, lineLength);
  }
  return out;
}

void base64DecodeAppend(std::string_view text, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  // An upper bound, since the writes below go through a raw pointer without checks: three bytes
  // per whole group and three spare for a partial one. The pointer is taken after the resize,
  // which may move the buffer.
  out.resize(start + text.size() / 4 * 3 + 3);
  std::uint8_t* to = out.data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::uint32_t acc = 0;
  int n = 0;
  for (std::size_t i = 0; i < size;) {
    // Four characters of the alphabet at once (the bulk of a text).
    if (n == 0 && i + 4 <= size) {
      const int a = kDecode[p[i]], b = kDecode[p[i + 1]], c = kDecode[p[i + 2]], d = kDecode[p[i + 3]];
      // One -1 among the four makes the OR negative, so a single test covers them all; the group
      // then goes through the slow path character by character.
      if ((a | b | c | d) >= 0) {
        const auto v = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
        *to++ = static_cast<std::uint8_t>(v >> 16);
        *to++ = static_cast<std::uint8_t>(v >> 8);
        *to++ = static_cast<std::uint8_t>(v);
        i += 4;
        continue;
      }
    }
    const int v = kDecode[p[i++]];
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (++n == 4) {
      *to++ = static_cast<std::uint8_t>(acc >> 16);
      *to++ = static_cast<std::uint8_t>(acc >> 8);
      *to++ = static_cast<std::uint8_t>(acc);
      acc = 0;
      n = 0;
    }
  }
  // Two characters hold 12 bits, of which the low 4 are dropped: "dA" is 29 and 0, so 1856 >> 4 =
  // 0x74. Three hold 18 bits and lose 2.
  if (n == 2) {
    *to++ = static_cast<std::uint8_t>(acc >> 4);
  } else if (n == 3) {
    *to++ = static_cast<std::uint8_t>(acc >> 10);
    *to++ = static_cast<std::uint8_t>(acc >> 2);
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

void checkBase64(std::string_view text, std::string_view skipped) {
  const auto character = [](std::size_t at, char c) {
    char shown[16];
    if (c > ' ' && c < 0x7F) std::snprintf(shown, sizeof shown, "\"%c\"", c);
    else std::snprintf(shown, sizeof shown, "byte 0x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    return "character " + std::to_string(at + 1) + " (" + shown + ")";
  };
  std::size_t symbols = 0, fill = 0, firstFill = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (skipped.find(c) != std::string_view::npos) continue;
    if (c == '=') {
      if (fill++ == 0) firstFill = i;
      continue;
    }
    if (kDecode[static_cast<unsigned char>(c)] < 0)
      throw Base64Error(character(i, c) + " is outside the Base64 alphabet");
    // Names the first fill character, not the symbol after it: "dA==dA==" is reported at character
    // 3.
    if (fill > 0) throw Base64Error(character(firstFill, '=') + " is a fill character before the end of the text");
    ++symbols;
  }
  if (symbols % 4 == 1)
    throw Base64Error("a single character is left after the last group of four, which holds no byte");
  // Two symbols left over take two fills, three take one. Only an excess is refused, so text
  // without its fill characters passes.
  const std::size_t needed = symbols % 4 == 0 ? 0 : 4 - symbols % 4;
  if (fill > needed)
    throw Base64Error(std::to_string(fill) + (fill == 1 ? " fill character \"=\" ends" : " fill characters \"=\" end") +
                      " the text, where its last group takes " + std::to_string(needed));
}

std::vector<std::uint8_t> base64Decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  base64DecodeAppend(text, out);
  return out;
}

} // namespace plat
