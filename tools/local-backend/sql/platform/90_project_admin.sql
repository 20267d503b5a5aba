-- What the project owner (project_admin, standing in for hosted "postgres") may do in the
-- platform's own schemas once they all exist: read and reference the users (a staff table
-- points at auth.users) and call the claim functions policies use.
GRANT USAGE ON SCHEMA auth TO project_admin;
GRANT ALL ON ALL TABLES IN SCHEMA auth TO project_admin;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA auth TO project_admin;
GRANT USAGE ON SCHEMA extensions TO project_admin;
-- Extensions go into their own schema, as an owner adds them on a hosted project.
GRANT CREATE ON SCHEMA extensions TO project_admin;
