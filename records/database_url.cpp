/*
 * Turns the text that names a database into its parts, and chooses that text when the user gives
 * none. ParseDatabaseUrl sends the postgresql schemes to ParsePostgres and takes text without a
 * scheme as a SQLite path. A PostgreSQL URL is first cut at its separators and only then
 * percent-decoded, piece by piece, so an escaped separator stays part of its value. Most refusals
 * go through Fail, which passes the URL through RedactedUrl before it reaches a message.
 */
#include "records/database_url.h"

#include <cstdlib>
#include <string_view>

#include "platform/app_settings.h"

namespace {

constexpr std::string_view kSqliteScheme = "sqlite:";
// Neither scheme is a prefix of the other, so their order does not matter.
constexpr std::string_view kPostgresSchemes[] = {"postgresql://", "postgres://"};

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The length of the postgresql scheme text starts with, or 0.
std::size_t PostgresSchemeLength(std::string_view text) {
    for (std::string_view scheme : kPostgresSchemes) {
        if (StartsWith(text, scheme)) {
            return scheme.size();
        }
    }
    return 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "p%40s" becomes "p@s": 4 * 16 + 0 is 64, the code of @. An escape cut short or with a non-hex
// digit gives false, with decoded holding what came before it.
bool PercentDecode(std::string_view text, std::string* decoded) {
    decoded->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded->push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) {
            return false;
        }
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return false;
        }
        decoded->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

bool ParsePort(std::string_view text, int* port) {
    // Five digits at most keep value below 100000, so the sum cannot overflow; "65536" gets
    // through here and is refused by the range check.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) {
        return false;
    }
    *port = value;
    return true;
}

bool Fail(const std::string& text, const std::string& reason, std::string* error) {
    *error = RedactedUrl(text) + ": " + reason;
    return false;
}

bool ParsePostgres(const std::string& text, std::size_t schemeLength, DatabaseUrl* url,
                   std::string* error) {
    // The views below point into text and copy nothing; what is kept is copied into url by
    // PercentDecode.
    std::string_view rest = std::string_view(text).substr(schemeLength);
    std::string_view query;
    // The query goes first, since the slashes in host=/socket/folder would otherwise be taken for
    // the one before the database's name.
    if (const std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash + 1 == rest.size()) {
        return Fail(text, "a PostgreSQL URL needs the database's name after a /", error);
    }
    std::string_view authority = rest.substr(0, slash);
    // The slash is looked for after decoding, so "a%2Fb" is refused just like "a/b".
    if (!PercentDecode(rest.substr(slash + 1), &url->database) ||
        url->database.find('/') != std::string::npos) {
        return Fail(text, "the database's name is not valid", error);
    }
    // The last @ ends the user part and the first colon splits it, so a password may hold both
    // unescaped: "user:a:b@c@db" gives the password "a:b@c" and the host "db".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view userInfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        std::string_view password;
        if (const std::size_t colon = userInfo.find(':'); colon != std::string_view::npos) {
            password = userInfo.substr(colon + 1);
            userInfo = userInfo.substr(0, colon);
        }
        if (!PercentDecode(userInfo, &url->user) || !PercentDecode(password, &url->password)) {
            return Fail(text, "the user or the password holds a bad %-escape", error);
        }
    }
    std::string_view host = authority;
    std::string_view port;
    // Brackets keep the colons of an IPv6 address apart from the port's: "[::1]:5433" gives the
    // host "::1" and the port "5433".
    if (StartsWith(authority, "[")) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return Fail(text, "the host's address lacks its ]", error);
        }
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !StartsWith(after, ":")) {
            return Fail(text, "text follows the host's address", error);
        }
        port = after.empty() ? after : after.substr(1);
        if (!after.empty() && port.empty()) {
            return Fail(text, "the port is empty", error);
        }
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty()) {
            return Fail(text, "the port is empty", error);
        }
    }
    // Without a port url->port keeps its default, and Connect sets a port only when it is above 0.
    if (!port.empty() && !ParsePort(port, &url->port)) {
        return Fail(text, "the port is not a number from 1 to 65535", error);
    }
    if (!PercentDecode(host, &url->host)) {
        return Fail(text, "the host holds a bad %-escape", error);
    }
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || pair.substr(0, equals) != "host") {
            return Fail(text, "the only parameter known is host=/socket/folder", error);
        }
        std::string socketDir;
        if (!PercentDecode(pair.substr(equals + 1), &socketDir) || socketDir.empty() ||
            socketDir[0] != '/') {
            return Fail(text, "host= must name a socket folder by its absolute path", error);
        }
        // Replaces a host given before the slash; of several host= parameters the last one counts.
        // The PostgreSQL client library takes a host that starts with / as a socket folder.
        url->host = socketDir;
    }
    url->kind = DatabaseUrl::Kind::kPostgres;
    return true;
}

}  // namespace

// *url is reset first, so nothing of an earlier parse remains. After a false result it may be
// partly filled and must not be used.
bool ParseDatabaseUrl(const std::string& text, DatabaseUrl* url, std::string* error) {
    *url = {};
    if (text.empty()) {
        *error = "the database URL is empty";
        return false;
    }
    if (const std::size_t scheme = PostgresSchemeLength(text); scheme != 0) {
        return ParsePostgres(text, scheme, url, error);
    }
    std::string path = text;
    if (StartsWith(text, kSqliteScheme)) {
        path = text.substr(kSqliteScheme.size());
    } else if (text.find("://") != std::string::npos) {
        // A scheme not known here is refused; otherwise a mistyped one would be taken for the name
        // of a SQLite file.
        return Fail(text, "not a database URL (sqlite:PATH or postgresql://...)", error);
    }
    if (path.empty()) {
        return Fail(text, "the SQLite file's path is empty", error);
    }
    url->kind = DatabaseUrl::Kind::kSqlite;
    // Taken as written, without percent-decoding: "sqlite:a%20b" names a file with the % in its
    // name.
    url->path = path;
    return true;
}

std::string RedactedUrl(const std::string& text) {
    const std::size_t scheme = PostgresSchemeLength(text);
    if (scheme == 0) {
        return text;
    }
    const std::size_t authorityEnd = text.find_first_of("/?", scheme);
    const std::size_t end = authorityEnd == std::string::npos ? text.size() : authorityEnd;
    // Searches backwards from the authority's last character, so an @ in the path or the query is
    // not taken for the end of the password.
    const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < scheme) {
        return text;
    }
    const std::size_t colon = text.find(':', scheme);
    if (colon == std::string::npos || colon > at) {
        return text;
    }
    return text.substr(0, colon + 1) + "***" + text.substr(at);
}

std::string DefaultDatabasePath() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string base;
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask.
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.local/share";
    }
    // Connect compares a path with this text to decide whether it may create the folder, so both
    // have to be built here.
    return base + "/quorvane/quorvane.sqlite";
}

// The option wins over the setting, and the setting over the default. Nothing is checked here; the
// default is a bare path, which ParseDatabaseUrl takes as SQLite.
std::string ChooseDatabaseUrl(const std::string& option) {
    if (!option.empty()) {
        return option;
    }
    const AppSettings settings;
    const QString configured = settings.value(QString::fromLatin1(kDatabaseUrlSetting)).toString();
    if (!configured.isEmpty()) {
        return configured.toStdString();
    }
    return DefaultDatabasePath();
}
