-- Tavelo console: a dish out of stock may carry the time it comes back
-- (food_items.available_again_at; null: until staff turn it back on). Staff set both columns
-- with a plain update; restore_available_items() puts back every dish whose time has come.
--
-- Safe on a project that already has the console's set-up; running it again changes nothing.
-- It needs no superuser rights.

ALTER TABLE public.food_items ADD COLUMN IF NOT EXISTS available_again_at timestamptz;

-- One conditional update, so consoles running it at the same moment restore each dish once:
-- a second one waits for the first's row locks and then finds the dish available. Gives the
-- number it restored. SECURITY INVOKER: the staff update policy applies; the check only
-- refuses others plainly instead of restoring nothing.
CREATE OR REPLACE FUNCTION public.restore_available_items() RETURNS integer
LANGUAGE plpgsql SECURITY INVOKER SET search_path = '' AS $$
DECLARE
    restored integer;
BEGIN
    IF NOT tavelo_private.acts_for_staff() THEN
        RAISE EXCEPTION 'إعادة الأصناف متاحة للموظفين فقط' USING ERRCODE = '42501', HINT = 'restore_not_staff';
    END IF;
    UPDATE public.food_items SET is_available = true, available_again_at = NULL
    WHERE is_available = false AND available_again_at IS NOT NULL AND available_again_at <= now();
    GET DIAGNOSTICS restored = ROW_COUNT;
    RETURN restored;
END
$$;

REVOKE ALL ON FUNCTION public.restore_available_items() FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.restore_available_items() TO authenticated, service_role;
