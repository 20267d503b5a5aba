#include "timer_source.h"
