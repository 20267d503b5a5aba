#include "fake_receipt_printer.h"
