#include <SDL.h>
#include "SDL_ttf.h"
#include <sys/time.h>
#include <curl/curl.h>
#include "Types.h"
#include "platform/Types.h"
