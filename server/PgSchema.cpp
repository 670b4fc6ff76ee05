#include "PgSchema.h"

#include <iterator>
#include <stdexcept>

#include "PgConnection.h"

namespace tw::world {
namespace {

// Held, transaction-long, by the instance making or upgrading the schema.
constexpr const char* LockKey = "748201";

// Step N takes a database from version N-1 to N. A step is never changed
// once released: a new layout is a new step.
constexpr const char* Steps[] = {
    // 1: the score list, the tokens and the bans. The unversioned layout had
    // these tables already, made by the same statements; only its bans may
    // still hold capitals, and its score table an index by the exact name.
    "CREATE TABLE IF NOT EXISTS scores ("
    " id BIGSERIAL PRIMARY KEY, type INTEGER NOT NULL, name TEXT NOT NULL, score BIGINT NOT NULL,"
    " add_info TEXT NOT NULL, created BIGINT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS scores_rank ON scores(type, score DESC, id DESC);"
    "DROP INDEX IF EXISTS scores_name;"
    "CREATE INDEX IF NOT EXISTS scores_lname ON scores(lower(name));"
    "CREATE TABLE IF NOT EXISTS tokens (token TEXT PRIMARY KEY, issued BIGINT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS tokens_issued ON tokens(issued);"
    "CREATE TABLE IF NOT EXISTS banned (name TEXT PRIMARY KEY, since BIGINT NOT NULL);"
    "INSERT INTO banned(name, since) SELECT lower(name), min(since) FROM banned WHERE name <> lower(name)"
    " GROUP BY lower(name) ON CONFLICT DO NOTHING;"
    "DELETE FROM banned WHERE name <> lower(name);",
};

}  // namespace

int PgSchemaVersion() { return static_cast<int>(std::size(Steps)); }

int MigratePgSchema(PgConnection& conn) {
  conn.Exec("BEGIN");
  try {
    conn.Exec("SET LOCAL client_min_messages = warning");
    // Released by the commit (or the rollback), never before: a second
    // instance sees every table the first made.
    conn.Exec("SELECT pg_advisory_xact_lock(" + std::string(LockKey) + ")");
    conn.Exec(
        "CREATE TABLE IF NOT EXISTS tarnwick_schema ("
        " one BOOLEAN PRIMARY KEY DEFAULT true CHECK (one), version INTEGER NOT NULL)");
    const PgResult row = conn.Exec("SELECT version FROM tarnwick_schema");
    const int found = row.Rows() > 0 ? static_cast<int>(row.Int(0, 0)) : 0;
    if (found > PgSchemaVersion())
      throw std::runtime_error("PostgreSQL: the database is at schema version " + std::to_string(found) +
                               ", newer than this tarnwick-world knows (" + std::to_string(PgSchemaVersion()) +
                               "): run the newer program");
    for (int v = found; v < PgSchemaVersion(); ++v) conn.Exec(Steps[v]);
    if (found < PgSchemaVersion())
      conn.Exec("INSERT INTO tarnwick_schema(version) VALUES($1)"
                " ON CONFLICT (one) DO UPDATE SET version = excluded.version",
                {std::to_string(PgSchemaVersion())});
    conn.Exec("COMMIT");
    return found;
  } catch (...) {
    try {
      conn.Exec("ROLLBACK");
    } catch (const std::exception&) {
      // the connection broke: the server rolls back on its own
    }
    throw;
  }
}

}  // namespace tw::world
