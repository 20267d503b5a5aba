-- Tavelo console: the records' figures count the orders rejected in the period too, from
-- their events (a rejected order leaves no record).
--
-- Safe on a project that already has the console's set-up; running it again changes nothing.
-- It needs no superuser rights.

-- {"completed", "cancelled", "rejected" (orders rejected in the period: they have no record),
-- "revenue" (of the completed), "by_kind" (the four kinds in a fixed order, both statuses
-- counted, revenue of the completed), "bucket" ("hour" for a period of a day or less, else
-- "day"), "buckets" (non-empty ones only, cut in time zone p_tz, start in UTC)}. The same
-- arguments as before: another signature would be a second function beside this one.
CREATE OR REPLACE FUNCTION public.order_records_summary(
    p_from timestamptz,
    p_to timestamptz,
    p_tz text DEFAULT 'UTC',
    p_kind text DEFAULT NULL,
    p_status text DEFAULT NULL,
    p_search text DEFAULT NULL
) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY INVOKER
SET search_path = public, pg_temp
SET plan_cache_mode = force_custom_plan AS $$
DECLARE
    tz text := coalesce(p_tz, 'UTC');
    unit text := CASE WHEN p_to - p_from <= interval '1 day' THEN 'hour' ELSE 'day' END;
    pattern text := replace(replace(replace(p_search, '\', '\\'), '%', '\%'), '_', '\_');
    result jsonb;
BEGIN
    IF p_kind IS NOT NULL AND p_kind NOT IN ('delivery', 'takeaway', 'dinein', 'unknown') THEN
        RAISE EXCEPTION 'unknown order kind "%"', p_kind USING ERRCODE = '22023',
            HINT = 'Use delivery, takeaway, dinein or unknown.';
    END IF;
    IF p_status IS NOT NULL AND p_status NOT IN ('completed', 'cancelled') THEN
        RAISE EXCEPTION 'unknown record status "%"', p_status USING ERRCODE = '22023',
            HINT = 'Use completed or cancelled.';
    END IF;
    -- A zone name PostgreSQL knows; POSIX forms such as 'UTC+3' (three hours west of UTC) are
    -- refused too, since they would cut the days somewhere unexpected. (pg_timezone_names would
    -- say it exactly but reads the whole zone database, a third of this function's time.)
    BEGIN
        IF tz ~ '^[^/]*[0-9]' THEN
            RAISE EXCEPTION USING ERRCODE = '22023';
        END IF;
        PERFORM now() AT TIME ZONE tz;
    EXCEPTION WHEN invalid_parameter_value THEN
        RAISE EXCEPTION 'unknown time zone "%"', tz USING ERRCODE = '22023',
            HINT = 'Use a time zone name such as Asia/Baghdad.';
    END;

    WITH r AS MATERIALIZED (
        SELECT public.order_record_kind(x.order_type, x.address) AS kind,
               coalesce(x.status = 'cancelled', false) AS cancelled,
               x.total_price,
               x.created_at
        FROM public.order_records AS x
        WHERE (p_from IS NULL OR x.created_at >= p_from)
          AND (p_to IS NULL OR x.created_at < p_to)
          AND (p_kind IS NULL OR public.order_record_kind(x.order_type, x.address) = p_kind)
          AND (p_status IS NULL OR (p_status = 'cancelled') = coalesce(x.status = 'cancelled', false))
          AND (p_search IS NULL OR x.customer_name ILIKE '%' || pattern || '%' OR x.phone ILIKE '%' || pattern || '%'
               OR x.id LIKE pattern || '%' OR x.id LIKE lower(pattern) || '%')
    ),
    kinds (kind, pos) AS (
        VALUES ('delivery', 1), ('takeaway', 2), ('dinein', 3), ('unknown', 4)
    ),
    per_kind AS (
        SELECT kind, count(*) AS n, coalesce(sum(total_price) FILTER (WHERE NOT cancelled), 0) AS revenue
        FROM r GROUP BY kind
    ),
    per_bucket AS (
        SELECT date_trunc(unit, created_at AT TIME ZONE tz) AS local_start, kind, count(*) AS n
        FROM r WHERE created_at IS NOT NULL GROUP BY 1, 2
    )
    SELECT jsonb_build_object(
        'completed', (SELECT count(*) FROM r WHERE NOT cancelled),
        -- Rejections leave no record, only their event: those of the period, of the kind and
        -- matching the search as read from the rejected order's snapshot. They have neither
        -- status, so the status filter leaves them alone.
        'rejected', (SELECT count(*) FROM public.order_events AS e
                     WHERE e.action = 'rejected'
                       AND (p_from IS NULL OR e.at >= p_from)
                       AND (p_to IS NULL OR e.at < p_to)
                       AND (p_kind IS NULL
                            OR public.order_record_kind(e.snapshot ->> 'order_type', e.snapshot ->> 'address') = p_kind)
                       AND (p_search IS NULL
                            OR (e.snapshot ->> 'customer_name') ILIKE '%' || pattern || '%'
                            OR (e.snapshot ->> 'phone') ILIKE '%' || pattern || '%'
                            OR e.order_id LIKE pattern || '%' OR e.order_id LIKE lower(pattern) || '%')),
        'cancelled', (SELECT count(*) FROM r WHERE cancelled),
        'revenue', (SELECT coalesce(sum(total_price), 0) FROM r WHERE NOT cancelled),
        'by_kind', (SELECT jsonb_agg(jsonb_build_object('kind', k.kind, 'count', coalesce(p.n, 0),
                                                        'revenue', coalesce(p.revenue, 0)) ORDER BY k.pos)
                    FROM kinds AS k LEFT JOIN per_kind AS p ON p.kind = k.kind),
        'bucket', unit,
        'buckets', (SELECT coalesce(jsonb_agg(jsonb_build_object(
                                'start', to_char(b.local_start AT TIME ZONE tz AT TIME ZONE 'UTC',
                                                 'YYYY-MM-DD"T"HH24:MI:SS"Z"'),
                                'kind', b.kind, 'count', b.n) ORDER BY b.local_start, k.pos), '[]'::jsonb)
                    FROM per_bucket AS b JOIN kinds AS k ON k.kind = b.kind))
    INTO result;
    RETURN result;
END
$$;

REVOKE ALL ON FUNCTION public.order_records_summary(timestamptz, timestamptz, text, text, text, text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.order_records_summary(timestamptz, timestamptz, text, text, text, text)
    TO authenticated, service_role;
