// Stand-in until the settings file lands: files are looked for by their bare
// names, and no entry is applied.
#include <cstring>

#include "settings/datafile.h"
#include "settings/settings.h"

char services_path[DATA_PATH_MAX + 1];
char hosts_path[DATA_PATH_MAX + 1];
char def_path[DATA_PATH_MAX + 1];
char keyfile_path[DATA_PATH_MAX + 1];

void find_data_file(const char* file_name, const char*, const char*, char* path) {
    set_text_field(path, DATA_PATH_MAX, file_name);
}

void apply_settings_file(const char*) {}
int apply_entries(const char*) { return 0; }
void read_entry_body(FILE*) {}
void set_verb(const char*) {}
void set_option(const char*) {}
