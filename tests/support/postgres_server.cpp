/*
 * Starts a throwaway PostgreSQL cluster in a temporary folder and hands out a fresh database for
 * each successful request. The constructor finds the programs, makes the folder, runs initdb and
 * starts the server; a step that fails leaves its reason in m_error, which CreateDatabase later
 * passes to its caller. Shell commands go through Run, which logs into the same folder that holds
 * the data and the socket. Cleanup has two routes: the destructor at a normal end, and a forked
 * guardian when the test program dies without it.
 */
#include "tests/support/postgres_server.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

constexpr char kRole[] = "quorvane_test";

// The newest installed server's programs, or empty.
std::string FindBinaries() {
    std::vector<std::string> found;
    // With the error code, a missing folder gives an empty loop instead of an exception.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
        if (std::filesystem::exists(entry.path() / "bin" / "initdb") &&
            std::filesystem::exists(entry.path() / "bin" / "pg_ctl")) {
            found.push_back((entry.path() / "bin").string());
        }
    }
    // "9.6" < "15" by number, not by text.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        // Each entry ends in /bin, so its parent's name is the version: /usr/lib/postgresql/15/bin
        // compares as 15.
        return std::atof(std::filesystem::path(a).parent_path().filename().c_str()) <
               std::atof(std::filesystem::path(b).parent_path().filename().c_str());
    });
    return found.empty() ? std::string() : found.back();
}

// The last 2000 bytes of a file, so a 2500-byte log loses its first 500. A file that cannot be
// opened gives empty text.
std::string Tail(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

}  // namespace

PostgresServer::PostgresServer() {
    m_binaries = FindBinaries();
    if (m_binaries.empty()) {
        m_error =
            "no PostgreSQL server under /usr/lib/postgresql/*/bin (Debian package "
            "postgresql)";
        return;
    }
    // Short: a socket's path may hold at most 107 bytes.
    std::string pattern = "/tmp/quorvane-pg-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        m_error = "cannot make a temporary folder for the cluster";
        return;
    }
    // Set before the steps that can fail, so the destructor removes the folder even when the
    // server never starts.
    m_folder = pattern;
    // PostgreSQL refuses to run as root, and mkdtemp's folder is open to its owner alone, so the
    // postgres user must own it.
    if (geteuid() == 0) {
        const passwd* postgres = getpwnam("postgres");
        if (postgres == nullptr ||
            chown(m_folder.c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
            m_error = "running as root, but there is no postgres user to run the server as";
            return;
        }
    }
    const std::string data = m_folder + "/data";
    // Trust authentication is why Url carries no password; -N skips syncing to disk, which data
    // this short-lived can do without.
    if (!Run("initdb", "-D " + data + " -U " + kRole + " -A trust -E UTF8 --locale=C -N",
             &m_error)) {
        return;
    }
    // The empty listen_addresses turns TCP off, leaving only the socket in m_folder. With -w,
    // pg_ctl returns once the server accepts connections, or fails after 60 seconds.
    if (!Run("pg_ctl",
             "-D " + data + " -l " + m_folder +
                 "/server.log -w -t 60 -o \"-c "
                 "listen_addresses='' -k " +
                 m_folder + "\" start",
             &m_error)) {
        // Run has already added pg_ctl's output; the server's own reason is in its separate log.
        m_error += Tail(m_folder + "/server.log");
        return;
    }
    m_running = true;
    StartGuardian();
}

// Forks a process that blocks on a pipe until the test program is gone. Close-on-exec keeps the
// write end out of programs started later, which would otherwise hold the pipe open.
void PostgresServer::StartGuardian() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    const pid_t guardian = fork();
    if (guardian == 0) {
        // Holds nothing of the test's but the pipe, so that ctest sees the test end at once.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // The guardian's own copy of the write end would keep read from ever seeing the end of the
        // pipe.
        close(ends[1]);
        char byte = 0;
        while (read(ends[0], &byte, 1) > 0) {
        }
        // Every copy of the write end is gone: the test program ended, perhaps killed.
        if (std::filesystem::exists(m_folder + "/data")) {
            std::string ignored;
            Run("pg_ctl", "-D " + m_folder + "/data -m immediate -w stop", &ignored);
            std::error_code kept;
            std::filesystem::remove_all(m_folder, kept);
        }
        // Skips the exit handlers and static destructors copied from the test program by fork.
        _exit(0);
    }
    close(ends[0]);
    if (guardian < 0) {
        close(ends[1]);
        return;
    }
    // Never written: its closing at the program's end is the message.
    m_guardianPipe = ends[1];
}

PostgresServer::~PostgresServer() {
    if (m_running) {
        std::string ignored;
        Run("pg_ctl", "-D " + m_folder + "/data -m immediate -w stop", &ignored);
    }
    // Removed before the pipe closes, so the guardian wakes to find no data folder and has nothing
    // to do.
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    if (m_guardianPipe >= 0) {
        close(m_guardianPipe);
    }
}

bool PostgresServer::Run(const std::string& program, const std::string& arguments,
                         std::string* error) {
    // Every path here is ours (the temporary folder, the installed programs), so a shell
    // line is safe and lets pg_ctl's -o keep its quotes.
    const std::string log = m_folder + "/commands.log";
    // From the folder: postgres may not enter the caller's working folder.
    std::string line = m_binaries + "/" + program + " " + arguments;
    if (geteuid() == 0) {
        line = "runuser -u postgres -- " + line;
    }
    // The calling shell opens the log, not the postgres user. Output is appended, so the log keeps
    // earlier commands too.
    line = "cd " + m_folder + " && " + line + " >>" + log + " 2>&1";
    // This is a wait status, not a plain exit code: a command that exits with 1 shows as 256 in
    // the message.
    const int status = std::system(line.c_str());
    if (status != 0) {
        *error = program + " failed (status " + std::to_string(status) + "): " + Tail(log);
        return false;
    }
    return true;
}

std::string PostgresServer::Url(const std::string& database) const {
    // The socket's folder goes in the host parameter, since its slashes would not fit the host
    // position; libpq takes a host that begins with a slash as a socket folder.
    return std::string("postgresql://") + kRole + "@/" + database + "?host=" + m_folder;
}

bool PostgresServer::CreateDatabase(std::string* url, std::string* error) {
    if (!m_running) {
        *error = m_error;
        return false;
    }
    // Counted up even when creation then fails, so a name is not tried twice on one server:
    // test_1, then test_2.
    const std::string name = "test_" + std::to_string(++m_databases);
    const QString connection = QStringLiteral("quorvane-test-admin");
    bool ok = false;
    {
        // The inner block destroys the connection object and its query before removeDatabase,
        // which Qt requires to be called with neither still in use.
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        admin.setHostName(QString::fromStdString(m_folder));
        admin.setUserName(QString::fromLatin1(kRole));
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (!admin.open()) {
            *error = "cannot connect to the test server: " + admin.lastError().text().toStdString();
        } else {
            QSqlQuery create(admin);
            // The name is the fixture's own counter; a database's name cannot be bound.
            ok = create.exec(QString::fromStdString("CREATE DATABASE " + name));
            if (!ok) {
                *error =
                    "cannot create a test database: " + create.lastError().text().toStdString();
            }
        }
        admin.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (ok) {
        *url = Url(name);
    }
    return ok;
}

PostgresServer& SharedPostgresServer() {
    // Built on the first call and shared by later ones; destroyed at normal program exit, which
    // stops the server.
    static PostgresServer server;
    return server;
}
