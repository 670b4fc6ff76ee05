// The session protocol's parsers: search datagrams and link packets. Whatever
// parses is written back and parses to the same thing.
#include <cstdint>
#include <vector>

#include "FuzzUtil.h"
#include "session/SessionParse.h"

using namespace tw::session;

// Hands the same bytes to each search parser in turn, then to the link packet parser. A search
// parser that rejects them doesn't end the run; only a failed ParsePacket returns early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SearchQuery q;
  if (ParseQuery(data, size, q)) {
    FUZZ_CHECK(IsQuery(data, size));
    const std::vector<uint8_t> b = EncodeQuery(q);
    SearchQuery q2;
    FUZZ_CHECK(ParseQuery(b.data(), b.size(), q2) && q2 == q);
    FUZZ_CHECK(b.size() >= kQuerySize);  // padded: an answer is never larger than the query
  }
  IntroducerNote n;
  // A Cookie note may have a zero address or port; any other type that parses must have both
  // nonzero.
  if (ParseIntroducerNote(data, size, n))
    FUZZ_CHECK(IsTraversalDatagram(data, size) && (n.Type == IntroducerNote::Cookie || (n.Ip != 0 && n.Port != 0)));
  // A reported peer must fit in 12 bits, so 4095 at most.
  if (auto peer = OversizedFragmentPeer(data, size, 65536)) FUZZ_CHECK(*peer <= 0x0FFF);
  SearchAnswer a;
  if (ParseAnswer(data, size, a)) {
    const std::vector<uint8_t> b = EncodeAnswer(a);
    SearchAnswer a2;
    FUZZ_CHECK(ParseAnswer(b.data(), b.size(), a2) && a2 == a);
  }

  const Packet p = ParsePacket(data, size);
  // Checked before Ok, because a nonempty datagram has a type even when the rest of it fails to
  // parse.
  FUZZ_CHECK(p.HasType == (size > 0));
  if (!p.Ok) return 0;
  std::vector<uint8_t> b;
  switch (p.Type) {
    case kGame:
      // The payload points into the input just past the type byte, not at a copy, so `data` must
      // outlive `p`. A 5-byte packet gives the 4-byte minimum.
      FUZZ_CHECK(p.Payload == data + 1 && p.PayloadSize == size - 1);
      FUZZ_CHECK(p.PayloadSize >= 4 && p.PayloadSize <= kMaxGamePayload);
      b = EncodeGame(p.Payload, p.PayloadSize);
      break;
    case kJoin:
      b = EncodeJoin(p.Join);
      break;
    case kWelcome:
      FUZZ_CHECK(!p.Welcome.Roster.empty() && p.Welcome.Roster.size() <= 255);
      b = EncodeWelcome(p.Welcome);
      break;
    case kHello:
      b = EncodeHello(p.Hello);
      break;
    case kIntroduce:
      b = EncodeIntroduce(p.Introduce);
      break;
    case kRelay:
    case kRelayed: {
      const RelayPacket& r = p.Relay;
      FUZZ_CHECK(r.Peer != 0);
      // Only game relays carry a raw payload, so an introduction's body is encoded again from its
      // parsed fields.
      FUZZ_CHECK((r.Kind == kRelayGame) == (r.Payload != nullptr));
      const std::vector<uint8_t> intro = EncodeIntroduceBody(r.Introduce);
      const bool isIntro = r.Kind == kRelayIntroduce;
      b = EncodeRelay(p.Type, r.Peer,
                      EncodeRelayBody(r.Kind, r.Seq, r.Kind == kRelayHello ? &r.Hello : nullptr,
                                      isIntro ? intro.data() : r.Payload, isIntro ? intro.size() : r.PayloadSize));
      break;
    }
    default:
      // A string literal is never null, so its negation always fails the check. A new packet type
      // needs its own case above.
      FUZZ_CHECK(!"an unknown type parsed");
  }
  const Packet p2 = ParsePacket(b.data(), b.size());
  FUZZ_CHECK(p2.Ok && p2.Type == p.Type);
  // Members that belong to other packet types are compared too, so they must come out equal from
  // both parses.
  FUZZ_CHECK(p2.Join == p.Join && p2.Welcome == p.Welcome && p2.Hello == p.Hello);
  FUZZ_CHECK(p2.Introduce == p.Introduce && p2.Relay.Peer == p.Relay.Peer && p2.Relay.Kind == p.Relay.Kind &&
             p2.Relay.Seq == p.Relay.Seq && p2.Relay.Hello == p.Relay.Hello &&
             p2.Relay.Introduce == p.Relay.Introduce &&
             p2.Relay.PayloadSize == p.Relay.PayloadSize);
  FUZZ_CHECK(p2.PayloadSize == p.PayloadSize);
  return 0;
}
