#pragma once
#include <vector>
#include "../model/Rules.h"
#include <shell/Form.h>
