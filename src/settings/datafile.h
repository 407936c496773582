// The settings file ZUMOKA.DEF and the search rule for every data file.
#pragma once

#include <cstdio>

constexpr int DATA_PATH_MAX = 80;
extern char services_path[DATA_PATH_MAX + 1];
extern char hosts_path[DATA_PATH_MAX + 1];
extern char def_path[DATA_PATH_MAX + 1];
extern char keyfile_path[DATA_PATH_MAX + 1];

void find_data_file(const char* file_name, const char* variable, const char* program_path,
                    char* path);
void apply_settings_file(const char* host_arg);
int apply_entries(const char* name);
void read_entry_body(FILE* file);
void set_verb(const char* word);
void set_option(const char* word);
