#include "realtime_socket.h"
