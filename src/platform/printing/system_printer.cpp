#include "platform/printing/system_printer.h"
