-- Tavelo console: an order archived without a type takes it from the address's first [tag]
-- on one line, as the console and order_record_kind read it. Before, the tag could span
-- lines: the address "[\nX] [delivery]" was archived with the type "X".
--
-- Safe on a project that already has the console's set-up; running it again changes nothing.
-- It needs no superuser rights. Records archived before keep the type they were given.

-- Archives the order as a completed record, then removes its lines and the order. An order
-- already gone but recorded was completed before (a retry after a lost reply, or a second
-- console), which is success.
CREATE OR REPLACE FUNCTION public.complete_order(p_order_id text) RETURNS void
LANGUAGE plpgsql SECURITY INVOKER SET search_path = public, pg_temp AS $$
DECLARE
    o record;
    removed integer;
BEGIN
    SELECT id, customer_name, phone, address, order_type, total_price, created_at INTO o
    FROM orders WHERE id = p_order_id FOR UPDATE;
    IF NOT FOUND THEN
        IF EXISTS (SELECT 1 FROM order_records WHERE id = p_order_id) THEN
            RETURN;
        END IF;
        RAISE EXCEPTION 'order % not found', p_order_id USING ERRCODE = 'P0002';
    END IF;
    -- Checked rather than left to the key: a duplicate would fail the whole call.
    IF NOT EXISTS (SELECT 1 FROM order_records WHERE id = p_order_id) THEN
        INSERT INTO order_records (id, customer_name, phone, address, status, total_price, created_at, order_type)
        VALUES (o.id, o.customer_name, o.phone, o.address, 'completed', o.total_price, o.created_at,
                -- Orders without a type carry it as the address's first [tag] on one line
                -- ("[]" gives an empty type, no tag none).
                coalesce(o.order_type, substring(o.address from E'\\[([^\\n\\r\\u2028\\u2029]*?)\\]')));
    END IF;
    DELETE FROM order_items WHERE order_id = p_order_id;
    DELETE FROM orders WHERE id = p_order_id;
    GET DIAGNOSTICS removed = ROW_COUNT;
    IF removed = 0 THEN
        -- Hidden from this role by row-level security: undo the record and the lines.
        RAISE EXCEPTION 'order % not found', p_order_id USING ERRCODE = 'P0002';
    END IF;
END
$$;

REVOKE ALL ON FUNCTION public.complete_order(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.complete_order(text) TO authenticated, service_role;
