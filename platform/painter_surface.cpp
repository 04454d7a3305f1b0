#include "platform/painter_surface.h"
