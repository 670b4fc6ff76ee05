// The world list and the version tokens, kept in SQLite. Every statement
// that carries a value from outside binds it as a parameter.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "online/InfoCode.h"

struct sqlite3;

namespace tw::world {

struct StoredScore {
  std::string Name;
  uint32_t Score = 0;
  std::string Add;
  int64_t When = 0;  // seconds since the epoch, UTC
};

class ScoreStore {
 public:
  // Opens or creates the database (":memory:" for a private one). Tokens
  // older than `tokenLifetime` seconds are refused. Throws std::runtime_error.
  ScoreStore(const std::string& path, int64_t tokenLifetime);
  ~ScoreStore();
  ScoreStore(const ScoreStore&) = delete;
  ScoreStore& operator=(const ScoreStore&) = delete;

  // A fresh single-use token (letters and digits); forgets expired ones.
  std::string IssueToken(int64_t now);

  // Stores the result when its P is a token that was issued, is unused and
  // was issued at most tokenLifetime seconds before `now`; the token is
  // spent in the same transaction. False when refused.
  bool Submit(const online::WorldRecord& record, int64_t now);

  // The best `limit` results, highest score first, newest first among equals.
  std::vector<StoredScore> Best(int limit);

  int64_t TokenLifetime() const { return tokenLifetime_; }

 private:
  void Exec(const char* sql);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  int64_t tokenLifetime_;
};

}  // namespace tw::world
