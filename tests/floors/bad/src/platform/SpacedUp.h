#pragma once
#include <vector>
#include <cstdint>
  #  include   "session/Wire.h"
