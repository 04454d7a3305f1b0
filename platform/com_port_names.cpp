#include "platform/com_port_names.h"
