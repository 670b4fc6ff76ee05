#pragma once
#include "Step.h"
#include "../model/Rules.h"
#include "model/Random.h"
#include <stdint.h>
#  include <unordered_map>
