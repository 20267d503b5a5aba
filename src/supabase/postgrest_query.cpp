#include "postgrest_query.h"
