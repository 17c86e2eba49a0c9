-- Store profile: contact lines, receipt footer and the logo in both of its forms.
ALTER TABLE store ADD COLUMN phone TEXT;
ALTER TABLE store ADD COLUMN email TEXT;
ALTER TABLE store ADD COLUMN receipt_footer TEXT;
ALTER TABLE store ADD COLUMN logo_png TEXT;
ALTER TABLE store ADD COLUMN logo_raster TEXT;
ALTER TABLE store ADD COLUMN logo_width INTEGER;
ALTER TABLE store ADD COLUMN logo_height INTEGER;
