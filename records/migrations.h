#pragma once

#include <span>
#include <string>
#include <vector>

#include "records/database.h"

// The schema grows by numbered migrations. Each is SQL that runs on SQLite and PostgreSQL
// alike, in one transaction with its number recorded in schema_migrations, so a database is
// always at one whole version: an older one is upgraded in place when a newer program opens
// it, and one newer than the program is refused rather than misread. A migration, once
// released, never changes; a change to the schema is a new migration at the end.

struct Migration {
    int version;  // 1, 2, ... in order
    // Statements run in order. "%ID%" stands for an integer id the database assigns.
    std::vector<const char*> statements;
};

// The program's migrations, in order.
std::span<const Migration> SchemaMigrations();
// The version this program writes: the last migration's.
int ProgramSchemaVersion();

// The database's version (0 for one without schema_migrations), or -1 with *error.
int DatabaseSchemaVersion(const Database& db, std::string* error);

// Applies the migrations above the database's version up to target, each in its own
// transaction. False with the reason when one fails (that one leaves nothing behind) or the
// database is already past target (made by a newer program).
bool MigrateDatabase(const Database& db, std::span<const Migration> migrations, int target,
                     std::string* error);
// Up to ProgramSchemaVersion().
bool MigrateDatabase(const Database& db, std::string* error);
