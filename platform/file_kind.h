#pragma once
#include <sys/stat.h>

#include <string>

// Words for messages about files, shared by the readers and writers that refuse what is not
// a regular file.

// "a directory", "a FIFO", "a socket", "a character device", "a block device", or
// "something else", for st_mode of a file that is not a regular one.
std::string FileKindText(mode_t mode);

// The system's text for errno value error ("No space left on device"), thread-safe.
std::string SystemErrorText(int error);
