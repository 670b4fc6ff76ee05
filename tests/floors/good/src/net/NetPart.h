#pragma once
#include "../game/Scene.h"
#include <game/Sprites.h>
