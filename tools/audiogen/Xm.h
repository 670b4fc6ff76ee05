// A minimal model of an FT2 extended module and its writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audiogen {

// XM note numbers: 1 = C-0, 49 = C-4, 97 = key off.
constexpr uint8_t kKeyOff = 97;

struct XmCell {
  uint8_t Note = 0, Instrument = 0, Volume = 0, Effect = 0, Param = 0;
  bool Empty() const { return !Note && !Instrument && !Volume && !Effect && !Param; }
};

struct XmPattern {
  int Rows = 64;
  int Channels = 0;
  std::vector<XmCell> Cells;  // row-major
  XmPattern(int rows, int channels) : Rows(rows), Channels(channels), Cells(rows * channels) {}
  XmCell& At(int row, int channel) { return Cells.at(row * Channels + channel); }
};

struct XmEnvelopePoint {
  uint16_t Tick = 0, Value = 0;  // value 0..64
};

struct XmInstrument {
  std::string Name;
  // The sample: mono, -1..1, recorded at Rate with its fundamental at BaseHz
  // (an unpitched sound uses BaseHz 261.63 so that C-4 plays it at its own rate).
  std::vector<double> Data;
  double Rate = 44100, BaseHz = 261.6256;
  int LoopStart = 0, LoopLength = 0;  // in samples; length 0 = no loop
  int SampleVolume = 64;              // 0..64
  int Panning = 128;                  // 0..255
  std::vector<XmEnvelopePoint> VolumeEnvelope;
  int SustainPoint = -1;  // index into VolumeEnvelope, -1 = none
  int Fadeout = 0;        // 0..4095
  int VibratoDepth = 0, VibratoRate = 0, VibratoSweep = 0;
};

struct XmModule {
  std::string Name;
  int Channels = 8;
  int Speed = 6, Bpm = 125;
  int RestartPosition = 0;
  std::vector<uint8_t> Orders;
  std::vector<XmPattern> Patterns;
  std::vector<XmInstrument> Instruments;
};

// Serialises the module; throws std::runtime_error on a model that XM cannot hold.
std::vector<uint8_t> WriteXm(const XmModule& m);

// Seconds from the first order to the end of the order list, following speed (Fxx) changes.
double SongSeconds(const XmModule& m);

}  // namespace audiogen
