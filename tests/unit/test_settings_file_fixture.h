// Fixture files and environment variables for the tests of the data files.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"

// A fresh directory under /tmp, removed with everything in it at the end.
struct temp_dir {
    std::string path;
    temp_dir() {
        char name[] = "/tmp/zumoka-test-XXXXXX";
        char* made = mkdtemp(name);
        path = made ? made : "";
    }
    ~temp_dir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string at(const std::string& name) const { return path + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(at(name), std::ios::binary) << bytes;
        return at(name);
    }
    std::string mkdir(const std::string& name) const {
        ::mkdir(at(name).c_str(), 0755);
        return at(name);
    }
};

// Sets or unsets environment variables for one test and puts them back.
struct env_guard {
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> unset_after;
    void keep(const char* name) {
        if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
        else unset_after.push_back(name);
    }
    void set(const char* name, const std::string& value) {
        keep(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        keep(name);
        ::unsetenv(name);
    }
    ~env_guard() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) ::setenv(it->first.c_str(), it->second.c_str(), 1);
        for (auto& n : unset_after) ::unsetenv(n.c_str());
    }
};

// Runs in a directory of its own so the bare file names find nothing there,
// and goes back afterwards.
struct cwd_guard {
    std::string before;
    explicit cwd_guard(const std::string& dir) {
        char buf[4096];
        before = getcwd(buf, sizeof buf) ? buf : "/";
        if (chdir(dir.c_str()) != 0) before.clear();
    }
    ~cwd_guard() {
        if (!before.empty() && chdir(before.c_str()) != 0) {}
    }
};

inline void set_path(char* path, const std::string& value) {
    std::strncpy(path, value.c_str(), DATA_PATH_MAX);
    path[DATA_PATH_MAX] = '\0';
}
