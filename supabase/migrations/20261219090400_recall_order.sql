-- Tavelo console: a completed order brought back, for 30 minutes after its completion, as an
-- active order being cooked: the same id, creation time, columns and lines it had, its record
-- removed, the recall recorded.
--
-- Safe on a project that already has the console's set-up; running it again changes nothing.
-- It needs no superuser rights.

-- Each refusal has its own SQLSTATE and hint, and a message the console shows as it is:
--   42501 recall_not_staff     the caller is not staff (the anonymous key may not call it)
--   TV001 recall_no_record     no record of that order
--   TV002 recall_no_snapshot   a record made before records kept the order
--   TV003 recall_too_old       completed more than 30 minutes ago
--   TV004 recall_order_active  an active order has that id
-- SECURITY DEFINER: staff may not insert orders or lines nor delete records themselves.
CREATE OR REPLACE FUNCTION public.recall_order(p_order_id text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
    r public.order_records%ROWTYPE;
    line jsonb;
    taken boolean;
BEGIN
    IF NOT tavelo_private.acts_for_staff() THEN
        RAISE EXCEPTION 'إرجاع الطلب متاح للموظفين فقط'
            USING ERRCODE = '42501', HINT = 'recall_not_staff';
    END IF;
    -- Locked: a second recall of the same record waits, then finds none.
    SELECT * INTO r FROM public.order_records WHERE id = p_order_id LIMIT 1 FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'لا يوجد سجل لهذا الطلب' USING ERRCODE = 'TV001', HINT = 'recall_no_record';
    END IF;
    IF r.snapshot IS NULL THEN
        RAISE EXCEPTION 'السجل لا يحمل نسخة من الطلب' USING ERRCODE = 'TV002', HINT = 'recall_no_snapshot';
    END IF;
    IF r.completed_at IS NULL OR r.completed_at < now() - interval '30 minutes' THEN
        RAISE EXCEPTION 'مضى على إكمال الطلب أكثر من 30 دقيقة' USING ERRCODE = 'TV003', HINT = 'recall_too_old';
    END IF;
    IF EXISTS (SELECT 1 FROM public.orders WHERE id = p_order_id) THEN
        RAISE EXCEPTION 'يوجد طلب نشط بالرقم نفسه' USING ERRCODE = 'TV004', HINT = 'recall_order_active';
    END IF;

    -- Every column the snapshot holds that the table still has; one it lacks (a column added
    -- since) is left null.
    INSERT INTO public.orders
    SELECT * FROM jsonb_populate_record(NULL::public.orders,
        r.snapshot || jsonb_build_object('id', r.id, 'status', 'cooking'));

    FOR line IN
        SELECT l.value || jsonb_build_object('order_id', r.id)
        FROM jsonb_array_elements(coalesce(r.snapshot -> 'order_items', '[]'::jsonb)) WITH ORDINALITY AS l (value, n)
        ORDER BY l.n
    LOOP
        -- A line keeps its id unless another line has taken it since; then it gets a new one.
        SELECT EXISTS (SELECT 1 FROM public.order_items AS i
                       WHERE i.id = (jsonb_populate_record(NULL::public.order_items, line)).id)
        INTO taken;
        IF taken OR line -> 'id' IS NULL OR line -> 'id' = 'null'::jsonb THEN
            line := line || jsonb_build_object('id',
                nextval(pg_catalog.pg_get_serial_sequence('public.order_items', 'id')));
        END IF;
        INSERT INTO public.order_items OVERRIDING SYSTEM VALUE
        SELECT * FROM jsonb_populate_record(NULL::public.order_items, line);
    END LOOP;

    DELETE FROM public.order_records WHERE id = p_order_id;
    PERFORM tavelo_private.record_order_event(p_order_id, 'recalled');
END
$$;

REVOKE ALL ON FUNCTION public.recall_order(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.recall_order(text) TO authenticated, service_role;
