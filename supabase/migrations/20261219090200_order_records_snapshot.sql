-- Tavelo console: a record keeps the whole order it was made from (its row and its lines),
-- when it was completed and by whom, so a completed order can be brought back and the
-- records' export can say who completed it. Records made before keep nulls there.
--
-- Safe on a project that already has the console's set-up; running it again changes nothing.
-- It needs no superuser rights.

ALTER TABLE public.order_records
    ADD COLUMN IF NOT EXISTS completed_at timestamptz,
    ADD COLUMN IF NOT EXISTS completed_by text,
    ADD COLUMN IF NOT EXISTS snapshot jsonb;

-- Archives the order as a completed record, then removes its lines and the order, and
-- records the completion. An order already gone but recorded was completed before (a retry
-- after a lost reply, or a second console), which is success and changes nothing.
CREATE OR REPLACE FUNCTION public.complete_order(p_order_id text) RETURNS void
LANGUAGE plpgsql SECURITY INVOKER SET search_path = public, pg_temp AS $$
DECLARE
    o public.orders%ROWTYPE;
    whole jsonb;
    removed integer;
BEGIN
    SELECT * INTO o FROM public.orders WHERE id = p_order_id FOR UPDATE;
    IF NOT FOUND THEN
        IF EXISTS (SELECT 1 FROM public.order_records WHERE id = p_order_id) THEN
            RETURN;
        END IF;
        RAISE EXCEPTION 'order % not found', p_order_id USING ERRCODE = 'P0002';
    END IF;
    -- Every column the order has (the customer app's own too), its lines under "order_items".
    whole := to_jsonb(o) || jsonb_build_object('order_items', coalesce(
        (SELECT jsonb_agg(to_jsonb(i) ORDER BY i.id) FROM public.order_items AS i WHERE i.order_id = p_order_id),
        '[]'::jsonb));
    -- Checked rather than left to the key: a duplicate would fail the whole call.
    IF NOT EXISTS (SELECT 1 FROM public.order_records WHERE id = p_order_id) THEN
        INSERT INTO public.order_records (id, customer_name, phone, address, status, total_price, created_at, order_type,
                                          completed_at, completed_by, snapshot)
        VALUES (o.id, o.customer_name, o.phone, o.address, 'completed', o.total_price, o.created_at,
                -- Orders without a type carry it as the address's first [tag] on one line
                -- ("[]" gives an empty type, no tag none).
                coalesce(o.order_type, substring(o.address from E'\\[([^\\n\\r\\u2028\\u2029]*?)\\]')),
                now(), tavelo_private.actor_email(), whole);
    END IF;
    DELETE FROM public.order_items WHERE order_id = p_order_id;
    DELETE FROM public.orders WHERE id = p_order_id;
    GET DIAGNOSTICS removed = ROW_COUNT;
    IF removed = 0 THEN
        -- Hidden from this role by row-level security: undo the record and the lines.
        RAISE EXCEPTION 'order % not found', p_order_id USING ERRCODE = 'P0002';
    END IF;
    PERFORM tavelo_private.record_order_event(p_order_id, 'completed');
END
$$;

REVOKE ALL ON FUNCTION public.complete_order(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.complete_order(text) TO authenticated, service_role;
