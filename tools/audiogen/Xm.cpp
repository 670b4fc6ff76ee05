/*
 * Turns an in-memory module into the bytes of an XM file, and works out a song's playing time. The
 * output is a header with the order table, then the patterns, then the instruments, each followed
 * by its own sample. Readers find fields by position, so the order and width of the writes are the
 * format itself. Broken limits throw, so a caller gets a complete file or none.
 */
#include "Xm.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace audiogen {
namespace {

// Growing byte buffer; multi-byte values go low byte first, and Text cuts or zero-pads to exactly
// n bytes.
class Out {
 public:
  std::vector<uint8_t> B;
  void U8(int v) { B.push_back(static_cast<uint8_t>(v)); }
  void U16(int v) {
    U8(v & 0xff);
    U8((v >> 8) & 0xff);
  }
  void U32(uint32_t v) {
    U16(v & 0xffff);
    U16(v >> 16);
  }
  void Text(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) U8(i < s.size() ? s[i] : 0);
  }
  void Zeros(size_t n) { B.insert(B.end(), n, 0); }
};

// Relative note and finetune that make note C-4 sound at 261.63 Hz.
void Tuning(const XmInstrument& in, int& relative, int& finetune) {
  // Semitones between the wanted pitch and XM's 8363 Hz reference for C-4. At 44100 Hz with BaseHz
  // 261.6256 this is about 28.78, giving relative 29 and finetune -28 (in 1/128 semitones).
  double x = 12.0 * std::log2(261.6256 * in.Rate / (in.BaseHz * 8363.0));
  relative = static_cast<int>(std::lround(x));
  finetune = static_cast<int>(std::lround((x - relative) * 128.0));
  finetune = std::clamp(finetune, -128, 127);
  if (relative < -96 || relative > 95) throw std::runtime_error("sample rate out of range: " + in.Name);
}

void WritePattern(Out& o, const XmPattern& p) {
  // Cells are packed into their own buffer first because their byte count precedes them.
  Out data;
  for (const XmCell& c : p.Cells) {
    if (c.Empty()) {
      data.U8(0x80);
      continue;
    }
    // The low bits say which fields follow; zero fields are left out. Note 49 with instrument 1
    // alone becomes 0x83, 49, 1.
    int mask = 0x80 | (c.Note ? 1 : 0) | (c.Instrument ? 2 : 0) | (c.Volume ? 4 : 0) | (c.Effect ? 8 : 0) |
               (c.Param ? 16 : 0);
    data.U8(mask);
    if (c.Note) data.U8(c.Note);
    if (c.Instrument) data.U8(c.Instrument);
    if (c.Volume) data.U8(c.Volume);
    if (c.Effect) data.U8(c.Effect);
    if (c.Param) data.U8(c.Param);
  }
  if (data.B.size() > 0xffff) throw std::runtime_error("pattern too large");
  o.U32(9);
  o.U8(0);
  o.U16(p.Rows);
  o.U16(static_cast<int>(data.B.size()));
  o.B.insert(o.B.end(), data.B.begin(), data.B.end());
}

