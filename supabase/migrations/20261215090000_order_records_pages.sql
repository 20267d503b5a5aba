-- Tavelo console: order records read a page at a time, filtered and summed up by the database.
--
-- Safe on a project that already has the console's set-up; running it again changes nothing.
-- It needs no superuser rights.


-- Indexes --------------------------------------------------------------------------------

CREATE EXTENSION IF NOT EXISTS pg_trgm WITH SCHEMA extensions;

-- Newest first, the order every page is read in; id breaks ties so a page ends at one row.
CREATE INDEX IF NOT EXISTS order_records_created_at_id_idx
    ON public.order_records (created_at DESC NULLS LAST, id DESC);
-- Search: a part of the customer's name or phone, or the start of the order number.
CREATE INDEX IF NOT EXISTS order_records_customer_name_trgm_idx
    ON public.order_records USING gin (customer_name extensions.gin_trgm_ops);
CREATE INDEX IF NOT EXISTS order_records_phone_trgm_idx
    ON public.order_records USING gin (phone extensions.gin_trgm_ops);
CREATE INDEX IF NOT EXISTS order_records_id_prefix_idx
    ON public.order_records (id text_pattern_ops);


-- Kind of a record -----------------------------------------------------------------------
-- The type column wins, even when it holds something else; without one, the address's first
-- [tag] on one line (the console reads it the same way). Anything but the three known types
-- is 'unknown'. No SET clause, so it is inlined into the queries that use it; it names nothing
-- outside pg_catalog.
CREATE OR REPLACE FUNCTION public.order_record_kind(order_type text, address text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE coalesce(order_type, substring(address from E'\\[([^\\n\\r\\u2028\\u2029]*?)\\]'))
        WHEN 'delivery' THEN 'delivery'
        WHEN 'takeaway' THEN 'takeaway'
        WHEN 'dinein' THEN 'dinein'
        ELSE 'unknown'
    END
$$;


-- Pages and figures ----------------------------------------------------------------------
-- Both take the same filters, each optional (NULL: no filter): created_at from p_from
-- (inclusive) to p_to (exclusive); p_kind one of the four kinds; p_status 'completed' (any
-- status but exactly 'cancelled') or 'cancelled'; p_search a part of the customer's name or
-- phone (any case) or the start of the record's id, taken literally (%, _ and \ too).
-- plpgsql with custom plans: each call is planned for the filters it actually has, so an
-- unused filter costs nothing and the cursor and the search reach their indexes.
-- SECURITY INVOKER: the caller's row-level security decides which records count.

CREATE OR REPLACE FUNCTION public.order_records_page(
    p_limit integer DEFAULT 100,
    p_before_created_at timestamptz DEFAULT NULL,
    p_before_id text DEFAULT NULL,
    p_from timestamptz DEFAULT NULL,
    p_to timestamptz DEFAULT NULL,
    p_kind text DEFAULT NULL,
    p_status text DEFAULT NULL,
    p_search text DEFAULT NULL
) RETURNS SETOF public.order_records
LANGUAGE plpgsql STABLE SECURITY INVOKER
SET search_path = public, pg_temp
SET plan_cache_mode = force_custom_plan AS $$
DECLARE
    n integer := greatest(1, least(coalesce(p_limit, 100), 1000));
    pattern text := replace(replace(replace(p_search, '\', '\\'), '%', '\%'), '_', '\_');
BEGIN
    IF p_kind IS NOT NULL AND p_kind NOT IN ('delivery', 'takeaway', 'dinein', 'unknown') THEN
        RAISE EXCEPTION 'unknown order kind "%"', p_kind USING ERRCODE = '22023',
            HINT = 'Use delivery, takeaway, dinein or unknown.';
    END IF;
    IF p_status IS NOT NULL AND p_status NOT IN ('completed', 'cancelled') THEN
        RAISE EXCEPTION 'unknown record status "%"', p_status USING ERRCODE = '22023',
            HINT = 'Use completed or cancelled.';
    END IF;
    -- Rows strictly after the cursor (created_at DESC NULLS LAST, id DESC): the dated rows and
    -- the undated tail are read apart, so each part is one range of the index (the cursor as
    -- "<=" plus a filter, which the index takes where a row comparison would not).
    RETURN QUERY
    SELECT u.* FROM (
        (SELECT r.* FROM public.order_records AS r
         WHERE r.created_at IS NOT NULL
           AND (p_before_id IS NULL
                OR (p_before_created_at IS NOT NULL AND r.created_at <= p_before_created_at
                    AND (r.created_at < p_before_created_at OR r.id < p_before_id)))
           AND (p_from IS NULL OR r.created_at >= p_from)
           AND (p_to IS NULL OR r.created_at < p_to)
           AND (p_kind IS NULL OR public.order_record_kind(r.order_type, r.address) = p_kind)
           AND (p_status IS NULL OR (p_status = 'cancelled') = coalesce(r.status = 'cancelled', false))
           AND (p_search IS NULL OR r.customer_name ILIKE '%' || pattern || '%' OR r.phone ILIKE '%' || pattern || '%'
                OR r.id LIKE pattern || '%' OR r.id LIKE lower(pattern) || '%')
         ORDER BY r.created_at DESC NULLS LAST, r.id DESC
         LIMIT n)
        UNION ALL
        (SELECT r.* FROM public.order_records AS r
         WHERE r.created_at IS NULL
           AND (p_before_id IS NULL OR p_before_created_at IS NOT NULL OR r.id < p_before_id)
           -- A period holds only dated records.
           AND p_from IS NULL AND p_to IS NULL
           AND (p_kind IS NULL OR public.order_record_kind(r.order_type, r.address) = p_kind)
           AND (p_status IS NULL OR (p_status = 'cancelled') = coalesce(r.status = 'cancelled', false))
           AND (p_search IS NULL OR r.customer_name ILIKE '%' || pattern || '%' OR r.phone ILIKE '%' || pattern || '%'
                OR r.id LIKE pattern || '%' OR r.id LIKE lower(pattern) || '%')
         ORDER BY r.id DESC
         LIMIT n)
    ) AS u
    ORDER BY u.created_at DESC NULLS LAST, u.id DESC
    LIMIT n;
END
$$;

-- {"completed", "cancelled", "revenue" (of the completed), "by_kind" (the four kinds in a
-- fixed order, both statuses counted, revenue of the completed), "bucket" ("hour" for a period
-- of a day or less, else "day"), "buckets" (non-empty ones only, cut in time zone p_tz, start
-- in UTC)}.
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

REVOKE ALL ON FUNCTION public.order_record_kind(text, text),
    public.order_records_page(integer, timestamptz, text, timestamptz, timestamptz, text, text, text),
    public.order_records_summary(timestamptz, timestamptz, text, text, text, text)
    FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.order_record_kind(text, text),
    public.order_records_page(integer, timestamptz, text, timestamptz, timestamptz, text, text, text),
    public.order_records_summary(timestamptz, timestamptz, text, text, text, text)
    TO authenticated, service_role;
