// Base64 of the engine's requests and replies.
#include <gtest/gtest.h>

#include "core/Base64.h"

using namespace q12;

// Runs each pair of bytes and text through both encoder and decoder, then feeds the decoder input
// with foreign characters.
TEST(Base64, StandardAlphabetWithPadding) {
  struct Case {
    std::string bytes, text;
  };
  // The last case needs an explicit length because it contains a zero byte: FB FF 00 splits into
  // the six-bit values 62, 63, 60 and 0, hence "+/8A".
  for (const Case& c :
       {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"}, Case{"foob", "Zm9vYg=="},
        Case{"fooba", "Zm9vYmE="}, Case{"foobar", "Zm9vYmFy"}, Case{std::string("\xfb\xff\x00", 3), "+/8A"}}) {
    EXPECT_EQ(EncodeBase64Text(c.bytes), c.text) << c.text;
    EXPECT_EQ(DecodeBase64Stream(c.text), c.bytes) << c.text;
  }
  EXPECT_EQ(DecodeBase64Stream("ошибка обработки ЭКГ"), DecodeBase64Stream(""));
  EXPECT_EQ(EncodeBase64Text("ошибка обработки ЭКГ. Отказ."),
            "0L7RiNC40LHQutCwINC+0LHRgNCw0LHQvtGC0LrQuCDQrdCa0JMuINCe0YLQutCw0Lcu");
}

TEST(Base64, DecodingSkipsWhatIsNotInTheAlphabet) {
  EXPECT_EQ(DecodeBase64Stream("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(DecodeBase64Stream(" Zm 9v*YmE="), "fooba");
  EXPECT_EQ(DecodeBase64Stream("Zm9v=\r\n=YmFy"), "foobar");  // a stray "=" is skipped like any other
  // Four characters give "foo"; the fifth holds only six bits, less than a byte.
  EXPECT_EQ(DecodeBase64Stream("Zm9vY"), "foo");    // a lone last character carries no byte
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(DecodeBase64Stream(EncodeBase64Text(all)), all);
}
