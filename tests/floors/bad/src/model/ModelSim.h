#pragma once
#include <vector>
#include <cstdint>
#include "sim/World.h"
