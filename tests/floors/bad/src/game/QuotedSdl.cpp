#pragma once
#include <vector>
#include "../model/Rules.h"
#include "SDL.h"
