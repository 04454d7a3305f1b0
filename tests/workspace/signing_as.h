#pragma once

#include <string>

#include "records/determination.h"

// Signs as user through the records' test hook while it lives; after it, as the account's own
// user again.
class SigningAs {
public:
    explicit SigningAs(const char* user) {
        User() = user;
        SetOperatingSystemUserSourceForTests(&Current);
    }
    ~SigningAs() { SetOperatingSystemUserSourceForTests(nullptr); }
    SigningAs(const SigningAs&) = delete;
    SigningAs& operator=(const SigningAs&) = delete;

private:
    static std::string& User() {
        static std::string user;
        return user;
    }
    static std::string Current() { return User(); }
};
