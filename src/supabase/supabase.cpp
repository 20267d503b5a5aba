#include "supabase.h"
