-- Roles and grants as a hosted project has them before any migration.
--
-- The server logs in as authenticator, which can do nothing by itself, and switches to the
-- role of each request's verified token. project_admin stands in for the hosted project's
-- "postgres" role, which is not a superuser: migrations run as it, so a migration that works
-- here needs nothing the SQL editor of a hosted project lacks. supabase_storage_admin owns
-- the storage tables, as on a hosted project.
--
-- Roles belong to the whole cluster, so this file may meet them already made (a second
-- database of the same cluster).
DO $roles$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'anon') THEN
        CREATE ROLE anon NOLOGIN NOINHERIT;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'authenticated') THEN
        CREATE ROLE authenticated NOLOGIN NOINHERIT;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'service_role') THEN
        CREATE ROLE service_role NOLOGIN NOINHERIT BYPASSRLS;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'authenticator') THEN
        CREATE ROLE authenticator LOGIN NOINHERIT;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'supabase_storage_admin') THEN
        CREATE ROLE supabase_storage_admin NOLOGIN NOINHERIT;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'project_admin') THEN
        CREATE ROLE project_admin NOLOGIN CREATEROLE CREATEDB BYPASSRLS;
    END IF;
END
$roles$;

GRANT anon, authenticated, service_role TO authenticator;
-- The project owner may change the storage tables' policies and rows, as hosted "postgres" may.
GRANT supabase_storage_admin TO project_admin;

DO $db$
BEGIN
    -- CREATE SCHEMA and CREATE PUBLICATION need it.
    EXECUTE format('GRANT CREATE, CONNECT, TEMPORARY ON DATABASE %I TO project_admin', current_database());
    -- Extensions live in their own schema (see 20_auth.sql), found without qualifying them.
    EXECUTE format('ALTER DATABASE %I SET search_path TO "$user", public, extensions', current_database());
END
$db$;

GRANT USAGE ON SCHEMA public TO anon, authenticated, service_role;
GRANT USAGE, CREATE ON SCHEMA public TO project_admin;

-- Whatever the owner (or a test, as superuser) creates in public is open to the API roles
-- by grant; row-level security decides the rest.
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON TABLES TO anon, authenticated, service_role;
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON SEQUENCES TO anon, authenticated, service_role;
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON FUNCTIONS TO anon, authenticated, service_role;
ALTER DEFAULT PRIVILEGES FOR ROLE project_admin IN SCHEMA public
    GRANT ALL ON TABLES TO anon, authenticated, service_role;
ALTER DEFAULT PRIVILEGES FOR ROLE project_admin IN SCHEMA public
    GRANT ALL ON SEQUENCES TO anon, authenticated, service_role;
ALTER DEFAULT PRIVILEGES FOR ROLE project_admin IN SCHEMA public
    GRANT ALL ON FUNCTIONS TO anon, authenticated, service_role;
