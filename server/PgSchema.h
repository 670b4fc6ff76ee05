// The PostgreSQL schema and its upgrades. The table tarnwick_schema holds
// the version a database is at; each upgrade step takes it one version on.
// Every instance runs Migrate when it opens the database, in one
// transaction under an advisory lock held until its commit: of any number
// of instances started at once on an empty or an older database, the first
// makes or upgrades the tables and the others, waiting for the lock, find
// them done. A database without the version table and without tables is
// empty; one with the tables but no version table is of the layout used
// before versions were kept, and the first step takes it as it is.
#pragma once

#include <chrono>
#include <string>

namespace tw::world {

class PgConnection;

// The version this program makes and understands.
int PgSchemaVersion();

// Brings the database to PgSchemaVersion(); returns the version it found
// (0: empty, or of the unversioned layout). Throws std::runtime_error when
// the database is of a later version than this program knows (an older
// program must not write to it) or when a step fails (nothing of it stays).
int MigratePgSchema(PgConnection& conn);

}  // namespace tw::world
