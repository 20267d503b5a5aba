-- Tavelo console: the active orders with a version of each, so the orders page reads only the
-- order that changed, and its 4-second check compares the list it shows with the database's.
--
-- An order's version is an md5 of its row and its lines' rows as text: any column of the
-- order or of a line that changes, and a line that comes or goes, give another version. The
-- marker of the active orders is their count and an md5 of their versions in byte order; the
-- console works the same marker out from the versions of the orders it shows, so an equal
-- marker means the list shown is the database's list, however it was put together.
--
-- Safe on a project that already has the console's set-up; running it again changes nothing.
-- It needs no superuser rights. SECURITY INVOKER throughout: the caller's row-level security
-- decides which orders and lines count, as for a read of the tables themselves.

-- Every active order (status other than 'completed', as the page's own read filters), or only
-- those of p_ids: its id, version, row as JSON with its lines under order_items (by line id),
-- and its placing time. One statement, so versions and rows come from one snapshot.
CREATE OR REPLACE FUNCTION public.active_orders_versions(p_ids text[] DEFAULT NULL)
RETURNS TABLE (id text, version text, row_json jsonb, created_at timestamptz)
LANGUAGE sql STABLE SECURITY INVOKER SET search_path = '' AS $$
    SELECT o.id::text,
           md5(o::text || coalesce(l.texts, '')),
           to_jsonb(o) || jsonb_build_object('order_items', coalesce(l.rows, '[]'::jsonb)),
           o.created_at
    FROM public.orders AS o
    LEFT JOIN LATERAL (
        SELECT string_agg(i::text, E'\t' ORDER BY i.id) AS texts,
               jsonb_agg(to_jsonb(i) ORDER BY i.id) AS rows
        FROM public.order_items AS i
        WHERE i.order_id = o.id
    ) AS l ON true
    WHERE o.status <> 'completed'
      AND (p_ids IS NULL OR o.id::text = ANY (p_ids))
$$;

-- "<count>:<md5 of the versions, sorted bytewise, joined by commas>".
CREATE OR REPLACE FUNCTION public.active_orders_marker() RETURNS text
LANGUAGE sql STABLE SECURITY INVOKER SET search_path = '' AS $$
    SELECT count(*)::text || ':' ||
           md5(coalesce(string_agg(v.version, ',' ORDER BY v.version COLLATE "C"), ''))
    FROM public.active_orders_versions() AS v
$$;

-- The whole list, newest first (created_at, then id, both descending; no created_at last),
-- each order's version beside it, and the marker of exactly this list.
CREATE OR REPLACE FUNCTION public.active_orders_snapshot() RETURNS jsonb
LANGUAGE sql STABLE SECURITY INVOKER SET search_path = '' AS $$
    SELECT jsonb_build_object(
        'marker', count(*)::text || ':' ||
                  md5(coalesce(string_agg(v.version, ',' ORDER BY v.version COLLATE "C"), '')),
        'orders', coalesce(jsonb_agg(v.row_json ORDER BY v.created_at DESC NULLS LAST,
                                     v.id COLLATE "C" DESC), '[]'::jsonb),
        'versions', coalesce(jsonb_agg(v.version ORDER BY v.created_at DESC NULLS LAST,
                                       v.id COLLATE "C" DESC), '[]'::jsonb))
    FROM public.active_orders_versions() AS v
$$;

-- The orders of p_ids that are active now, in the same shape; an id left out is gone, completed
-- or hidden from the caller.
CREATE OR REPLACE FUNCTION public.active_orders_by_id(p_ids text[]) RETURNS jsonb
LANGUAGE sql STABLE SECURITY INVOKER SET search_path = '' AS $$
    SELECT jsonb_build_object(
        'orders', coalesce(jsonb_agg(v.row_json ORDER BY v.created_at DESC NULLS LAST,
                                     v.id COLLATE "C" DESC), '[]'::jsonb),
        'versions', coalesce(jsonb_agg(v.version ORDER BY v.created_at DESC NULLS LAST,
                                       v.id COLLATE "C" DESC), '[]'::jsonb))
    FROM public.active_orders_versions(p_ids) AS v
$$;

-- The reads answer the anonymous key as the tables do (row security gives it nothing on a
-- project set up for staff); the marker stays staff's, as before.
REVOKE ALL ON FUNCTION public.active_orders_versions(text[]), public.active_orders_marker(),
    public.active_orders_snapshot(), public.active_orders_by_id(text[]) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.active_orders_versions(text[]), public.active_orders_snapshot(),
    public.active_orders_by_id(text[]) TO anon, authenticated, service_role;
GRANT EXECUTE ON FUNCTION public.active_orders_marker() TO authenticated, service_role;
