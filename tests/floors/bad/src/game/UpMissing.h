#pragma once
#include <vector>
#include "../model/Rules.h"
#include "../net/Gone.h"
