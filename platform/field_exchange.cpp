#include "platform/field_exchange.h"
