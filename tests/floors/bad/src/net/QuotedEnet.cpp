#pragma once
#include <vector>
#include "../model/Rules.h"
#include "enet/enet.h"
