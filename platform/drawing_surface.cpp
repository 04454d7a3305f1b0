#include "platform/drawing_surface.h"
