#pragma once
#include <vector>
#include "../model/Rules.h"
#include <sys/socket.h>
