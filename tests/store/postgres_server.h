#pragma once
// A throwaway PostgreSQL server for tests: initdb in a scratch folder, one postgres process
// on a free loopback port, stopped and removed with the object. As root the server runs as
// the `postgres` user, since PostgreSQL refuses to run as root.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

namespace kl::testing {

class PostgresServer {
  public:
    // Whether the PostgreSQL server programs are installed.
    static bool installed();
    static std::expected<std::unique_ptr<PostgresServer>, std::string> start();
    ~PostgresServer();

    // A connection string for the superuser to the `postgres` database (no password:
    // loopback only, trust authentication).
    std::string conninfo() const;
    // A file holding conninfo(), for --postgres-file.
    const std::filesystem::path& conninfoFile() const { return conninfoFile_; }
    const std::filesystem::path& dir() const { return scratch_.path(); }

    // Runs SQL; the rows of the last statement, each row's fields joined by '|'.
    std::expected<std::vector<std::string>, std::string> sql(const std::string& statement) const;

  private:
    PostgresServer();
    std::expected<void, std::string> run();

    ScratchDirectory scratch_;
    std::filesystem::path conninfoFile_;
    unsigned short port_ = 0;
    std::optional<ChildProcess> process_;
};

// A knightline-store on a free loopback port with the PostgreSQL storage.
std::expected<StoreServer, std::string> startPostgresStore(const PostgresServer& database);

}  // namespace kl::testing
