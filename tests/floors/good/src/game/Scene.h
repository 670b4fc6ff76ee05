#pragma once
#include "../sim/World.h"
#include "platform/Types.h"
#include "session/Wire.h"
#include "Sprites.h"
#include <vector>
