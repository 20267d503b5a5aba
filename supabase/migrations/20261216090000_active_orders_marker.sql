-- Tavelo console: a small marker of the active orders, so the orders page's 4-second check
-- costs a few hundred bytes instead of the whole list when nothing changed.
--
-- Safe on a project that already has the console's set-up; running it again changes nothing.
-- It needs no superuser rights.

-- "<count>:<md5>" over every active order (status other than 'completed', the filter of the
-- page's own read) with all its lines: each row's whole text and its xmin, in id order. Any
-- change to any column, an order that comes or goes, and a line added, changed or removed
-- give another marker; so does a change undone again (its row is a new version, with a new
-- xmin), which the text alone would not tell. SECURITY INVOKER: the caller's row-level
-- security decides which orders count, as for the read itself.
CREATE OR REPLACE FUNCTION public.active_orders_marker() RETURNS text
LANGUAGE sql STABLE SECURITY INVOKER SET search_path = '' AS $$
    SELECT count(*)::text || ':' || md5(coalesce(string_agg(a.marker, E'\n' ORDER BY a.id), ''))
    FROM (
        SELECT o.id,
               o.xmin::text || ' ' || o::text || coalesce(
                   (SELECT string_agg(i.xmin::text || ' ' || i::text, E'\t' ORDER BY i.id)
                    FROM public.order_items AS i WHERE i.order_id = o.id), '') AS marker
        FROM public.orders AS o
        WHERE o.status <> 'completed'
    ) AS a
$$;

REVOKE ALL ON FUNCTION public.active_orders_marker() FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.active_orders_marker() TO authenticated, service_role;
