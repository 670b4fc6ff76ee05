#pragma once
#include <vector>
#include "../model/Rules.h"
#include <platform/Types.h>
