#pragma once

#include <string>

// A throw-away PostgreSQL cluster for the tests: initdb into a temporary folder, then
// pg_ctl start with the server listening only on a Unix socket in that folder, trust
// authentication for the role quorvane_test. As root (initdb and pg_ctl refuse to run as
// root) both run as the postgres user of Debian's package, the folder chowned to it. Debian's
// own cluster, if any, is never touched. The cluster is stopped and removed when the object
// goes, and by a guardian process when the test program is killed before that.
class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Whether it runs; when not, Error() says why.
    bool Running() const { return m_running; }
    const std::string& Error() const { return m_error; }

    // A new empty database; its URL in *url.
    bool CreateDatabase(std::string* url, std::string* error);
    // postgresql://quorvane_test@/NAME?host=SOCKET_FOLDER
    std::string Url(const std::string& database) const;

private:
    // Runs a program of the server's (as postgres when we are root); false with the tail of
    // its output.
    bool Run(const std::string& program, const std::string& arguments, std::string* error);

    // Forks a process that waits for the end of the test program (the last copy of a pipe's
    // write end closing) and then stops and removes a cluster left running.
    void StartGuardian();

    std::string m_folder;
    std::string m_binaries;
    bool m_running = false;
    std::string m_error;
    int m_databases = 0;
    int m_guardianPipe = -1;
};

// The test program's one server, started the first time it is asked for and stopped when
// the program ends.
PostgresServer& SharedPostgresServer();
