#include "platform/widgets/message_box_widget.h"
