#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zenu {

enum class SqlDialect { kSqlite, kPostgres };

// One prepared statement; parameters are numbered from 1 and written "?" in the SQL whatever
// the back end. Names are raw client bytes: bound and read as blobs so no collation or
// encoding check touches them.
class SqlStatement {
 public:
  virtual ~SqlStatement() = default;
  virtual SqlStatement& Bind(int i, int64_t v) = 0;
  virtual SqlStatement& Bind(int i, double v) = 0;
  virtual SqlStatement& BindText(int i, const std::string& v) = 0;
  virtual SqlStatement& BindBlob(int i, const std::string& v) = 0;
  virtual SqlStatement& BindNull(int i) = 0;
  // Runs the statement on the first call; true while a row is there to read.
  virtual bool Step() = 0;
  // Ready to run again with new bindings.
  virtual void Reset() = 0;
  virtual int64_t Int(int col) = 0;
  virtual double Real(int col) = 0;
  virtual std::string Text(int col) = 0;
  // Rows the last run inserted, changed or deleted.
  virtual int64_t Changes() = 0;
};

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  virtual SqlDialect Dialect() const = 0;
  virtual std::unique_ptr<SqlStatement> Prepare(const std::string& sql) = 0;
  // One or more statements without parameters.
  virtual void Exec(const std::string& sql) = 0;
  // A write transaction: SQLite takes its write lock at once, so two writers never deadlock
  // on an upgrade.
  virtual void Begin() = 0;
  void Commit() { Exec("COMMIT"); }
  void Rollback() { Exec("ROLLBACK"); }
  // False once the server went away; the pool then opens a new connection.
  virtual bool Healthy() const { return true; }
};

// A pool of connections to one database, so requests of different users run in parallel.
// Throws std::runtime_error when the database cannot be opened.
class SqlDatabase final {
 public:
  class Lease final {
   public:
    Lease(SqlDatabase& owner, std::unique_ptr<SqlConnection> c)
        : owner_(&owner), c_(std::move(c)) {}
    ~Lease();
    Lease(Lease&& other) noexcept = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    SqlConnection* operator->() { return c_.get(); }
    SqlConnection& operator*() { return *c_; }

   private:
    SqlDatabase* owner_;
    std::unique_ptr<SqlConnection> c_;
  };

  // "postgresql://..." or "postgres://..." (also "host=... dbname=..." key words) for
  // PostgreSQL, anything else is the path of a SQLite file.
  static std::unique_ptr<SqlDatabase> Open(const std::string& target, int poolSize);
  static bool IsPostgresTarget(const std::string& target);

  SqlDialect Dialect() const { return dialect_; }
  // Waits while every connection is lent out.
  Lease Acquire();
  // Runs `work` inside a write transaction, rolled back when it throws.
  template <typename F>
  auto Transaction(F&& work) -> decltype(work(std::declval<SqlConnection&>()));
  // The target without a password, for messages and logs.
  const std::string& Name() const { return name_; }

 private:
  using Factory = std::function<std::unique_ptr<SqlConnection>()>;
  SqlDatabase(SqlDialect dialect, std::string name, Factory factory, int poolSize);
  void Return(std::unique_ptr<SqlConnection> c);

  SqlDialect dialect_;
  std::string name_;
  Factory factory_;
  int capacity_;
  int opened_ = 0;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<SqlConnection>> idle_;
};

template <typename F>
auto SqlDatabase::Transaction(F&& work) -> decltype(work(std::declval<SqlConnection&>())) {
  using T = decltype(work(std::declval<SqlConnection&>()));
  Lease c = Acquire();
  c->Begin();
  try {
    if constexpr (std::is_void_v<T>) {
      work(*c);
      c->Commit();
    } else {
      T result = work(*c);
      c->Commit();
      return result;
    }
  } catch (...) {
    try {
      c->Rollback();
    } catch (...) {
    }
    throw;
  }
}

std::unique_ptr<SqlConnection> OpenSqliteConnection(const std::string& path);
std::unique_ptr<SqlConnection> OpenPostgresConnection(const std::string& conninfo);
// "postgresql://user:secret@host/db" becomes "postgresql://user@host/db".
std::string WithoutPassword(const std::string& target);

}  // namespace zenu
