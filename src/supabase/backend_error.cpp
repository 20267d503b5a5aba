#include "backend_error.h"
