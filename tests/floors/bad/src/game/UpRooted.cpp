#pragma once
#include <vector>
#include "../model/Rules.h"
#include "ui/UiPart.h"
