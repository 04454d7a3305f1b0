#include "platform/recording_surface.h"
