-- Change feed and the publication Realtime reads.
--
-- Every table of public gets an AFTER row trigger as soon as it is created (an event
-- trigger, so tables made by migrations or later by hand are covered). The trigger sends a
-- change only while its table is a member of supabase_realtime for that kind of change, as
-- the hosted service only sees what the publication carries.
--
-- Each change becomes a notification "head RS record RS old_record" (RS = chr(30)); one that
-- would pass pg_notify's 8000-byte limit is parked in the outbox and only its id is sent. The
-- sequence number keeps two identical changes in one transaction from being merged by NOTIFY.
CREATE PUBLICATION supabase_realtime;
-- The project owner adds its tables to it (ALTER PUBLICATION needs the owner).
ALTER PUBLICATION supabase_realtime OWNER TO project_admin;

CREATE SCHEMA _realtime;
CREATE UNLOGGED TABLE _realtime.outbox (id bigserial PRIMARY KEY, payload text NOT NULL);
CREATE SEQUENCE _realtime.seq;

CREATE FUNCTION _realtime.emit() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    head text;
    rec text := '';
    old_pk text := '';
    msg text;
    parked bigint;
BEGIN
    IF NOT EXISTS (
        SELECT 1 FROM pg_publication p
        WHERE p.pubname = 'supabase_realtime'
          AND CASE TG_OP WHEN 'INSERT' THEN p.pubinsert WHEN 'UPDATE' THEN p.pubupdate ELSE p.pubdelete END
          AND (p.puballtables
               OR EXISTS (SELECT 1 FROM pg_publication_rel r WHERE r.prpubid = p.oid AND r.prrelid = TG_RELID)
               OR EXISTS (SELECT 1 FROM pg_publication_namespace s JOIN pg_class c ON c.relnamespace = s.pnnspid
                          WHERE s.pnpubid = p.oid AND c.oid = TG_RELID))) THEN
        RETURN NULL;
    END IF;
    head := json_build_object(
        'schema', TG_TABLE_SCHEMA,
        'table', TG_TABLE_NAME,
        'type', TG_OP,
        'commit_timestamp', to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
        'seq', nextval('_realtime.seq'))::text;
    IF TG_OP <> 'DELETE' THEN
        rec := to_jsonb(NEW)::text;
    END IF;
    IF TG_OP <> 'INSERT' THEN
        -- The old row as the default replica identity gives it: primary key columns only.
        SELECT coalesce(jsonb_object_agg(e.key, e.value), '{}'::jsonb)::text INTO old_pk
        FROM jsonb_each(to_jsonb(OLD)) AS e
        WHERE e.key IN (SELECT a.attname FROM pg_index i
                        JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey)
                        WHERE i.indrelid = TG_RELID AND i.indisprimary);
    END IF;
    msg := head || chr(30) || rec || chr(30) || old_pk;
    IF octet_length(msg) > 7900 THEN
        INSERT INTO _realtime.outbox (payload) VALUES (msg) RETURNING id INTO parked;
        msg := '#' || parked;
    END IF;
    PERFORM pg_notify('tavelo_changes', msg);
    RETURN NULL;
END
$$;

CREATE FUNCTION _realtime.attach(t regclass) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = t AND tgname = 'realtime_changes') THEN
        EXECUTE format('CREATE TRIGGER realtime_changes AFTER INSERT OR UPDATE OR DELETE ON %s '
                       'FOR EACH ROW EXECUTE FUNCTION _realtime.emit()', t);
    END IF;
END
$$;

CREATE FUNCTION _realtime.on_create_table() RETURNS event_trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    created record;
BEGIN
    FOR created IN
        SELECT c.oid FROM pg_event_trigger_ddl_commands() AS d
        JOIN pg_class c ON c.oid = d.objid
        WHERE d.object_type = 'table' AND d.schema_name = 'public' AND c.relkind IN ('r', 'p')
    LOOP
        PERFORM _realtime.attach(created.oid);
    END LOOP;
END
$$;

CREATE EVENT TRIGGER realtime_attach ON ddl_command_end
    WHEN TAG IN ('CREATE TABLE', 'CREATE TABLE AS', 'SELECT INTO')
    EXECUTE FUNCTION _realtime.on_create_table();
