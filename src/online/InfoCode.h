// The world high-score record and its five-bit letter code, the version reply
// and the publisher's addresses. Header-only: the world server shares it
// without linking the game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::online {

// distinct upper-case letters and digits; group value v encodes as
// InfoAlphabet[v]. The server decodes with the same table.
inline constexpr std::string_view InfoAlphabet = "Q7XK2MZD9BRF4VNW8HTC3JPY6SLG5AEU";

// Lengths of the typed texts that travel in a record.
inline constexpr std::size_t MaxNameLength = 12;
inline constexpr std::size_t MaxAddLength = 10;

// Every character replaced by its eight binary digits, most significant first.
inline std::string TextToBits(std::string_view text) {
  std::string bits;
  bits.reserve(text.size() * 8);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    for (int bit = 7; bit >= 0; --bit) bits.push_back((byte >> bit) & 1 ? '1' : '0');
  }
  return bits;
}

// Zero digits in front up to a multiple of five, then one alphabet character
// per group of five digits, read from the left.
inline std::string BitsToInfo(std::string_view bits) {
  std::string padded((5 - bits.size() % 5) % 5, '0');
  padded.append(bits);
  std::string info;
  info.reserve(padded.size() / 5);
  for (std::size_t i = 0; i < padded.size(); i += 5) {
    int value = 0;
    for (std::size_t j = 0; j < 5; ++j) value = value * 2 + (padded[i + j] != '0' ? 1 : 0);
    info.push_back(InfoAlphabet[static_cast<std::size_t>(value)]);
  }
  return info;
}

inline std::string EncodeInfo(std::string_view text) { return BitsToInfo(TextToBits(text)); }

// The inverse for texts whose length is a multiple of 5 (the only ones the
// game sends): a multiple of 8 alphabet characters. Anything else, including
// a character outside the alphabet, gives nothing.
inline std::optional<std::string> DecodeInfo(std::string_view info) {
  if (info.empty() || info.size() % 8 != 0) return std::nullopt;
  std::string text;
  text.reserve(info.size() * 5 / 8);
  unsigned acc = 0;
  int accBits = 0;
  for (char c : info) {
    const std::size_t value = InfoAlphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    acc = (acc << 5) | static_cast<unsigned>(value);
    accBits += 5;
    if (accBits >= 8) {
      accBits -= 8;
      text.push_back(static_cast<char>((acc >> accBits) & 0xFFu));
      acc &= (1u << accBits) - 1u;
    }
  }
  return text;
}

// One world high-score result as the record carries it.
struct WorldRecord {
  std::string Name;  // 0..12 letters and digits
  uint32_t Score = 0;
  std::string P;     // the fifth field of the version reply
  std::string Add;   // ConfigRec.AddInfo, 0..10 letters and digits
  bool operator==(const WorldRecord&) const = default;
};

// "type=0|name=..|score=..|key=X|p=..|add=..|z=" followed by "0" characters
// (none to four) up to a multiple of five. Nothing is escaped.
inline std::string BuildRecordText(const WorldRecord& r) {
  std::string text = "type=0|name=" + r.Name + "|score=" + std::to_string(r.Score) +
                     "|key=X|p=" + r.P + "|add=" + r.Add + "|z=";
  text.append((5 - text.size() % 5) % 5, '0');
  return text;
}

inline bool IsLettersAndDigits(std::string_view s) {
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// The strict reading of a decoded record, as the server accepts it: every
// field in order, type 0, name and add of letters and digits within their
// lengths, a score in decimal without sign or leading zeros that fits 32
// bits, key X, p of letters and digits, and exactly the padding that makes
// the text a multiple of five.
inline std::optional<WorldRecord> ParseRecordText(std::string_view text) {
  WorldRecord r;
  std::string_view rest = text;
  auto field = [&rest](std::string_view key, bool last) -> std::optional<std::string_view> {
    if (rest.substr(0, key.size()) != key) return std::nullopt;
    rest.remove_prefix(key.size());
    if (last) return std::string_view{};
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    std::string_view value = rest.substr(0, bar);
    rest.remove_prefix(bar + 1);
    return value;
  };
  const auto type = field("type=", false);
  const auto name = field("name=", false);
  const auto score = field("score=", false);
  const auto key = field("key=", false);
  const auto p = field("p=", false);
  const auto add = field("add=", false);
  if (!type || !name || !score || !key || !p || !add || !field("z=", true)) return std::nullopt;
  if (*type != "0" || *key != "X") return std::nullopt;
  if (name->size() > MaxNameLength || !IsLettersAndDigits(*name)) return std::nullopt;
  if (add->size() > MaxAddLength || !IsLettersAndDigits(*add)) return std::nullopt;
  if (!IsLettersAndDigits(*p)) return std::nullopt;
  if (score->empty() || score->size() > 10 || (score->size() > 1 && (*score)[0] == '0'))
    return std::nullopt;
  uint64_t value = 0;
  for (char c : *score) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  // What is left is the padding: exactly as many zeros as the unpadded text needed.
  const std::size_t unpadded = text.size() - rest.size();
  if (rest.size() != (5 - unpadded % 5) % 5 || rest.find_first_not_of('0') != std::string_view::npos)
    return std::nullopt;
  r.Name = std::string(*name);
  r.Score = static_cast<uint32_t>(value);
  r.P = std::string(*p);
  r.Add = std::string(*add);
  return r;
}

// The version reply: usable only when it begins with exactly "OK"; P is the
// fifth "|"-separated field, empty when the reply has fewer than five "|".
struct VersionReply {
  bool Ok = false;
  std::string P;
};

inline VersionReply ParseVersionReply(std::string_view reply) {
  VersionReply result;
  if (reply.substr(0, 2) != "OK") return result;
  result.Ok = true;
  std::string_view rest = reply;
  for (int i = 0; i < 5; ++i) {
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) {
      result.P.clear();
      continue;
    }
    result.P = std::string(rest.substr(0, bar));
    rest.remove_prefix(bar + 1);
  }
  return result;
}

// Addresses under the publisher's site (scheme and host, e.g.
// "http://127.0.0.1:8480"); one trailing "/" of the site is ignored.
inline std::string SiteBase(std::string_view site) {
  if (!site.empty() && site.back() == '/') site.remove_suffix(1);
  return std::string(site);
}
inline std::string VersionUrl(std::string_view site) {
  return SiteBase(site) + "/cgi/version.pl?version&prg=Tarnwick";
}
inline std::string SubmitUrl(std::string_view site, std::string_view encoded) {
  return SiteBase(site) + "/cgi/version.pl?hs&prg=Tarnwick&inf=" + std::string(encoded);
}
inline std::string WorldPageUrl(std::string_view site) {
  return SiteBase(site) + "/cgi/version.pl?prg=Tarnwick&show&type=0";
}

}  // namespace tw::online
