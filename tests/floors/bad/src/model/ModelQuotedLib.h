#pragma once
#include <vector>
#include <cstdint>
#include "json.hpp"
