/*
 * Composes two tracker modules from chord names and melody strings. Each song describes its
 * sections as small structs; a pattern builder parses the chords, derives the accompaniment bar by
 * bar, and writes notes through Writer into a 64-row pattern. The melody goes in last, from text
 * whose bar lengths are checked. Instrument numbers are 1-based positions in the module's
 * instrument list, and Orders refers to patterns by the position at which they were pushed, so
 * those lists and the enums must change together. Malformed notes, chords or bars throw while the
 * song is being built.
 */
#include "Songs.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>

#include "Instruments.h"

namespace audiogen {
namespace {

constexpr int kRowsPerBar = 16;  // sixteenth notes, four bars a pattern

// "C#5" -> MIDI number (C4 = 60).
int Midi(const std::string& name) {
  static const std::map<char, int> pc{{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
  size_t i = 0;
  int n = pc.at(name.at(i++));
  if (name.at(i) == '#') n++, i++;
  else if (name.at(i) == 'b') n--, i++;
  // "C#5" gives 1 + 12 * 6 = 73. An unknown letter or a missing octave throws from at() or stoi.
  return n + 12 * (std::stoi(name.substr(i)) + 1);
}

uint8_t XmNote(int midi) {
  // Module notes run from 1 to 96, so MIDI 12 to 107 is accepted; middle C, 60, becomes 49.
  int n = midi - 11;
  if (n < 1 || n > 96) throw std::runtime_error("note out of range");
  return static_cast<uint8_t>(n);
}

struct Chord {
  int Root;                  // pitch class
  std::vector<int> Tones;    // intervals above the root
};

// "F#m7", "Gmaj7", "A7", "Asus4", "E", "Dm".
Chord ParseChord(const std::string& s) {
  size_t i = 1;
  std::string root = s.substr(0, 1);
  if (i < s.size() && (s[i] == '#' || s[i] == 'b')) root += s[i++];
  std::string q = s.substr(i);
  // Midi needs an octave, so "0" is added and then removed by the modulo: "F#0" is 18, leaving
  // pitch class 6.
  Chord c{Midi(root + "0") % 12, {}};
  if (q == "") c.Tones = {0, 4, 7};
  else if (q == "m") c.Tones = {0, 3, 7};
  else if (q == "7") c.Tones = {0, 4, 7, 10};
  else if (q == "maj7") c.Tones = {0, 4, 7, 11};
  else if (q == "m7") c.Tones = {0, 3, 7, 10};
  else if (q == "sus4") c.Tones = {0, 5, 7};
  else if (q == "add9") c.Tones = {0, 4, 7, 14};
  else throw std::runtime_error("chord " + s);
  return c;
}

std::vector<Chord> Chords(const std::string& list) {
  std::istringstream in(list);
  std::vector<Chord> out;
  for (std::string w; in >> w;) out.push_back(ParseChord(w));
  return out;
}

// The lowest note of pitch class pc at or above `from`.
int Above(int pc, int from) {
  // The second modulo is needed because % keeps the sign in C++: for pitch class 9 from 50, -41 %
  // 12 is -5, which becomes 7 and gives 57.
  int n = from + ((pc - from) % 12 + 12) % 12;
  return n;
}

// Upper voices of a chord within an octave from `low` (drops the root of four-note chords).
std::vector<int> Voicing(const Chord& c, int low) {
  std::vector<int> v;
  // Every chord ParseChord accepts has three or four tones, so the result is three notes, which
  // fits the three pad channels. Dmaj7 from F#4 gives F#4, A4, C#5.
  size_t first = c.Tones.size() > 3 ? 1 : 0;
  for (size_t i = first; i < c.Tones.size(); ++i) v.push_back(Above((c.Root + c.Tones[i]) % 12, low));
  std::sort(v.begin(), v.end());
  return v;
}

// Writes into a pattern it only refers to, so the pattern must outlive it. Later writes to a cell
// replace earlier ones, and the pattern builders use this.
class Writer {
 public:
  Writer(XmPattern& p) : p_(p) {}
  void Note(int row, int ch, int midi, int ins, int vol = 64) {
    XmCell& c = p_.At(row, ch);
    c.Note = XmNote(midi);
    c.Instrument = static_cast<uint8_t>(ins);
    // In the volume column 0x10 to 0x50 mean set volume 0 to 64, so even volume 0 differs from an
    // empty cell.
    c.Volume = static_cast<uint8_t>(0x10 + std::clamp(vol, 0, 64));
  }
  void Off(int row, int ch) {
    // A key-off past the last row is dropped, so callers may place one just after a note that ends
    // the pattern.
    if (row < p_.Rows) p_.At(row, ch).Note = kKeyOff;
  }
  void Effect(int row, int ch, int fx, int param) {
    p_.At(row, ch).Effect = static_cast<uint8_t>(fx);
    p_.At(row, ch).Param = static_cast<uint8_t>(param);
  }
  // "A4/4 r/2 F#5/6 | ..." : pitch/rows, r = rest, | = bar line (ignored).
  // `shift` transposes by semitones; a note followed by a rest gets a key-off.
  void Melody(int ch, int ins, int row, const std::string& text, int vol, int shift = 0) {
    std::istringstream in(text);
    bool sounding = false;
    const int start = row;
    for (std::string w; in >> w;) {
      if (w == "|") {
        // Rows are counted from the melody's start, so a wrong length is caught at the next bar
        // line, before it shifts the rest of the tune.
        if ((row - start) % kRowsPerBar) throw std::runtime_error("bar of wrong length: " + text);
        continue;
      }
      size_t slash = w.find('/');
      int len = std::stoi(w.substr(slash + 1));
      std::string pitch = w.substr(0, slash);
      if (pitch == "r") {
        // Only the first rest after a note writes a key-off. Consecutive notes need none, as a new
        // note replaces the old one on its channel.
        if (sounding) Off(row, ch);
        sounding = false;
      } else {
        Note(row, ch, Midi(pitch) + shift, ins, vol);
        sounding = true;
      }
      row += len;
    }
    // The last bar has no closing bar line, so this check covers it. The lengths must add up to
    // the whole pattern.
    if (row != start + p_.Rows) throw std::runtime_error("melody does not fill the pattern: " + text);
  }

 private:
  XmPattern& p_;
};

// ---------------------------------------------------------------- menu song

enum MenuIns { mFlute = 1, mPluck, mBass, mPad, mKick, mRim, mShaker, mSurf };
// The last entry is the channel count, used for both the patterns and the module; add channels
// before it.
enum MenuCh { cMel, cArp, cBass, cPad1, cPad2, cPad3, cKick, cRim, cShaker, cSurf, cMenuChannels };

// Filled by position in MenuSong, so the order of the fields matters. Chords needs at least four
// names, one per bar; at() throws on fewer.
struct MenuSection {
  std::string Chords;
  std::string Melody;  // empty = the melody rests
  bool Drums = true;
  bool Bridge = false;
};

XmPattern MenuPattern(const MenuSection& s) {
  XmPattern p(64, cMenuChannels);
  Writer w(p);
  auto chords = Chords(s.Chords);
  for (int bar = 0; bar < 4; ++bar) {
    const Chord& c = chords.at(bar);
    // Wraps round, so the last bar leads to this section's own first chord, whichever pattern the
    // order list plays next.
    const Chord& next = chords.at((bar + 1) % 4);
    int r0 = bar * kRowsPerBar;
    // Picked guitar: root, fifth, octave, third, fifth up and back, in eighths.
    int root = Above(c.Root, Midi("D3"));
    // Takes the chord's second tone, so the line follows major and minor, while the fifth is fixed
    // at 7, true of every chord ParseChord knows. Bm7 gives 59, 66, 71, 74, 78, 74, 71, 66.
    int third = root + c.Tones[1] + 12;
    std::vector<int> arp{root, root + 7, root + 12, third, root + 19, third, root + 12, root + 7};
    if (s.Bridge) arp = {root + 12, third, root + 19, root + 24, root + 19, third, root + 12, third};
    for (int i = 0; i < 8; ++i) w.Note(r0 + 2 * i, cArp, arp[i], mPluck, i % 2 ? 34 : 48);
    // Bass: root, a push on the and of two, the fifth, a walk toward the next chord.
    int b = Above(c.Root, Midi("D2"));
    int nb = Above(next.Root, Midi("D2"));
    w.Note(r0, cBass, b, mBass, 58);
    w.Note(r0 + 6, cBass, b, mBass, 44);
    w.Note(r0 + 10, cBass, b + 7, mBass, 48);
    // Approaches the next root by a semitone, from below if it lies higher and from above
    // otherwise: D2 (38) to B2 (47) plays 46, A2 (45) to D2 (38) plays 39.
    w.Note(r0 + 14, cBass, nb > b ? nb - 1 : nb + 1, mBass, 40);
    // Pad: the chord's upper voices, swelling with every bar like the tide.
    auto v = Voicing(c, Midi("F#4"));
    for (size_t i = 0; i < v.size() && i < 3; ++i) w.Note(r0, cPad1 + static_cast<int>(i), v[i], mPad, 22);
    // Drums: a soft half-time kick, a rim click on three, an easy shaker.
    if (s.Drums) {
      w.Note(r0, cKick, Midi("C4"), mKick, 46);
      w.Note(r0 + 10, cKick, Midi("C4"), mKick, 32);
      w.Note(r0 + 8, cRim, Midi("C4"), mRim, s.Bridge ? 30 : 44);
      // Rows off the beat are louder than rows on it, which gives the shaker its sway.
      for (int i = 0; i < 16; i += 2) w.Note(r0 + i, cShaker, Midi("C4"), mShaker, i % 4 ? 26 : 16);
      if (bar == 3) w.Note(r0 + 15, cShaker, Midi("C4"), mShaker, 12);
    } else if (bar >= 2) {
      // Without drums, a faint shaker in the last two bars prepares the entry of the next section.
      for (int i = 0; i < 16; i += 2) w.Note(r0 + i, cShaker, Midi("C4"), mShaker, i % 4 ? 20 : 10);
    }
    // The sea, every two bars.
    if (bar % 2 == 0) w.Note(r0, cSurf, Midi(bar == 0 ? "C4" : "A#3"), mSurf, 34);
  }
  if (!s.Melody.empty()) w.Melody(cMel, mFlute, 0, s.Melody, 50);
  return p;
}

// ---------------------------------------------------------------- play song

enum PlayIns { pLead = 1, pPluck, pBass, pPad, pKick, pSnare, pHat, pOpenHat };
// As in the menu song, the last entry is the channel count.
enum PlayCh { qLead, qHarm, qArp, qBass, qKick, qSnare, qHat, qPad1, qPad2, qPad3, qPlayChannels };

struct PlaySection {
  std::string Chords;
  std::string Melody;
  int Harmony = 0;     // 0 none, else the lead doubled a diatonic third below
  bool Break = false;  // half-time drums, sustained chords
  bool Fill = false;   // snare fill in the last bar
  bool Intro = false;  // no lead, lighter drums
  int Octave = 0;      // lead transposition in octaves
};

// A minor scale steps for the harmony line.
int ThirdBelow(int midi) {
  static const int scale[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  int pc = midi % 12;
  for (int i = 0; i < 7; ++i)
    if (scale[i] == pc) {
      // Five steps up in a seven-note scale is two steps down: E (index 4) leads to index 2, C.
      // The loop then finds the nearest C below, so E5 (76) gives C5 (72).
      int target = scale[(i + 5) % 7];
      int n = midi - 1;
      while (n % 12 != target) --n;
      return n;
    }
  // Not in the scale (G#): a major third below.
  return midi - 4;
}

XmPattern PlayPattern(const PlaySection& s) {
  XmPattern p(64, qPlayChannels);
  Writer w(p);
  auto chords = Chords(s.Chords);
  for (int bar = 0; bar < 4; ++bar) {
    const Chord& c = chords.at(bar);
    int r0 = bar * kRowsPerBar;
    // Sixteenth-note picking over the chord.
    int root = Above(c.Root, Midi("A3"));
    // Index 1 is the chord's third, or its fourth in a sus4; Am gives 57, 60, 64, 69. `shape`
    // picks from these four, so its values must stay within 0..3.
    std::vector<int> tones{root, root + c.Tones[1], root + 7, root + 12};
    static const int shape[16] = {0, 1, 2, 3, 2, 1, 2, 3, 0, 1, 2, 3, 2, 3, 1, 2};
    // A break plays every second entry of the same shape, turning sixteenths into eighths.
    for (int i = 0; i < 16; i += s.Break ? 2 : 1)
      w.Note(r0 + i, qArp, tones[shape[i]], pPluck, i % 4 == 0 ? 44 : (i % 2 ? 28 : 34));
    // Driving octave bass in eighths.
    int b = Above(c.Root, Midi("E2"));
    // Even eighths play the root and odd ones the octave above, with the beats accented.
    for (int i = 0; i < 16; i += 2) w.Note(r0 + i, qBass, b + ((i / 2) % 2 ? 12 : 0), pBass, (i % 4) ? 44 : 56);
    if (s.Break) {
      auto v = Voicing(c, Midi("E4"));
      for (size_t i = 0; i < v.size() && i < 3; ++i) w.Note(r0, qPad1 + static_cast<int>(i), v[i], pPad, 30);
    } else {
      // Offbeat chord stabs.
      auto v = Voicing(c, Midi("E4"));
      for (int at : {2, 6, 10, 14}) {
        for (size_t i = 0; i < v.size() && i < 3; ++i) w.Note(r0 + at, qPad1 + static_cast<int>(i), v[i], pPad, 24);
        // The key-off one row later is what makes these stabs; without it the pad would hold its
        // chord as it does in the break.
        for (size_t i = 0; i < v.size() && i < 3; ++i) w.Off(r0 + at + 1, qPad1 + static_cast<int>(i));
      }
    }
    // Drums.
    const int C4 = Midi("C4");
    if (s.Break) {
      w.Note(r0, qKick, C4, pKick, 56);
      w.Note(r0 + 10, qKick, C4, pKick, 44);
      w.Note(r0 + 8, qSnare, C4, pSnare, 44);
      for (int i = 0; i < 16; i += 4) w.Note(r0 + i + 2, qHat, C4, pHat, 30);
    } else {
      for (int i = 0; i < 16; i += 4) w.Note(r0 + i, qKick, C4, pKick, 60);
      // The intro keeps the snare back until its third bar.
      if (!s.Intro || bar >= 2) {
        w.Note(r0 + 4, qSnare, C4, pSnare, 60);
        w.Note(r0 + 12, qSnare, C4, pSnare, 60);
      }
      for (int i = 0; i < 16; i += 2) w.Note(r0 + i, qHat, C4, i == 14 ? pOpenHat : pHat, i % 4 ? 36 : 22);
    }
    // Must follow the hat loop, since it replaces the closed hat on the first row with an open one
    // that marks the start of the section.
    if (bar == 0 && !s.Intro) w.Note(r0, qHat, C4, pOpenHat, 40);
    if (s.Fill && bar == 3) {
      // Rises from 24 to 52 over the last half bar. It comes after the normal drums and overwrites
      // them, so the backbeat on row 12 drops from 60 to 40.
      for (int i = 8; i < 16; ++i) w.Note(r0 + i, qSnare, C4, pSnare, 24 + 4 * (i - 8));
    }
  }
  if (!s.Melody.empty()) {
    w.Melody(qLead, pLead, 0, s.Melody, 46, 12 * s.Octave);
    if (s.Harmony) {
      // The same rhythm a third below, quieter.
      std::istringstream in(s.Melody);
      std::string harm;
      for (std::string tok; in >> tok;) {
        size_t slash = tok.find('/');
        std::string pitch = tok.substr(0, slash);
        if (tok == "|" || pitch == "r") {
          harm += tok + " ";
          continue;
        }
        static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        int n = ThirdBelow(Midi(pitch));
        // Reverses Midi, writing sharps only: 72 becomes "C" and 72 / 12 - 1 = 5, so "E5/4" turns
        // into "C5/4". The octave shift is added later by Melody, the same for both voices.
        harm += std::string(names[n % 12]) + std::to_string(n / 12 - 1) + tok.substr(slash) + " ";
      }
      w.Melody(qHarm, pLead, 0, harm, 30, 12 * s.Octave);
    }
  }
  return p;
}

// Acts on the instruments already in the module, so it must be called after the list is assigned.
void SetSampleLevel(XmModule& m) {
  // Keep plenty of headroom: ten channels add up.
  for (auto& in : m.Instruments) in.SampleVolume = 48;
}

}  // namespace

XmModule MenuSong() {
  XmModule m;
  m.Name = "Tarnwick Shore";
  m.Channels = cMenuChannels;
  // At 6 ticks a row and four rows a beat, 84 BPM makes a row about 0.18 s and a pattern 11.4 s.
  m.Speed = 6;
  m.Bpm = 84;
  // Must stay in the order of MenuIns, whose first value, 1, is the first entry here.
  m.Instruments = {MakeFlute(), MakePluck("Nylon guitar", 0.35, 104), MakeBass(), MakePad("Sea pad", 24, 500),
                   MakeKick(), MakeRim(), MakeShaker(), MakeSurf()};
  SetSampleLevel(m);

  const std::string A = "Dmaj7 Bm7 Gmaj7 A7";
  const std::string B = "Em7 F#m7 Gmaj7 A";
  const std::string B2 = "Em7 F#m7 G A7";
  const std::string C = "Bm7 Gmaj7 Em7 A7";
  const std::string melA =
      "r/4 A4/2 D5/2 F#5/6 E5/2 | D5/4 B4/4 A4/8 | r/2 G4/2 B4/2 D5/2 F#5/4 E5/4 | E5/8 C#5/4 A4/2 r/2";
  const std::string melA2 =
      "r/4 A4/2 D5/2 F#5/6 A5/2 | B5/6 A5/2 F#5/4 D5/4 | E5/4 F#5/2 G5/2 F#5/4 E5/4 | E5/6 D5/2 C#5/6 r/2";
  const std::string melB =
      "G5/6 F#5/2 E5/4 B4/4 | A5/6 G5/2 F#5/4 C#5/4 | B5/4 A5/4 G5/4 F#5/4 | E5/12 r/4";
  const std::string melB2 =
      "G5/6 F#5/2 E5/4 G5/4 | A5/6 B5/2 C#6/4 A5/4 | D6/6 B5/2 G5/4 B5/4 | A5/8 G5/4 E5/2 r/2";
  const std::string melC = "F#5/12 E5/2 D5/2 | D5/8 B4/6 r/2 | G5/12 F#5/2 E5/2 | E5/8 r/8";

  m.Patterns.push_back(MenuPattern({A, "", false}));      // 0 intro: guitar, pad and the sea
  m.Patterns.push_back(MenuPattern({A, melA}));           // 1
  m.Patterns.push_back(MenuPattern({A, melA2}));          // 2
  m.Patterns.push_back(MenuPattern({B, melB}));           // 3
  m.Patterns.push_back(MenuPattern({B2, melB2}));         // 4
  m.Patterns.push_back(MenuPattern({C, melC, true, true}));  // 5 bridge
  // Numbers are positions in Patterns. The intro plays once in this list, while patterns 2 and 4
  // return after the bridge.
  m.Orders = {0, 1, 2, 3, 4, 5, 2, 4};
  return m;
}

XmModule PlaySong() {
  XmModule m;
  m.Name = "Tarnwick Reel";
  m.Channels = qPlayChannels;
  m.Speed = 6;
  m.Bpm = 140;
  // Must stay in the order of PlayIns, again counted from 1.
  m.Instruments = {MakeLead(),  MakePluck("Steel pluck", 0.8, 150), MakeBass(),   MakePad("Stab", 1, 3000),
                   MakeKick(), MakeSnare(), MakeHat(false), MakeHat(true)};
  SetSampleLevel(m);

  const std::string A = "Am F C G";
  const std::string B = "Dm Am F E";
  const std::string C = "F G Em Am";
  const std::string melA = "A4/2 C5/2 E5/4 D5/2 C5/2 E5/4 | F5/4 E5/2 C5/2 A4/8 | G4/2 C5/2 E5/4 G5/4 E5/4 | D5/8 B4/4 G4/4";
  const std::string melA2 = "A4/2 C5/2 E5/4 D5/2 C5/2 E5/4 | A5/4 G5/2 F5/2 C5/8 | E5/2 F5/2 G5/4 C6/4 B5/4 | G5/6 F5/2 D5/6 r/2";
  const std::string melB = "D5/6 F5/2 A5/4 F5/4 | E5/6 A5/2 C6/4 A5/4 | A5/4 G5/2 F5/2 C5/4 F5/4 | E5/4 G#5/4 B5/4 G#5/4";
  const std::string melB2 = "F5/4 E5/2 D5/2 A5/8 | C6/4 B5/2 A5/2 E5/8 | F5/2 G5/2 A5/4 C6/4 A5/4 | B5/8 G#5/4 E5/2 r/2";
  const std::string melC = "C6/12 B5/4 | D6/12 B5/4 | G5/8 E5/8 | A5/14 r/2";

  // The flags are set by name because Harmony and Break come before them in the struct; a
  // positional list would have to fill those in as well.
  PlaySection intro{A, ""};
  intro.Intro = true;
  intro.Fill = true;
  m.Patterns.push_back(PlayPattern(intro));  // 0
  m.Patterns.push_back(PlayPattern({A, melA}));  // 1
  PlaySection a2{A, melA2};
  a2.Fill = true;
  m.Patterns.push_back(PlayPattern(a2));  // 2
  m.Patterns.push_back(PlayPattern({B, melB}));  // 3
  PlaySection b2{B, melB2};
  b2.Fill = true;
  b2.Harmony = 1;
  m.Patterns.push_back(PlayPattern(b2));  // 4
  PlaySection br{C, melC};
  br.Break = true;
  br.Fill = true;
  m.Patterns.push_back(PlayPattern(br));  // 5
  // Repeats the melody of pattern 1 in the same octave; what is new is the second voice a third
  // below.
  PlaySection high{A, melA};
  high.Harmony = 1;
  m.Patterns.push_back(PlayPattern(high));  // 6
  // Twelve patterns of 64 rows at 140 BPM last about 82 s. Pattern 6 follows the break, so the
  // harmonised theme is its release.
  m.Orders = {0, 1, 2, 3, 4, 1, 2, 5, 6, 2, 3, 4};
  return m;
}

}  // namespace audiogen
