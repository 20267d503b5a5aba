#include "platform/printing/qr_code.h"
