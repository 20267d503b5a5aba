-- Tavelo console: a line of an order marked ready in the kitchen. Staff set and clear
-- order_items.prepared_at with a plain update, and may change nothing else of a line; the
-- change reaches the console's live feed as an update of order_items.
--
-- Safe on a project that already has the console's set-up; running it again changes nothing.
-- It needs no superuser rights.

ALTER TABLE public.order_items ADD COLUMN IF NOT EXISTS prepared_at timestamptz;

-- Revoking the table's UPDATE takes its column grants with it, so the one column is granted
-- again after. The anonymous key keeps what it had: no policy lets it update a line.
REVOKE UPDATE ON public.order_items FROM authenticated;
GRANT UPDATE (prepared_at) ON public.order_items TO authenticated;

DROP POLICY IF EXISTS tavelo_order_items_update ON public.order_items;
CREATE POLICY tavelo_order_items_update ON public.order_items
    FOR UPDATE TO authenticated USING ((SELECT public.is_staff())) WITH CHECK ((SELECT public.is_staff()));
