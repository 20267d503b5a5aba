#include "platform/printing/ticket_slip.h"
