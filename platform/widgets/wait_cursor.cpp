#include "platform/widgets/wait_cursor.h"
