-- Tavelo console: checks a project's set-up. Run it in the SQL editor (it only reads).
-- One row per finding: status "ok", "missing" (run the migration files again) or "warning"
-- (something lets the anonymous key, the one inside the customer app, read customer data, or
-- opens customer data or the pictures to more than the console's own policies do). Order
-- events count as customer data: a rejection keeps the whole order.
WITH
expected_columns (tbl, col, pos) AS (
    VALUES
        ('orders', 'id', 1), ('orders', 'customer_name', 2), ('orders', 'phone', 3),
        ('orders', 'address', 4), ('orders', 'order_type', 5), ('orders', 'status', 6),
        ('orders', 'customer_lat', 7), ('orders', 'customer_long', 8), ('orders', 'total_price', 9),
        ('orders', 'created_at', 10),
        ('order_items', 'id', 1), ('order_items', 'order_id', 2), ('order_items', 'food_id', 3),
        ('order_items', 'name', 4), ('order_items', 'price', 5), ('order_items', 'quantity', 6),
        ('order_items', 'prepared_at', 7),
        ('order_records', 'id', 1), ('order_records', 'customer_name', 2), ('order_records', 'phone', 3),
        ('order_records', 'address', 4), ('order_records', 'status', 5), ('order_records', 'total_price', 6),
        ('order_records', 'created_at', 7), ('order_records', 'order_type', 8),
        ('order_records', 'completed_at', 9), ('order_records', 'completed_by', 10), ('order_records', 'snapshot', 11),
        ('food_items', 'id', 1), ('food_items', 'name', 2), ('food_items', 'price', 3),
        ('food_items', 'description', 4), ('food_items', 'image_url', 5), ('food_items', 'category', 6),
        ('food_items', 'is_available', 7), ('food_items', 'available_again_at', 8),
        ('offers', 'id', 1), ('offers', 'url', 2), ('offers', 'updated_at', 3),
        ('app_settings', 'id', 1), ('app_settings', 'offer_image_url', 2), ('app_settings', 'updated_at', 3),
        ('staff_members', 'user_id', 1), ('staff_members', 'created_at', 2),
        ('order_events', 'id', 1), ('order_events', 'order_id', 2), ('order_events', 'action', 3),
        ('order_events', 'actor_id', 4), ('order_events', 'actor_email', 5), ('order_events', 'reason', 6),
        ('order_events', 'snapshot', 7), ('order_events', 'at', 8)
),
expected_tables (tbl, pos) AS (
    VALUES ('orders', 1), ('order_items', 2), ('order_records', 3), ('food_items', 4), ('offers', 5),
           ('app_settings', 6), ('staff_members', 7), ('order_events', 8)
),
expected_policies (tbl, policy) AS (
    VALUES
        ('orders', 'tavelo_orders_select'), ('orders', 'tavelo_orders_update'), ('orders', 'tavelo_orders_delete'),
        ('order_items', 'tavelo_order_items_select'), ('order_items', 'tavelo_order_items_update'),
        ('order_items', 'tavelo_order_items_delete'),
        ('order_records', 'tavelo_order_records_select'), ('order_records', 'tavelo_order_records_insert'),
        ('food_items', 'tavelo_food_items_select'), ('food_items', 'tavelo_food_items_insert'),
        ('food_items', 'tavelo_food_items_update'), ('food_items', 'tavelo_food_items_delete'),
        ('offers', 'tavelo_offers_select'), ('offers', 'tavelo_offers_insert'),
        ('offers', 'tavelo_offers_update'), ('offers', 'tavelo_offers_delete'),
        ('app_settings', 'tavelo_app_settings_select'), ('app_settings', 'tavelo_app_settings_insert'),
        ('app_settings', 'tavelo_app_settings_update'),
        ('staff_members', 'tavelo_staff_members_select'),
        ('order_events', 'tavelo_order_events_select')
),
expected_storage_policies (policy) AS (
    VALUES ('tavelo_food_images_select'), ('tavelo_food_images_insert'), ('tavelo_food_images_update'),
           ('tavelo_food_images_delete')
),
expected_functions (fn, signature, pos) AS (
    VALUES ('is_staff', 'public.is_staff()', 1),
           ('complete_order', 'public.complete_order(text)', 2),
           ('reject_order', 'public.reject_order(text, text)', 3),
           ('order_record_kind', 'public.order_record_kind(text, text)', 4),
           ('order_records_page', 'public.order_records_page(integer, timestamptz, text, timestamptz, timestamptz, text, text, text)', 5),
           ('order_records_summary', 'public.order_records_summary(timestamptz, timestamptz, text, text, text, text)', 6),
           ('active_orders_marker', 'public.active_orders_marker()', 7),
           ('recall_order', 'public.recall_order(text)', 8),
           ('restore_available_items', 'public.restore_available_items()', 9),
           -- Outside the API: what the order functions and the accept trigger use.
           ('actor_email', 'tavelo_private.actor_email()', 10),
           ('acts_for_staff', 'tavelo_private.acts_for_staff()', 11),
           ('record_order_event', 'tavelo_private.record_order_event(text, text, text, jsonb)', 12),
           ('order_accepted', 'tavelo_private.order_accepted()', 13)
),
expected_indexes (idx, pos) AS (
    VALUES ('order_records_created_at_id_idx', 1), ('order_records_customer_name_trgm_idx', 2),
           ('order_records_phone_trgm_idx', 3), ('order_records_id_prefix_idx', 4),
           ('order_events_order_id_at_idx', 5), ('order_events_rejected_at_idx', 6)
),
findings (sort1, sort2, status, what) AS (
    SELECT 1, e.pos, CASE WHEN c.oid IS NULL THEN 'missing' ELSE 'ok' END, 'table public.' || e.tbl
    FROM expected_tables e
    LEFT JOIN pg_catalog.pg_class c
        ON c.relname = e.tbl AND c.relnamespace = 'public'::regnamespace AND c.relkind IN ('r', 'p')

    UNION ALL
    SELECT 2, t.pos * 100 + e.pos,
           CASE WHEN a.attnum IS NULL THEN 'missing' ELSE 'ok' END,
           'column public.' || e.tbl || '.' || e.col
    FROM expected_columns e
    JOIN expected_tables t ON t.tbl = e.tbl
    LEFT JOIN pg_catalog.pg_class c ON c.relname = e.tbl AND c.relnamespace = 'public'::regnamespace
    LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attname = e.col AND NOT a.attisdropped

    UNION ALL
    SELECT 3, 0,
           CASE WHEN EXISTS (
               SELECT 1 FROM pg_catalog.pg_index i
               JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0]
               WHERE i.indrelid = to_regclass('public.order_records') AND i.indisunique
                 AND i.indnkeyatts = 1 AND i.indpred IS NULL AND a.attname = 'id')
           THEN 'ok' ELSE 'missing' END,
           'unique key on public.order_records.id'

    UNION ALL
    SELECT 3, e.pos, CASE WHEN to_regclass('public.' || e.idx) IS NULL THEN 'missing' ELSE 'ok' END,
           'index public.' || e.idx
    FROM expected_indexes e

    UNION ALL
    SELECT 4, e.pos,
           CASE WHEN c.relrowsecurity THEN 'ok' ELSE 'missing' END,
           'row-level security on public.' || e.tbl
    FROM expected_tables e
    JOIN pg_catalog.pg_class c ON c.relname = e.tbl AND c.relnamespace = 'public'::regnamespace

    UNION ALL
    SELECT 5, 0, CASE WHEN p.policyname IS NULL THEN 'missing' ELSE 'ok' END,
           'policy ' || e.policy || ' on public.' || e.tbl
    FROM expected_policies e
    LEFT JOIN pg_catalog.pg_policies p
        ON p.schemaname = 'public' AND p.tablename = e.tbl AND p.policyname = e.policy

    UNION ALL
    SELECT 6, e.pos,
           CASE WHEN p.oid IS NULL THEN 'missing'
                WHEN e.fn = 'is_staff' AND NOT p.prosecdef THEN 'warning'
                ELSE 'ok' END,
           'function ' || e.signature ||
           CASE WHEN p.oid IS NOT NULL AND e.fn = 'is_staff' AND NOT p.prosecdef
                THEN ' is not SECURITY DEFINER' ELSE '' END
    FROM expected_functions e
    LEFT JOIN pg_catalog.pg_proc p ON p.oid = to_regprocedure(e.signature)

    UNION ALL
    SELECT 7, e.pos, 'warning', 'function ' || e.signature || ' may be called with the anonymous key'
    FROM expected_functions e
    WHERE e.fn <> 'is_staff' AND to_regprocedure(e.signature) IS NOT NULL
      AND has_function_privilege('anon', to_regprocedure(e.signature), 'EXECUTE')

    UNION ALL
    SELECT 8, 1, CASE WHEN count(b.id) = 0 THEN 'missing' ELSE 'ok' END, 'storage bucket food-images'
    FROM storage.buckets b WHERE b.id = 'food-images'

    UNION ALL
    SELECT 8, 2, 'missing', 'storage bucket food-images is not public'
    FROM storage.buckets b WHERE b.id = 'food-images' AND NOT b.public

    UNION ALL
    SELECT 9, 0, CASE WHEN p.policyname IS NULL THEN 'missing' ELSE 'ok' END,
           'policy ' || e.policy || ' on storage.objects'
    FROM expected_storage_policies e
    LEFT JOIN pg_catalog.pg_policies p
        ON p.schemaname = 'storage' AND p.tablename = 'objects' AND p.policyname = e.policy

    UNION ALL
    SELECT 10, e.pos,
           CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.pg_publication_tables p
                             WHERE p.pubname = 'supabase_realtime' AND p.schemaname = 'public'
                               AND p.tablename = e.tbl) THEN 'ok' ELSE 'missing' END,
           'public.' || e.tbl || ' in publication supabase_realtime'
    FROM expected_tables e WHERE e.tbl IN ('orders', 'order_items')

    -- An order accepted by a plain update of its status is recorded by this trigger.
    UNION ALL
    SELECT 10, 10,
           CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.pg_trigger t
                             WHERE t.tgrelid = to_regclass('public.orders') AND t.tgname = 'tavelo_order_accepted'
                               AND t.tgenabled <> 'D') THEN 'ok' ELSE 'missing' END,
           'trigger tavelo_order_accepted on public.orders'

    -- Staff mark a line ready, and may change nothing else of it.
    UNION ALL
    SELECT 10, 11,
           CASE WHEN coalesce(has_column_privilege('authenticated', a.attrelid, a.attnum, 'UPDATE'), false)
                THEN 'ok' ELSE 'missing' END,
           'update of public.order_items.prepared_at granted to authenticated'
    FROM (SELECT 1) AS one
    LEFT JOIN pg_catalog.pg_attribute a
        ON a.attrelid = to_regclass('public.order_items') AND a.attname = 'prepared_at' AND NOT a.attisdropped

    -- Only once a policy lets signed-in users update lines does the table's grant matter.
    UNION ALL
    SELECT 10, 12, 'warning',
           'authenticated may update every column of public.order_items, not only prepared_at'
    FROM pg_catalog.pg_class c
    WHERE c.oid = to_regclass('public.order_items') AND has_table_privilege('authenticated', c.oid, 'UPDATE')
      AND EXISTS (SELECT 1 FROM pg_catalog.pg_policies p
                  WHERE p.schemaname = 'public' AND p.tablename = 'order_items' AND p.permissive = 'PERMISSIVE'
                    AND p.cmd IN ('UPDATE', 'ALL') AND p.roles && ARRAY['authenticated', 'public']::name[])

    UNION ALL
    SELECT 10, 13, 'warning',
           r.rolname || ' may write public.order_events directly; only the order functions should'
    FROM pg_catalog.pg_roles r
    WHERE r.rolname IN ('anon', 'authenticated') AND to_regclass('public.order_events') IS NOT NULL
      AND has_table_privilege(r.rolname, to_regclass('public.order_events'), 'INSERT, UPDATE, DELETE, TRUNCATE')

    -- The file that first made reject_order makes the one-argument form again when run again.
    UNION ALL
    SELECT 10, 14, 'warning',
           'function public.reject_order(text) is there beside public.reject_order(text, text): '
           || 'a call with only p_order_id matches both; run the migrations after it again'
    WHERE to_regprocedure('public.reject_order(text)') IS NOT NULL
      AND to_regprocedure('public.reject_order(text, text)') IS NOT NULL

    -- Customer data: any permissive policy (ours or anyone's) that lets the anonymous key or
    -- every role read it, and a table whose rows nothing guards.
    UNION ALL
    SELECT 11, e.pos, 'warning',
           'policy ' || p.policyname || ' on public.' || e.tbl || ' lets the anonymous key read customer data'
    FROM expected_tables e
    JOIN pg_catalog.pg_policies p ON p.schemaname = 'public' AND p.tablename = e.tbl
    WHERE e.tbl IN ('orders', 'order_items', 'order_records', 'order_events')
      AND p.permissive = 'PERMISSIVE' AND p.cmd IN ('SELECT', 'ALL')
      AND p.roles && ARRAY['anon', 'public']::name[]

    -- Permissive policies add up: any one not of the console's that applies to the API's
    -- roles opens customer data to them, whatever command it is for and whatever the console's
    -- own policies say. (Those that let the anonymous key read are named above.)
    UNION ALL
    SELECT 11, e.pos, 'warning',
           'policy ' || p.policyname || ' on public.' || e.tbl || ' is not one of the console''s and allows ' ||
           p.cmd || ' to ' || array_to_string(p.roles, ', ')
    FROM expected_tables e
    JOIN pg_catalog.pg_policies p ON p.schemaname = 'public' AND p.tablename = e.tbl
    WHERE e.tbl IN ('orders', 'order_items', 'order_records', 'order_events')
      AND p.permissive = 'PERMISSIVE' AND p.policyname NOT LIKE 'tavelo\_%'
      AND p.roles && ARRAY['anon', 'authenticated', 'public']::name[]
      AND NOT (p.cmd IN ('SELECT', 'ALL') AND p.roles && ARRAY['anon', 'public']::name[])

    UNION ALL
    SELECT 11, e.pos, 'warning',
           'public.' || e.tbl || ' has no row-level security: the anonymous key reads every row'
    FROM expected_tables e
    JOIN pg_catalog.pg_class c ON c.relname = e.tbl AND c.relnamespace = 'public'::regnamespace
    WHERE e.tbl IN ('orders', 'order_items', 'order_records', 'order_events') AND NOT c.relrowsecurity
      AND has_table_privilege('anon', c.oid, 'SELECT')

    -- Pictures: any policy not of the console's that lets the API's roles write objects, unless
    -- each of its expressions plainly keeps to another bucket (bucket_id = 'other', no OR or
    -- NOT, food-images not named). The pictures are served from the API's own address.
    UNION ALL
    SELECT 12, 0, 'warning',
           'policy ' || p.policyname || ' on storage.objects is not one of the console''s and allows ' ||
           p.cmd || ' to ' || array_to_string(p.roles, ', ') || ' in bucket food-images'
    FROM pg_catalog.pg_policies p
    WHERE p.schemaname = 'storage' AND p.tablename = 'objects'
      AND p.permissive = 'PERMISSIVE' AND p.policyname NOT LIKE 'tavelo\_%'
      AND p.cmd IN ('INSERT', 'UPDATE', 'DELETE', 'ALL')
      AND p.roles && ARRAY['anon', 'authenticated', 'public']::name[]
      AND ((p.qual IS NULL AND p.with_check IS NULL)
           OR EXISTS (SELECT 1 FROM unnest(ARRAY[p.qual, p.with_check]) AS x(expr)
                      WHERE x.expr IS NOT NULL
                        AND NOT (x.expr ~ 'bucket_id = ''[^'']*''::text' AND x.expr !~ 'food-images'
                                 AND x.expr !~ '\m(OR|NOT)\M')))
)
SELECT status, what
FROM findings
ORDER BY CASE status WHEN 'warning' THEN 0 WHEN 'missing' THEN 1 ELSE 2 END, sort1, sort2, what;
