#pragma once
#include "model/Rules.h"
