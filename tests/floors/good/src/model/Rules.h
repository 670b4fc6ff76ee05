#pragma once
#include "Random.h"
#include "model/Random.h"
#include <array>
#include <math.h>
#include <string_view>