void WriteInstrument(Out& o, const XmInstrument& in) {
  o.U32(263);
  o.Text(in.Name, 22);
  o.U8(0);
  o.U16(1);
  o.U32(40);
  o.Zeros(96);  // every note plays sample 0
  if (in.VolumeEnvelope.size() > 12) throw std::runtime_error("envelope too long: " + in.Name);
  for (size_t i = 0; i < 12; ++i) {
    XmEnvelopePoint p = i < in.VolumeEnvelope.size() ? in.VolumeEnvelope[i] : XmEnvelopePoint{};
    o.U16(p.Tick);
    o.U16(p.Value);
  }
  o.Zeros(48);  // panning envelope
  o.U8(static_cast<int>(in.VolumeEnvelope.size()));
  o.U8(0);
  o.U8(std::max(in.SustainPoint, 0));
  o.U8(0);
  o.U8(0);
  o.Zeros(3);
  // Bit 0 turns the envelope on and bit 1 its sustain, so a SustainPoint of -1, stored as 0 above,
  // is not taken for point 0.
  int type = in.VolumeEnvelope.empty() ? 0 : (1 | (in.SustainPoint >= 0 ? 2 : 0));
  o.U8(type);
  o.U8(0);
  o.U8(0);  // vibrato: sine
  o.U8(in.VibratoSweep);
  o.U8(in.VibratoDepth);
  o.U8(in.VibratoRate);
  o.U16(in.Fadeout);
  o.Zeros(22);  // reserved: header is 263 bytes

  int relative, finetune;
  Tuning(in, relative, finetune);
  uint32_t length = static_cast<uint32_t>(in.Data.size());
  bool loop = in.LoopLength > 0;
  if (loop && (in.LoopStart < 0 || static_cast<size_t>(in.LoopStart + in.LoopLength) > in.Data.size()))
    throw std::runtime_error("loop outside sample: " + in.Name);
  // Length and loop fields count bytes, hence two per 16-bit sample.
  o.U32(length * 2);
  o.U32(loop ? in.LoopStart * 2 : 0);
  o.U32(loop ? in.LoopLength * 2 : 0);
  o.U8(in.SampleVolume);
  o.U8(finetune & 0xff);
  o.U8((loop ? 1 : 0) | 0x10);  // forward loop, 16-bit
  o.U8(in.Panning);
  o.U8(relative & 0xff);
  o.U8(0);
  o.Text(in.Name, 22);

  int16_t prev = 0;
  for (double x : in.Data) {
    int16_t s = static_cast<int16_t>(std::lround(std::clamp(x, -1.0, 1.0) * 32767.0));
    // Samples are stored as differences that wrap at 16 bits. From -32767 to 32767 the step 65534
    // is stored as -2, and the reader's sum wraps back to 32767.
    o.U16(static_cast<uint16_t>(static_cast<int16_t>(s - prev)));
    prev = s;
  }
}

}  // namespace

std::vector<uint8_t> WriteXm(const XmModule& m) {
  if (m.Orders.empty() || m.Orders.size() > 256) throw std::runtime_error("bad order list");
  for (uint8_t p : m.Orders)
    if (p >= m.Patterns.size()) throw std::runtime_error("order names a missing pattern");
  Out o;
  o.Text("Extended Module: ", 17);
  o.Text(m.Name, 20);
  o.U8(0x1a);
  o.Text("Tarnwick audiogen", 20);
  o.U16(0x0104);
  // Header size counted from this field: 4 bytes, eight 16-bit values and the 256-byte order
  // table.
  o.U32(276);
  o.U16(static_cast<int>(m.Orders.size()));
  o.U16(m.RestartPosition);
  o.U16(m.Channels);
  o.U16(static_cast<int>(m.Patterns.size()));
  o.U16(static_cast<int>(m.Instruments.size()));
  o.U16(1);  // linear frequency table
  o.U16(m.Speed);
  o.U16(m.Bpm);
  for (int i = 0; i < 256; ++i) o.U8(i < static_cast<int>(m.Orders.size()) ? m.Orders[i] : 0);
  for (const XmPattern& p : m.Patterns) {
    // The channel count is stored only once, in the header, so every pattern must share it.
    if (p.Channels != m.Channels) throw std::runtime_error("pattern channel count");
    WritePattern(o, p);
  }
  for (const XmInstrument& in : m.Instruments) WriteInstrument(o, in);
  return o.B;
}

double SongSeconds(const XmModule& m) {
  int speed = m.Speed, bpm = m.Bpm;
  double seconds = 0;
  for (uint8_t order : m.Orders) {
    const XmPattern& p = m.Patterns[order];
    for (int r = 0; r < p.Rows; ++r) {
      for (int c = 0; c < p.Channels; ++c) {
        const XmCell& cell = p.Cells[r * p.Channels + c];
        // Values 1 to 31 set the speed, higher ones the tempo. The change counts from this whole
        // row and carries into later patterns.
        if (cell.Effect == 0x0f && cell.Param) (cell.Param < 32 ? speed : bpm) = cell.Param;
      }
      // A tick lasts 2.5 / bpm seconds and a row has speed ticks: 6 * 2.5 / 125 = 0.12 s.
      seconds += speed * 2.5 / bpm;
    }
  }
  return seconds;
}

}  // namespace audiogen
