#include "realtime_channel.h"
