#pragma once

#include <string>
#include <string_view>

// Writing output files so that a failure is never mistaken for success and never costs an
// earlier file. Paths are the system's bytes, exactly as given: a name need not be valid
// UTF-8 (QFile::encodeName turns a QString into them). Reasons are short English phrases,
// with the system's own words for the error, for the caller to put after the path.

// Whether path may be written: it does not exist yet, or it is a regular file (or a
// symbolic link to one) that may be written. A directory, device, FIFO, socket or broken
// link is refused, as is a read-only file and a path that cannot be examined; *reason then
// says why ("is a directory, not a regular file").
bool CheckOutputPath(const std::string& path, std::string* reason);

// Creates or replaces the regular file at path with bytes. The bytes go to a temporary file
// beside it; every write is checked, the file is synced to disk and closed, and only then
// renamed over path, after which the folder is synced so that the rename lasts. A replaced
// file's permission bits are kept; a link is followed and the file it names is replaced.
// False with *reason on any failure; until the rename an earlier file at path stays byte
// for byte, and no temporary file is left behind.
bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string* reason);
