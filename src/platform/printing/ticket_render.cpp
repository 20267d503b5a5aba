#include "platform/printing/ticket_render.h"
