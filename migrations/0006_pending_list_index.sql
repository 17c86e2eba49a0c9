-- The pending-payments screen lists the open rows and those resolved since a moment, every few
-- seconds while it is open, and resolved rows are kept: each half of its condition is read from an
-- index (the open ones by status from ix_pending_due), so the list costs what it shows, not what
-- the table has kept.
CREATE INDEX ix_pending_resolved ON pending_confirmation (resolved_at);
