#include "platform/printing/escpos.h"
