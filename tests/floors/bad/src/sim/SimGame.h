#pragma once
#include <vector>
#include "../model/Rules.h"
#include "../game/Scene.h"
