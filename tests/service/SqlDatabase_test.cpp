#include "SqlDatabase.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "PgCluster.h"

namespace zenu::test {
namespace {

// The same statements, written once with "?", on both back ends.
void ExerciseDatabase(SqlDatabase& db, const std::string& blobType) {
  db.Acquire()->Exec("CREATE TABLE t(id BIGINT PRIMARY KEY, name " + blobType +
                     " NOT NULL UNIQUE, note TEXT, score DOUBLE PRECISION)");
  // Raw bytes of every value (GBK, NUL, 0xFF) round-trip as blobs; a '?' in a literal stays.
  std::string raw("\xC4\xE3\x00\xFF'?\\x", 8);
  {
    auto c = db.Acquire();
    auto ins = c->Prepare(
        "INSERT INTO t(id, name, note, score) VALUES(?, ?, ?, ?) "
        "ON CONFLICT DO NOTHING");
    ins->Bind(1, int64_t{1}).BindBlob(2, raw).BindText(3, "片名 '?'").Bind(4, 4.25);
    EXPECT_FALSE(ins->Step());
    EXPECT_EQ(ins->Changes(), 1);
    ins->Reset();
    ins->Bind(1, int64_t{2}).BindBlob(2, raw).BindText(3, "dup").Bind(4, 1.0);
    ins->Step();
    EXPECT_EQ(ins->Changes(), 0) << "a duplicate name is ignored";

    auto sel = c->Prepare("SELECT id, name, note, score, '?' FROM t WHERE name = ?");
    sel->BindBlob(1, raw);
    ASSERT_TRUE(sel->Step());
    EXPECT_EQ(sel->Int(0), 1);
    EXPECT_EQ(sel->Text(1), raw);
    EXPECT_EQ(sel->Text(2), "片名 '?'");
    EXPECT_DOUBLE_EQ(sel->Real(3), 4.25);
    EXPECT_EQ(sel->Text(4), "?");
    EXPECT_FALSE(sel->Step());
  }

  // A failed transaction leaves nothing behind, and its connection serves the next one.
  EXPECT_THROW(db.Transaction([](SqlConnection& c) {
    c.Prepare("INSERT INTO t(id, name) VALUES(10, 'a')")->Step();
    c.Prepare("INSERT INTO t(id, name) VALUES(10, 'b')")->Step();
  }),
               std::runtime_error);
  int64_t rows = db.Transaction([](SqlConnection& c) {
    auto st = c.Prepare("SELECT count(*) FROM t");
    st->Step();
    return st->Int(0);
  });
  EXPECT_EQ(rows, 1);

  // Writers on every connection of the pool at once lose nothing.
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&db, &failures, w] {
      for (int i = 0; i < 50; ++i) {
        try {
          db.Transaction([&](SqlConnection& c) {
            auto st = c.Prepare("INSERT INTO t(id, name) VALUES(?, ?)");
            st->Bind(1, int64_t{1000 + w * 100 + i}).BindBlob(2, std::to_string(w * 100 + i));
            st->Step();
          });
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto c = db.Acquire();
  auto count = c->Prepare("SELECT count(*) FROM t");
  count->Step();
  EXPECT_EQ(count->Int(0), 201);
}

TEST(SqlDatabaseTest, SqliteAndPostgresAnswerTheSameStatementsAlike) {
  char pattern[] = "/tmp/zenu-sql-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  {
    auto sqlite = SqlDatabase::Open(std::string(pattern) + "/store.db", 4);
    EXPECT_EQ(sqlite->Dialect(), SqlDialect::kSqlite);
    ExerciseDatabase(*sqlite, "BLOB");
  }
  std::filesystem::remove_all(pattern);

  PgCluster cluster;
  if (!cluster.Ready()) GTEST_SKIP() << "PostgreSQL: " << cluster.WhyNot();
  auto pg = SqlDatabase::Open(cluster.Url(), 4);
  EXPECT_EQ(pg->Dialect(), SqlDialect::kPostgres);
  ExerciseDatabase(*pg, "BYTEA");

  EXPECT_EQ(WithoutPassword("postgresql://zenu:s3cret@db.lan:5432/films"),
            "postgresql://zenu@db.lan:5432/films");
  try {
    SqlDatabase::Open("postgresql://zenu:s3cret@127.0.0.1:1/none", 1);
    ADD_FAILURE() << "a closed port opened";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zenu::test
