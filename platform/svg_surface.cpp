#include "platform/svg_surface.h"
