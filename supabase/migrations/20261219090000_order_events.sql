-- Tavelo console: who did what to an order. One row per acceptance, completion, rejection
-- and recall, written in the same transaction as the change itself; staff read them, nobody
-- writes, changes or removes them through the API.
--
-- Safe on a project that already has the console's set-up; running it again changes nothing.
-- It needs no superuser rights.


-- Helpers outside the API ----------------------------------------------------------------
-- The API serves schema public only, so what lives here can be called from the console's
-- functions but never as rpc/.

CREATE SCHEMA IF NOT EXISTS tavelo_private;
REVOKE ALL ON SCHEMA tavelo_private FROM PUBLIC, anon;
GRANT USAGE ON SCHEMA tavelo_private TO authenticated, service_role;


-- The table ------------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS public.order_events (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    order_id text NOT NULL,
    action text NOT NULL CHECK (action IN ('accepted', 'completed', 'rejected', 'recalled')),
    -- Null under the service key, which names no user.
    actor_id uuid,
    actor_email text,
    reason text,
    -- For a rejection: the order and its lines as they were, since nothing else keeps them.
    snapshot jsonb,
    at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS order_events_order_id_at_idx ON public.order_events (order_id, at);
-- The records' figures count the rejections of a period.
CREATE INDEX IF NOT EXISTS order_events_rejected_at_idx ON public.order_events (at) WHERE action = 'rejected';

ALTER TABLE public.order_events ENABLE ROW LEVEL SECURITY;
-- Written only by the functions and the trigger below (as their owner); read by staff.
REVOKE ALL ON public.order_events FROM PUBLIC, anon, authenticated;
GRANT SELECT ON public.order_events TO authenticated;
GRANT ALL ON public.order_events TO service_role;
DROP POLICY IF EXISTS tavelo_order_events_select ON public.order_events;
CREATE POLICY tavelo_order_events_select ON public.order_events
    FOR SELECT TO authenticated USING ((SELECT public.is_staff()));


-- Who is acting --------------------------------------------------------------------------

-- The signed-in user's e-mail from the token's claims, or "مفتاح الخدمة" (the service key);
-- null for direct SQL, which carries no claims.
CREATE OR REPLACE FUNCTION tavelo_private.actor_email() RETURNS text
LANGUAGE sql STABLE SET search_path = '' AS $$
    SELECT CASE WHEN auth.jwt() ->> 'role' = 'service_role' THEN 'مفتاح الخدمة'
                ELSE auth.jwt() ->> 'email' END
$$;

-- Staff, the service key, or the project's owner in SQL (no API role at all). The API sets
-- the role of each request's token, and that setting stays the caller's inside a SECURITY
-- DEFINER function, so it tells the caller apart there too.
CREATE OR REPLACE FUNCTION tavelo_private.acts_for_staff() RETURNS boolean
LANGUAGE sql STABLE SET search_path = '' AS $$
    SELECT current_setting('role') NOT IN ('anon', 'authenticated') OR public.is_staff()
$$;

-- Writes one event. SECURITY DEFINER: nobody else may insert into the table, so its own
-- check keeps others out.
CREATE OR REPLACE FUNCTION tavelo_private.record_order_event(
    p_order_id text, p_action text, p_reason text DEFAULT NULL, p_snapshot jsonb DEFAULT NULL
) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
BEGIN
    IF NOT tavelo_private.acts_for_staff() THEN
        RAISE EXCEPTION 'only staff may record what happened to an order' USING ERRCODE = '42501';
    END IF;
    INSERT INTO public.order_events (order_id, action, actor_id, actor_email, reason, snapshot)
    VALUES (p_order_id, p_action, auth.uid(), tavelo_private.actor_email(), p_reason, p_snapshot);
END
$$;

REVOKE ALL ON FUNCTION tavelo_private.actor_email(), tavelo_private.acts_for_staff(),
    tavelo_private.record_order_event(text, text, text, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION tavelo_private.actor_email(), tavelo_private.acts_for_staff(),
    tavelo_private.record_order_event(text, text, text, jsonb) TO authenticated, service_role;


-- Accepting ------------------------------------------------------------------------------
-- The console accepts an order with a plain update of its status to 'cooking'. No staff
-- check: it only records an update that row security has already let through, whoever
-- made it (the owner in SQL too). A trigger function cannot be called on its own.

CREATE OR REPLACE FUNCTION tavelo_private.order_accepted() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
BEGIN
    INSERT INTO public.order_events (order_id, action, actor_id, actor_email)
    VALUES (NEW.id, 'accepted', auth.uid(), tavelo_private.actor_email());
    RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION tavelo_private.order_accepted() FROM PUBLIC, anon, authenticated;

CREATE OR REPLACE TRIGGER tavelo_order_accepted
    AFTER UPDATE OF status ON public.orders
    FOR EACH ROW WHEN (NEW.status = 'cooking' AND OLD.status IS DISTINCT FROM 'cooking')
    EXECUTE FUNCTION tavelo_private.order_accepted();
