#pragma once
#include <vector>
#include "../model/Rules.h"
#include <boost/optional.hpp>
