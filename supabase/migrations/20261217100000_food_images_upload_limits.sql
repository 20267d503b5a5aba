-- Tavelo console: the picture bucket takes pictures only, of 10 MB at most. Its objects are
-- served from the project's own address, so an upload of another type (an HTML page, say)
-- would be served from there too.
--
-- BMP stays allowed: the menu's picture dialog offers it, and it carries no script.
--
-- Safe on a project that already has the console's set-up; running it again changes nothing.
-- It needs no superuser rights.

UPDATE storage.buckets
SET allowed_mime_types = ARRAY['image/jpeg', 'image/png', 'image/webp', 'image/gif', 'image/bmp'],
    file_size_limit = 10485760
WHERE id = 'food-images'
  AND (allowed_mime_types IS DISTINCT FROM ARRAY['image/jpeg', 'image/png', 'image/webp', 'image/gif', 'image/bmp']
       OR file_size_limit IS DISTINCT FROM 10485760);
