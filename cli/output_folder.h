#pragma once

#include <string>

// Whether a new file can be made beside path: the folder it names exists, is a folder, and
// this user may create files in it. False with *reason ("its folder does not exist") for
// the caller to put after the path. Whether path itself may be written is
// CheckOutputPath's question (platform/output_file.h).
bool CheckOutputFolder(const std::string& path, std::string* reason);
