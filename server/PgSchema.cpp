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
    // 2: the session directory, shared by every instance (PgDirectory.h).
    // Entries and bindings live minutes: unlogged, no WAL to write for a
    // renewal (a crash of the database empties them; hosts register again
    // at their next renewal). The cookies' secret is kept.
    "CREATE UNLOGGED TABLE directory_entries ("
    " ticket TEXT PRIMARY KEY, sid BIGINT NOT NULL UNIQUE, source TEXT NOT NULL, address TEXT NOT NULL,"
    " prefix TEXT NOT NULL, ip BIGINT NOT NULL, port INTEGER NOT NULL, guid TEXT NOT NULL, version INTEGER NOT NULL,"
    " session_id TEXT NOT NULL, name TEXT NOT NULL, lname TEXT NOT NULL, players INTEGER NOT NULL,"
    " most INTEGER NOT NULL, in_match BOOLEAN NOT NULL, deadline BIGINT NOT NULL,"
    " seen_port INTEGER NOT NULL DEFAULT 0, seen_by BIGINT NOT NULL DEFAULT 0, seen_at TEXT NOT NULL DEFAULT '',"
    " beacons DOUBLE PRECISION NOT NULL DEFAULT -1, beacons_at BIGINT NOT NULL DEFAULT 0,"
    " intros DOUBLE PRECISION NOT NULL DEFAULT -1, intros_at BIGINT NOT NULL DEFAULT 0);"
    "CREATE INDEX directory_entries_deadline ON directory_entries(deadline);"
    "CREATE INDEX directory_entries_address ON directory_entries(address);"
    "CREATE INDEX directory_entries_prefix ON directory_entries(prefix);"
    "CREATE INDEX directory_entries_game ON directory_entries(guid, version) WHERE players < most;"
    "CREATE UNLOGGED TABLE directory_bindings (sid BIGINT PRIMARY KEY, key TEXT NOT NULL, lapsed_at BIGINT);"
    "CREATE INDEX directory_bindings_lapsed ON directory_bindings(lapsed_at) WHERE lapsed_at IS NOT NULL;"
    "CREATE TABLE directory_secret (one BOOLEAN PRIMARY KEY DEFAULT true CHECK (one), secret BYTEA NOT NULL);"
    // A token bucket: `burst` at most, refilled at `per_minute`.
    "CREATE FUNCTION directory_refill(level DOUBLE PRECISION, at BIGINT, now BIGINT, per_minute DOUBLE PRECISION,"
    " burst DOUBLE PRECISION) RETURNS DOUBLE PRECISION LANGUAGE sql IMMUTABLE AS $$"
    " SELECT CASE WHEN level < 0 THEN burst"
    " ELSE least(burst, level + greatest(0, now - at) * per_minute / 60000.0) END $$;"
    // Entries past their deadline go, their bindings lapse then; bindings
    // lapsed longer than the hold, or beyond the most kept, are forgotten
    // (the longest lapsed first).
    "CREATE FUNCTION directory_expire(p_now BIGINT, p_hold BIGINT, p_max_lapsed INTEGER) RETURNS void"
    " LANGUAGE plpgsql AS $$ BEGIN"
    " PERFORM pg_advisory_xact_lock(748202);"
    " WITH gone AS (DELETE FROM directory_entries WHERE deadline <= p_now RETURNING sid, deadline)"
    " UPDATE directory_bindings b SET lapsed_at = gone.deadline FROM gone WHERE b.sid = gone.sid;"
    " DELETE FROM directory_bindings WHERE lapsed_at <= p_now - p_hold;"
    " DELETE FROM directory_bindings WHERE sid IN (SELECT sid FROM directory_bindings"
    "  WHERE lapsed_at IS NOT NULL ORDER BY lapsed_at DESC, sid OFFSET p_max_lapsed);"
    " END $$;"
    // A registration, under the directory's lock (its counts are exact
    // across instances): 'taken', 'many', 'full', or 'ok' with the entry
    // stored (in place of the session's old one) and its binding live.
    "CREATE FUNCTION directory_register(p_ticket TEXT, p_sid BIGINT, p_source TEXT, p_address TEXT,"
    " p_prefix TEXT, p_ip BIGINT, p_port INTEGER, p_guid TEXT, p_version INTEGER, p_session_id TEXT, p_name TEXT,"
    " p_players INTEGER, p_most INTEGER, p_match BOOLEAN, p_key TEXT, p_now BIGINT, p_lifetime BIGINT,"
    " p_max_entries INTEGER, p_max_address INTEGER, p_max_prefix INTEGER, p_hold BIGINT, p_max_lapsed INTEGER)"
    " RETURNS TEXT LANGUAGE plpgsql AS $$ DECLARE bound TEXT; BEGIN"
    " PERFORM directory_expire(p_now, p_hold, p_max_lapsed);"
    " SELECT key INTO bound FROM directory_bindings WHERE sid = p_sid;"
    " IF bound IS NOT NULL AND bound <> p_key THEN RETURN 'taken'; END IF;"
    " IF (SELECT count(*) FROM directory_entries WHERE address = p_address AND sid <> p_sid) >= p_max_address"
    "  OR (SELECT count(*) FROM directory_entries WHERE prefix = p_prefix AND sid <> p_sid) >= p_max_prefix"
    "  THEN RETURN 'many'; END IF;"
    " IF (SELECT count(*) FROM directory_entries WHERE sid <> p_sid) >= p_max_entries THEN RETURN 'full'; END IF;"
    " DELETE FROM directory_entries WHERE sid = p_sid;"
    " INSERT INTO directory_entries(ticket, sid, source, address, prefix, ip, port, guid, version, session_id,"
    "  name, lname, players, most, in_match, deadline) VALUES (p_ticket, p_sid, p_source, p_address, p_prefix, p_ip,"
    "  p_port, p_guid, p_version, p_session_id, p_name, lower(p_name), p_players, p_most, p_match,"
    "  p_now + p_lifetime);"
    " INSERT INTO directory_bindings(sid, key) VALUES (p_sid, p_key)"
    "  ON CONFLICT (sid) DO UPDATE SET lapsed_at = NULL;"
    " RETURN 'ok'; END $$;"
    // A beacon with a live entry's ticket from its address: 0 when it is
    // none, 1 over the entry's budget, 2 taken (the endpoint recorded), 3
    // taken and the endpoint another than before.
    "CREATE FUNCTION directory_beacon(p_ticket TEXT, p_ip BIGINT, p_port INTEGER, p_by BIGINT, p_at TEXT,"
    " p_now BIGINT, p_per_minute DOUBLE PRECISION, p_burst DOUBLE PRECISION) RETURNS INTEGER"
    " LANGUAGE plpgsql AS $$ DECLARE level DOUBLE PRECISION; BEGIN"
    " SELECT directory_refill(beacons, beacons_at, p_now, p_per_minute, p_burst) INTO level FROM directory_entries"
    "  WHERE ticket = p_ticket AND ip = p_ip AND deadline > p_now FOR UPDATE;"
    " IF NOT FOUND THEN RETURN 0; END IF;"
    " IF level < 1 THEN UPDATE directory_entries SET beacons = level, beacons_at = p_now WHERE ticket = p_ticket;"
    "  RETURN 1; END IF;"
    " UPDATE directory_entries SET beacons = level - 1, beacons_at = p_now, seen_port = p_port, seen_by = p_by,"
    "  seen_at = p_at WHERE ticket = p_ticket AND seen_port = p_port;"
    " IF FOUND THEN RETURN 2; END IF;"
    " UPDATE directory_entries SET beacons = level - 1, beacons_at = p_now, seen_port = p_port, seen_by = p_by,"
    "  seen_at = p_at WHERE ticket = p_ticket;"
    " RETURN 3; END $$;"
    // An introduction to the live entry of a session whose beacons were
    // seen: status 0 when there is none, 1 over the entry's budget, 2 with
    // where to send it (and which instance's socket its beacons reach).
    "CREATE FUNCTION directory_introduce(p_sid BIGINT, p_now BIGINT, p_per_minute DOUBLE PRECISION,"
    " p_burst DOUBLE PRECISION, OUT status INTEGER, OUT ip BIGINT, OUT seen_port INTEGER, OUT seen_by BIGINT,"
    " OUT seen_at TEXT, OUT ticket TEXT) LANGUAGE plpgsql AS $$ DECLARE level DOUBLE PRECISION; BEGIN"
    " status := 0;"
    " SELECT directory_refill(e.intros, e.intros_at, p_now, p_per_minute, p_burst), e.ip, e.seen_port, e.seen_by,"
    "  e.seen_at, e.ticket INTO level, ip, seen_port, seen_by, seen_at, ticket FROM directory_entries e"
    "  WHERE e.sid = p_sid AND e.deadline > p_now AND e.seen_port <> 0 FOR UPDATE;"
    " IF NOT FOUND THEN RETURN; END IF;"
    " status := CASE WHEN level < 1 THEN 1 ELSE 2 END;"
    " UPDATE directory_entries e SET intros = level - (status - 1), intros_at = p_now WHERE e.sid = p_sid;"
    " END $$;",
    // 3: the host's round trip to the directory and its router's kind, as
    // its renewals say (-1, '': not said). Lists that ask show them.
    "ALTER TABLE directory_entries ADD COLUMN leg INTEGER NOT NULL DEFAULT -1,"
    " ADD COLUMN router TEXT NOT NULL DEFAULT '';",
    // 4: a registration under the rule of DirectoryAdmission.h: caps per
    // address, /24 and /16 (the entries' `wide`), a /24's fair share once
    // half full, the last tenth kept for /24s holding none. 'taken',
    // 'address', 'prefix', 'wide', 'share', 'reserve', 'full', or 'ok' as
    // directory_register (kept for the instances of version 3 still
    // running while the others are upgraded).
    "ALTER TABLE directory_entries ADD COLUMN wide TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX directory_entries_wide ON directory_entries(wide);"
    "CREATE FUNCTION directory_register_fair(p_ticket TEXT, p_sid BIGINT, p_source TEXT, p_address TEXT,"
    " p_prefix TEXT, p_ip BIGINT, p_port INTEGER, p_guid TEXT, p_version INTEGER, p_session_id TEXT, p_name TEXT,"
    " p_players INTEGER, p_most INTEGER, p_match BOOLEAN, p_key TEXT, p_now BIGINT, p_lifetime BIGINT,"
    " p_max_entries INTEGER, p_max_address INTEGER, p_max_prefix INTEGER, p_hold BIGINT, p_max_lapsed INTEGER,"
    " p_wide TEXT, p_max_wide INTEGER, p_reserve INTEGER)"
    " RETURNS TEXT LANGUAGE plpgsql AS $$ DECLARE bound TEXT; n BIGINT; here BIGINT; prefixes BIGINT; BEGIN"
    " PERFORM directory_expire(p_now, p_hold, p_max_lapsed);"
    " SELECT key INTO bound FROM directory_bindings WHERE sid = p_sid;"
    " IF bound IS NOT NULL AND bound <> p_key THEN RETURN 'taken'; END IF;"
    " IF (SELECT count(*) FROM directory_entries WHERE address = p_address AND sid <> p_sid) >= p_max_address"
    "  THEN RETURN 'address'; END IF;"
    " SELECT count(*) INTO here FROM directory_entries WHERE prefix = p_prefix AND sid <> p_sid;"
    " IF here >= p_max_prefix THEN RETURN 'prefix'; END IF;"
    " IF (SELECT count(*) FROM directory_entries WHERE wide = p_wide AND sid <> p_sid) >= p_max_wide"
    "  THEN RETURN 'wide'; END IF;"
    " SELECT count(*) INTO n FROM directory_entries WHERE sid <> p_sid;"
    " IF n >= p_max_entries THEN RETURN 'full'; END IF;"
    " IF here > 0 AND n >= p_max_entries - p_reserve THEN RETURN 'reserve'; END IF;"
    " IF here > 0 AND n >= p_max_entries / 2 THEN"
    "  SELECT count(DISTINCT prefix) INTO prefixes FROM directory_entries WHERE sid <> p_sid;"
    "  IF here >= greatest(p_max_address, (p_max_entries - p_reserve) / greatest(1, prefixes))"
    "   THEN RETURN 'share'; END IF;"
    " END IF;"
    " DELETE FROM directory_entries WHERE sid = p_sid;"
    " INSERT INTO directory_entries(ticket, sid, source, address, prefix, wide, ip, port, guid, version,"
    "  session_id, name, lname, players, most, in_match, deadline) VALUES (p_ticket, p_sid, p_source, p_address,"
    "  p_prefix, p_wide, p_ip, p_port, p_guid, p_version, p_session_id, p_name, lower(p_name), p_players, p_most,"
    "  p_match, p_now + p_lifetime);"
    " INSERT INTO directory_bindings(sid, key) VALUES (p_sid, p_key)"
    "  ON CONFLICT (sid) DO UPDATE SET lapsed_at = NULL;"
    " RETURN 'ok'; END $$;",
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
