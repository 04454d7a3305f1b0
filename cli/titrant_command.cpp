#include "cli/titrant_check.h"

bool CheckMethodTitrant(const Database&, const Method&, std::string*) {
    return true;
}
