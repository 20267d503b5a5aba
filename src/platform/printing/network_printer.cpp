#include "platform/printing/network_printer.h"
