// The record, its five-bit code and the version reply.
#include <gtest/gtest.h>

#include <set>

#include "online/InfoCode.h"

namespace tw::online {
namespace {

// An empty string passes too, so callers check the length as well.
bool OnlyAlphabet(const std::string& s) {
  return s.find_first_not_of(InfoAlphabet) == std::string::npos;
}

TEST(InfoCode, AlphabetHas32DistinctCapitalsAndDigits) {
  // Five bits give the values 0 to 31, so 32 symbols leave no group without a letter and no letter
  // without a group.
  ASSERT_EQ(InfoAlphabet.size(), 32u);
  // The set drops duplicates, so a size of 32 proves that a symbol stands for one value and can be
  // decoded.
  EXPECT_EQ(std::set<char>(InfoAlphabet.begin(), InfoAlphabet.end()).size(), 32u);
  for (char c : InfoAlphabet) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << c;
}

TEST(InfoCode, WorkedExampleAbc) {
  // Each character gives eight bits, highest bit first: "a" is 97, or 01100001.
  EXPECT_EQ(TextToBits("abc"), "011000010110001001100011");
  // One "0" in front: 00110 00010 11000 10011 00011 = 6, 2, 24, 19, 3.
  const std::string expected{InfoAlphabet[6], InfoAlphabet[2], InfoAlphabet[24], InfoAlphabet[19],
                             InfoAlphabet[3]};
  // Three characters are 24 bits, and the front zero makes 25, so five symbols come out. Record
  // texts avoid this filling because their length is a multiple of five.
  EXPECT_EQ(EncodeInfo("abc"), expected);
  EXPECT_EQ(expected, "ZX6CK");  // as documented for the server's keepers
  // High bytes are taken as unsigned.
  EXPECT_EQ(TextToBits("\xff\x01"), "1111111100000001");
}

// The 37 characters need three zeros after "z=" to reach 40. That is 320 bits, or 64 symbols of
// five bits.
TEST(InfoCode, EmptyRecordIs37CharsPaddedTo40AndEncodesTo64) {
  const WorldRecord empty{};
  const std::string text = BuildRecordText(empty);
  EXPECT_EQ(text, "type=0|name=|score=0|key=X|p=|add=|z=000");
  const std::string info = EncodeInfo(text);
  EXPECT_EQ(info.size(), 64u);
  EXPECT_TRUE(OnlyAlphabet(info));
  // A one-digit score gives the same length.
  EXPECT_EQ(EncodeInfo(BuildRecordText(WorldRecord{"", 7, "", ""})).size(), 64u);
}

// Five characters are 40 bits, exactly eight symbols, so a text padded to a multiple of five
// decodes without leftover bits. The five records need 0, 2, 4, 0 and 1 zeros: the third has 37 +
// 12 + 2 + 5 + 10 = 66 characters, is padded to 70 and encodes to 112.
TEST(InfoCode, RecordsPadToFiveEncodeToEightsAndComeBackWhole) {
  const WorldRecord records[] = {
      {"abc", 0, "", ""},  // 40 characters already: no padding
      {"Jo", 4294967295u, "N798CP6ZTFCCP79ARZRI299G", "Hello1"},
      {"ABCDEFGHIJKL", 123, "T0KEN", "0123456789"},
      {"x", 10, "", "a"},
      {"", 1000000, "P", ""},
  };
  for (const WorldRecord& r : records) {
    const std::string text = BuildRecordText(r);
    SCOPED_TRACE(text);
    EXPECT_EQ(text.size() % 5, 0u);
    const std::string info = EncodeInfo(text);
    EXPECT_EQ(info.size(), text.size() * 8 / 5);
    EXPECT_EQ(info.size() % 8, 0u);
    EXPECT_TRUE(OnlyAlphabet(info));
    const auto decoded = DecodeInfo(info);
    // Stops here on a refusal, because the next line dereferences the result.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, text);
    // The padding is not part of the record, so it must be checked and dropped on the way back.
    EXPECT_EQ(ParseRecordText(*decoded), r);
  }
  EXPECT_EQ(BuildRecordText(records[0]), "type=0|name=abc|score=0|key=X|p=|add=|z=");
}

TEST(InfoCode, DecodeRefusesWhatTheGameNeverSends) {
  // This text has 40 characters and encodes to 64 symbols, the valid base from which each case
  // below departs in one way.
  const std::string good = EncodeInfo("type=0|name=abc|score=0|key=X|p=|add=|z=");
  EXPECT_FALSE(DecodeInfo(""));
  EXPECT_FALSE(DecodeInfo(good.substr(0, 63)));  // not a multiple of 8
  std::string lower = good;
  // The length stays 64, so only the alphabet check can refuse this text.
  lower[5] = 'a';  // outside the alphabet
  EXPECT_FALSE(DecodeInfo(lower));
  std::string bar = good;
  bar[5] = '|';
  EXPECT_FALSE(DecodeInfo(bar));
}

// The outer remainder matters for a text that is already full: 40 characters give (5 - 0) % 5 = 0,
// where 5 alone would add five zeros that the reader refuses. 37 characters give (5 - 2) % 5 = 3.
std::string Padded(std::string text) {
  text.append((5 - text.size() % 5) % 5, '0');
  return text;
}

TEST(InfoCode, ServerReadsOnlyWellFormedRecords) {
  // Each is padded correctly, so only the named fault is left.
  const char* badFields[] = {
      "",
      "type=1|name=abc|score=0|key=X|p=|add=|z=",           // other type
      "type=0|name=abc|score=0|key=Y|p=|add=|z=",           // other key
      "type=0|name=ABCDEFGHIJKLM|score=1|key=X|p=|add=|z=",  // 13-letter name
      "type=0|name=<b>|score=0|key=X|p=|add=|z=",           // not letters and digits
      "type=0|name=a b|score=0|key=X|p=|add=|z=",
      "type=0|name=abc|score=4294967296|key=X|p=|add=|z=",  // past 32 bits
      "type=0|name=abc|score=-1|key=X|p=|add=|z=",
      "type=0|name=abc|score=01|key=X|p=|add=|z=",          // leading zero
      "type=0|name=abc|score=|key=X|p=|add=|z=",            // no digits
      "type=0|name=abc|score=1x|key=X|p=|add=|z=",
      "type=0|name=abc|score=0|key=X|p=|add=ABCDEFGHIJK|z=",  // 11-character add
      "type=0|name=abc|score=0|key=X|p=a'b|add=|z=",        // p of other characters
      "name=abc|type=0|score=0|key=X|p=|add=|z=",           // fields out of order
      "type=0|name=abc|score=0|key=X|p=|add=|extra=|z=",
      "type=0|name=abc|score=0|key=X|p=|add=|q=",
  };
  for (const char* text : badFields) EXPECT_FALSE(ParseRecordText(Padded(text))) << text;

  // These go to the parser without Padded, since the padding itself is at fault. The first has 45
  // characters, still a multiple of five, so a check of the remainder alone would let it through.
  // The last has 39 and lacks one zero.
  const char* badPadding[] = {
      "type=0|name=abc|score=0|key=X|p=|add=|z=00000",  // past the multiple of five
      "type=0|name=ab|score=0|key=X|p=|add=|z=",        // missing
      "type=0|name=ab|score=0|key=X|p=|add=|z=1",       // not a zero
      "type=0|name=a|score=0|key=X|p=|add=|z=0",        // too short
  };
  for (const char* text : badPadding) EXPECT_FALSE(ParseRecordText(text)) << text;

  // The accepted edges: the largest 32-bit score with an empty name, then a name of 12 and an add
  // of 10 characters, both at their limit.
  EXPECT_TRUE(ParseRecordText(Padded("type=0|name=|score=4294967295|key=X|p=|add=|z=")));
  EXPECT_TRUE(ParseRecordText(Padded("type=0|name=ABCDEFGHIJKL|score=1|key=X|p=T0K|add=0123456789|z=")));
}

// The token is the text between the fourth and the fifth bar. A reply that ends before the fifth
// bar still counts as OK but yields an empty token, as "OK|a|b|c|d" shows.
TEST(InfoCode, VersionReplyNeedsOkAndGivesTheFifthField) {
  struct Case {
    const char* reply;
    bool ok;
    const char* p;
  } cases[] = {
      {"OK|Tarnwick|1.0|600|TOKEN|", true, "TOKEN"},
      {"OK|a|b|c|d|e|f", true, "d"},
      {"OKAY|a|b|c|d|", true, "d"},    // only the first two characters count
      {"OK|a|b|c|d", true, ""},        // four separators: empty p
      {"OK", true, ""},
      {"OK|||||", true, ""},
      {"ok|a|b|c|d|", false, ""},      // case matters
      {" OK|a|b|c|d|", false, ""},
      {"O", false, ""},
      {"", false, ""},
      {"<html>OK|a|b|c|d|", false, ""},
  };
  for (const Case& c : cases) {
    const VersionReply r = ParseVersionReply(c.reply);
    EXPECT_EQ(r.Ok, c.ok) << c.reply;
    // For a refused reply the test asks nothing about P.
    if (c.ok) {
      EXPECT_EQ(r.P, c.p) << c.reply;
    }
  }
}

TEST(InfoCode, AddressesHangUnderThePublisherSite) {
  EXPECT_EQ(VersionUrl("http://h:1"), "http://h:1/cgi/version.pl?version&prg=Tarnwick");
  // The site is given with a trailing slash here and without one in the other two, and a single
  // slash must result either way.
  EXPECT_EQ(SubmitUrl("http://h:1/", "AB"), "http://h:1/cgi/version.pl?hs&prg=Tarnwick&inf=AB");
  EXPECT_EQ(WorldPageUrl("http://h:1"), "http://h:1/cgi/version.pl?prg=Tarnwick&show&type=0");
}

}  // namespace
}  // namespace tw::online
