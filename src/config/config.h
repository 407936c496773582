// Start-up configuration: the search rule for every data file and the
// settings file ZUMOKA.DEF, which fill the settings record.
#pragma once

#include <cstdio>

#include "settings/datafile.h"

void find_data_file(const char* file_name, const char* variable, const char* program_path,
                    char* path);
// The executable's real location, so a program started through PATH still
// finds files beside itself; argv0 when the system cannot tell.
const char* own_program_path(const char* argv0);
// The installed directory of the sample files.
extern const char data_dir[];
// A candidate counts when it exists, may be read and is not a directory.
bool data_file_usable(const char* candidate);

void apply_settings_file(const char* host_arg);
int apply_entries(const char* name);
void read_entry_body(FILE* file);
void set_verb(const char* word);
void set_option(const char* word);
// A line whose keyword takes a count ("keepalive", "reconnect"): true when
// first is such a keyword. Its value, when it is a number within the
// keyword's bounds, is set; any other value is reported and changes nothing.
bool is_count_keyword(const char* first);
void set_count(const char* first, const char* value);
