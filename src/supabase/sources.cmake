# Sources of the backend client library (target tavelo_supabase, see src/CMakeLists.txt).
set(TAVELO_SUPABASE_SOURCES
    supabase/backend_error.h supabase/backend_error.cpp
    supabase/json.h supabase/json.cpp
    supabase/network.h supabase/network.cpp
    supabase/client.h supabase/client.cpp
    supabase/auth.h supabase/auth.cpp
    supabase/postgrest_query.h supabase/postgrest_query.cpp
    supabase/storage_bucket.h supabase/storage_bucket.cpp
    supabase/timer_source.h supabase/timer_source.cpp
    supabase/realtime_socket.h supabase/realtime_socket.cpp
    supabase/realtime_channel.h supabase/realtime_channel.cpp
    supabase/supabase.h supabase/supabase.cpp
)

