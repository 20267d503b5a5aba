#include "storage_bucket.h"
