#include "escpos_decoder.h"
