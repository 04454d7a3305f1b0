#include "cli/data_file_reader.h"
