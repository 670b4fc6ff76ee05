#include "../net/NetPart.h"
#include "net/NetPart.h"
#include "model/Rules.h"
