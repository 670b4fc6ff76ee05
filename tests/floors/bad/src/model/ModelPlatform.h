#pragma once
#include <vector>
#include <cstdint>
#include "platform/Types.h"
