-- The storage schema as a hosted project has it before any migration: buckets and object
-- metadata (the bytes are files named by file_id), owned by supabase_storage_admin, with
-- row-level security on and no policy. Buckets and policies come from the migrations.
CREATE SCHEMA storage AUTHORIZATION supabase_storage_admin;
GRANT USAGE ON SCHEMA storage TO anon, authenticated, service_role, project_admin;

CREATE TABLE storage.buckets (
    id text PRIMARY KEY,
    name text NOT NULL UNIQUE,
    owner uuid,
    owner_id text,
    public boolean NOT NULL DEFAULT false,
    -- Upload limits, as the storage service enforces them: bytes, and the types it takes
    -- (exact, or "image/*"). NULL: no limit.
    file_size_limit bigint,
    allowed_mime_types text[],
    created_at timestamptz NOT NULL DEFAULT now(),
    updated_at timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE storage.objects (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    bucket_id text NOT NULL REFERENCES storage.buckets (id),
    name text NOT NULL,
    -- Who uploaded it, as the storage service records it, for policies that look at it.
    owner uuid DEFAULT auth.uid(),
    owner_id text DEFAULT auth.uid()::text,
    file_id text NOT NULL,
    mimetype text NOT NULL,
    cache_control text NOT NULL,
    size bigint NOT NULL,
    etag text NOT NULL,
    created_at timestamptz NOT NULL DEFAULT now(),
    updated_at timestamptz NOT NULL DEFAULT now(),
    UNIQUE (bucket_id, name)
);
ALTER TABLE storage.buckets OWNER TO supabase_storage_admin;
ALTER TABLE storage.objects OWNER TO supabase_storage_admin;
ALTER TABLE storage.buckets ENABLE ROW LEVEL SECURITY;
ALTER TABLE storage.objects ENABLE ROW LEVEL SECURITY;
GRANT ALL ON storage.buckets, storage.objects TO anon, authenticated, service_role;
