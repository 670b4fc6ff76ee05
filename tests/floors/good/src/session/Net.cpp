#include <enet/enet.h>
#include "enet/enet.h"
#include <netinet/in.h>
#include <net/if.h>
#include "Wire.h"
#include <platform/Types.h>
