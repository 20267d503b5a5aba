-- Tavelo console: a rejection may give its reason, and is recorded with it and with the
-- order as it was (its row and its lines), since a rejected order leaves no record.
--
-- Safe on a project that already has the console's set-up; running it again changes nothing.
-- It needs no superuser rights.

-- The one-argument function goes: beside the new one, a call naming only p_order_id would
-- match both, which the API refuses (PGRST203). The new one takes that call as before.
DROP FUNCTION IF EXISTS public.reject_order(text);

-- Removes the order and its lines without a record, and records the rejection. An empty or
-- blank reason is no reason.
CREATE OR REPLACE FUNCTION public.reject_order(p_order_id text, p_reason text DEFAULT NULL) RETURNS void
LANGUAGE plpgsql SECURITY INVOKER SET search_path = public, pg_temp AS $$
DECLARE
    o public.orders%ROWTYPE;
    whole jsonb;
    removed integer;
BEGIN
    -- Locked, so a completion of the same order at the same moment waits and then finds none.
    SELECT * INTO o FROM public.orders WHERE id = p_order_id FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'order % not found', p_order_id USING ERRCODE = 'P0002';
    END IF;
    whole := to_jsonb(o) || jsonb_build_object('order_items', coalesce(
        (SELECT jsonb_agg(to_jsonb(i) ORDER BY i.id) FROM public.order_items AS i WHERE i.order_id = p_order_id),
        '[]'::jsonb));
    DELETE FROM public.order_items WHERE order_id = p_order_id;
    DELETE FROM public.orders WHERE id = p_order_id;
    GET DIAGNOSTICS removed = ROW_COUNT;
    IF removed = 0 THEN
        -- Hidden from this role by row-level security: undo the line deletion.
        RAISE EXCEPTION 'order % not found', p_order_id USING ERRCODE = 'P0002';
    END IF;
    PERFORM tavelo_private.record_order_event(p_order_id, 'rejected', nullif(btrim(p_reason, E' \t\r\n'), ''), whole);
END
$$;

REVOKE ALL ON FUNCTION public.reject_order(text, text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.reject_order(text, text) TO authenticated, service_role;
