#pragma once

#include <string>

// Where the results database is. A URL is one of
//   PATH or sqlite:PATH                  a SQLite file (created when missing)
//   postgresql://[USER[:PASSWORD]@][HOST][:PORT]/DBNAME[?host=/socket/dir]
// (postgres:// is taken as well). User, password and database name may be percent-encoded.
// A password is never shown: every text that names a URL goes through RedactedUrl.

struct DatabaseUrl {
    enum class Kind { kSqlite, kPostgres };
    Kind kind = Kind::kSqlite;
    std::string path{};  // SQLite: the file
    // PostgreSQL: an empty host (and no socket folder) is the server's default socket.
    std::string user{};
    std::string password{};
    std::string host{};  // a name, an address, or a socket folder (from ?host=)
    int port = -1;       // -1: the server's default
    std::string database{};
};

// False with a reason that names the URL through RedactedUrl when text is not one of the
// forms above.
bool ParseDatabaseUrl(const std::string& text, DatabaseUrl* url, std::string* error);

// text with the password of a postgresql:// URL as "***" (text itself when it has none).
std::string RedactedUrl(const std::string& text);

// $XDG_DATA_HOME/quorvane/quorvane.sqlite, or ~/.local/share/quorvane/quorvane.sqlite when
// that is unset or not absolute.
std::string DefaultDatabasePath();

// The settings' key that names a database for this user (a lab's server).
inline constexpr char kDatabaseUrlSetting[] = "Database/Url";

// The database to open: option (--database) when it is not empty, else the settings' URL,
// else DefaultDatabasePath().
std::string ChooseDatabaseUrl(const std::string& option);
