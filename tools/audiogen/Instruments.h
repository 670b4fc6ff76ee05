// The instruments of both songs, synthesised from scratch.
#pragma once

#include "Xm.h"

namespace audiogen {

XmInstrument MakePluck(const char* name, double brightness, int panning);
XmInstrument MakeBass();
XmInstrument MakeFlute();
XmInstrument MakeLead();
XmInstrument MakePad(const char* name, int attackTicks, int fadeout);
XmInstrument MakeKick();
XmInstrument MakeSnare();
XmInstrument MakeRim();
XmInstrument MakeHat(bool open);
XmInstrument MakeShaker();
XmInstrument MakeSurf();

}  // namespace audiogen
