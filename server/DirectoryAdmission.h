// Whether the session directory takes one more registration: the rule both
// tables follow (in memory here, in PostgreSQL the same in SQL,
// directory_register_fair in PgSchema.cpp), so that a few hundred /24s
// cannot fill it against everyone else.
//
// - per address (an IPv6 /64), per /24 (/48) and per /16 (/32): fixed caps;
// - a fair share: once the directory is half full, a /24 (/48) takes more
//   only while it holds less than the room (all but the reserve) divided
//   among the /24s holding entries, itself counted (never less than the
//   per-address cap);
// - a reserve: the last tenth of the room is kept for /24s (/48s) holding
//   no entry, one registration each; so a host behind a fresh /24 always
//   registers while fewer /24s than the reserve came after the directory
//   filled.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "AddressKey.h"
#include "SessionDirectory.h"

namespace tw::world {

// A /16 of IPv4 or a /32 of IPv6 (one provider's block, often).
inline std::string WidePrefixKey(const std::string& numericAddress) {
  return address_key_detail::Masked(numericAddress, 16, 32);
}

// What the registering source's neighbourhoods hold now, its session's
// own entry left out (a registration takes its place).
struct DirectoryHeld {
  size_t Entries = 0;   // in all
  size_t Address = 0;   // by its address
  size_t Prefix = 0;    // by its /24 (/48)
  size_t Wide = 0;      // by its /16 (/32)
  size_t Prefixes = 0;  // /24s (/48s) holding an entry, its own among them if it holds one
};

enum class Admission { Ok, Address, Prefix, WidePrefix, FairShare, Reserve, Full };

inline size_t ReservedEntries(const DirectoryLimits& l) { return l.MaxEntries / 10; }

// A /24's share once the directory is half full.
inline size_t FairShare(const DirectoryLimits& l, size_t prefixes) {
  const size_t room = l.MaxEntries - ReservedEntries(l);
  return std::max(l.MaxPerAddress, room / std::max<size_t>(1, prefixes));
}

inline Admission Admit(const DirectoryLimits& l, const DirectoryHeld& h) {
  if (h.Address >= l.MaxPerAddress) return Admission::Address;
  if (h.Prefix >= l.MaxPerPrefix) return Admission::Prefix;
  if (h.Wide >= l.MaxPerWidePrefix) return Admission::WidePrefix;
  if (h.Entries >= l.MaxEntries) return Admission::Full;
  if (h.Prefix > 0 && h.Entries >= l.MaxEntries - ReservedEntries(l)) return Admission::Reserve;
  if (h.Entries >= l.MaxEntries / 2 && h.Prefix >= FairShare(l, h.Prefixes + (h.Prefix == 0 ? 1 : 0)))
    return Admission::FairShare;
  return Admission::Ok;
}

// The answer to a refused registration: the caps and the share are the
// source's own doing (403), the rest the directory's room (503).
inline DirectoryReply Refused(Admission a) {
  if (a == Admission::Full || a == Admission::Reserve) return {503, "ERR|directory full"};
  return {403, "ERR|too many sessions"};
}

}  // namespace tw::world
