#pragma once
#include <vector>
#include "../model/Rules.h"
#include "../../tests/support/Doubles.h"
