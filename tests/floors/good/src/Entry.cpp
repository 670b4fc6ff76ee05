#include "shell/Form.h"
#include <SDL.h>
