#pragma once
#include "formats/Archive.h"
