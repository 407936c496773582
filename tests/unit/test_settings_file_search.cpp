// The search rule for the data files: its order, every variable, the
// platform's places and the 80-character limit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "config/config.h"
#include "test_settings_file_fixture.h"
#include "test_support.h"

namespace {

// Each test lays out candidate files under a temporary directory, points environment variables at
// them and compares the path find_data_file writes with the one expected. Calls go through find,
// which enters the test's own working directory for just that call, so bare names resolve there.
// Tests that reach the end of the search skip their remaining checks when the machine has an
// installed sample, since that file would be the answer instead.
struct FileSearch : ::testing::Test {
    temp_dir dir;
    env_guard env;
    std::string cwd, home;
    void SetUp() override {
        fresh_program();
        cwd = dir.mkdir("cwd");
        home = dir.mkdir("home");
        // Values inherited from the developer's shell would add candidates of their own, so each
        // test starts without them.
        for (const char* v : {"ZUMOKARC", "ZUMOKAKEY", "HOSTS", "SERVICES", "TEEN", "XDG_CONFIG_HOME"})
            env.unset(v);
        // An empty home keeps the real user's .config directory out of the search.
        env.set("HOME", home);
    }
    std::string find(const char* name, const char* variable, const char* program = "/opt/bin/zumoka") {
        cwd_guard in(cwd);
        // The filler tells "nothing was written" apart from an empty result, which
        // OnlyRegularFilesAreTaken expects. The extra byte holds the terminator.
        char path[DATA_PATH_MAX + 1] = "unchanged";
        find_data_file(name, variable, program, path);
        return path;
    }
    // Makes dir/sub/name (sub may be nested) and returns its path.
    std::string place(const std::string& sub, const std::string& name) {
        // write does not create directories and reports no failure, so the whole chain has to
        // exist first.
        std::system(("mkdir -p '" + dir.at(sub) + "'").c_str());
        return dir.write(sub + "/" + name, "[x]\n");
    }
    bool installed_sample(const char* name) {
        return data_file_usable((std::string(data_dir) + "/" + name).c_str());
    }
};

// All candidates exist at once and the winner is deleted after each check, so every answer also
// shows that the later places lose to it.
TEST_F(FileSearch, EachStepInItsOrder) {
    std::string in_cwd = place("cwd", "ZUMOKA.DEF");
    std::string by_var = place("var", "my.def");
    std::string by_teen = place("net", "ZUMOKA.DEF");
    std::string by_xdg = place("xdg/zumoka", "ZUMOKA.DEF");
    env.set("ZUMOKARC", by_var);
    // Only the directory part of TEEN matters: net/TEEN.CFG is never created.
    env.set("TEEN", dir.at("net/TEEN.CFG"));
    env.set("XDG_CONFIG_HOME", dir.at("xdg"));
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), "ZUMOKA.DEF");
    std::remove(in_cwd.c_str());
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), by_var);
    std::remove(by_var.c_str());
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), by_teen);   // the variable names a missing file
    std::remove(by_teen.c_str());
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), by_xdg);
    std::remove(by_xdg.c_str());
    if (installed_sample("ZUMOKA.DEF")) GTEST_SKIP() << "a ZUMOKA.DEF is installed in " << data_dir;
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), "/opt/bin/ZUMOKA.DEF");   // not tested
    // Without a slash the program name gives no directory, so the last resort is the bare file
    // name; an empty program name ends the same way.
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC", "zumoka"), "ZUMOKA.DEF");
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC", ""), "ZUMOKA.DEF");
}

TEST_F(FileSearch, TheKeyFileHasItsOwnVariable) {
    std::string key = place("k", "keys");
    env.set("ZUMOKAKEY", key);
    env.set("ZUMOKARC", key);
    EXPECT_EQ(find("ZUMOKA.KEY", "ZUMOKAKEY"), key);
    // ZUMOKARC still names an existing file here, so getting the home file next proves that the
    // key search ignores it.
    env.unset("ZUMOKAKEY");
    std::string in_home = place("home/.config/zumoka", "ZUMOKA.KEY");
    EXPECT_EQ(find("ZUMOKA.KEY", "ZUMOKAKEY"), in_home);
}

TEST_F(FileSearch, ConfigurationDirectory) {
    std::string in_home = place("home/.config/zumoka", "ZUMOKA.DEF");
    std::string in_xdg = place("xdg/zumoka", "ZUMOKA.DEF");
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), in_home);
    env.set("XDG_CONFIG_HOME", dir.at("xdg"));
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), in_xdg);
    // Empty and relative values are not to be used: the default stands.
    env.set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), in_home);
    // A relative value has to count as unset, not as a directory lacking the file: in that case
    // the default would not be tried and in_home could not be the answer.
    env.set("XDG_CONFIG_HOME", "xdg");
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), in_home);
    // XDG_CONFIG_HOME set but without the file: the default is not tried.
    env.set("XDG_CONFIG_HOME", dir.at("cwd"));
    if (installed_sample("ZUMOKA.DEF")) GTEST_SKIP() << "a ZUMOKA.DEF is installed in " << data_dir;
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), "/opt/bin/ZUMOKA.DEF");
}

TEST_F(FileSearch, TeenNeedsASeparator) {
    place("cwd", "TEEN.CFG");
    env.set("TEEN", "TEEN.CFG");   // no directory: skipped
    place("net", "ZUMOKA.DEF");
    if (installed_sample("ZUMOKA.DEF")) GTEST_SKIP() << "a ZUMOKA.DEF is installed in " << data_dir;
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), "/opt/bin/ZUMOKA.DEF");
    // Everything up to the last slash is the directory, so a value ending in a slash works with no
    // file name after it.
    env.set("TEEN", dir.at("net") + "/");
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), dir.at("net/ZUMOKA.DEF"));
}

TEST_F(FileSearch, SystemTablesForHostsAndServices) {
    for (auto [name, system] : {std::pair{"HOSTS", "/etc/hosts"}, {"SERVICES", "/etc/services"}}) {
        std::string own = place("t", name);
        env.set(name, own);
        EXPECT_EQ(find(name, name), own);
        env.unset(name);
        // The configuration directory is not for the tables.
        place("home/.config/zumoka", name);
        // The expected path depends on the machine: where the system table is not usable, the
        // untested path beside the program is returned.
        std::string want = data_file_usable(system) ? system : std::string("/opt/bin/") + name;
        EXPECT_EQ(find(name, name), want);
    }
}

TEST_F(FileSearch, DirectoriesAndMissingFilesAreNotFound) {
    dir.mkdir("cwd/ZUMOKA.DEF");
    // Both earlier steps now meet an existing directory instead of a file, so the search has to go
    // on to TEEN.
    env.set("ZUMOKARC", dir.mkdir("adir"));
    std::string by_teen = place("net", "ZUMOKA.DEF");
    env.set("TEEN", dir.at("net/x"));
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), by_teen);
    env.set("ZUMOKARC", "");
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), by_teen);
}

TEST_F(FileSearch, UnreadableFilesAreNotFound) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    std::string locked = place("var", "locked.def");
    // The file exists and is regular, so the missing read permission is the only reason to pass
    // over it.
    chmod(locked.c_str(), 0);
    std::string by_teen = place("net", "ZUMOKA.DEF");
    env.set("ZUMOKARC", locked);
    env.set("TEEN", dir.at("net/x"));
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), by_teen);
}

// A path of exactly len characters under the temporary directory.
std::string path_of_length(temp_dir& d, size_t len, const std::string& tail) {
    std::string sub = "p";
    size_t fixed = d.path.size() + 1 + 1 + tail.size();   // dir "/" sub "/" tail
    // With a 23-character directory and "z.def", fixed is 30; for len 80 that adds 49 to the "p",
    // and 23 + 1 + 50 + 1 + 5 = 80. len must be greater than fixed, or the unsigned subtraction
    // wraps.
    sub += std::string(len - fixed - 1, 'q');
    std::system(("mkdir -p '" + d.at(sub) + "'").c_str());
    return d.at(sub) + "/" + tail;
}

TEST_F(FileSearch, CandidatesLongerThan80CharactersAreSkippedNeverCut) {
    std::string at80 = path_of_length(dir, 80, "z.def");
    std::string at81 = path_of_length(dir, 81, "z.def");
    ASSERT_EQ(at80.size(), 80u);
    ASSERT_EQ(at81.size(), 81u);
    // write puts the directory in front again, so that prefix and its slash are taken off first.
    dir.write(at80.substr(dir.path.size() + 1), "");
    dir.write(at81.substr(dir.path.size() + 1), "");
    std::string by_teen = place("net", "ZUMOKA.DEF");
    env.set("TEEN", dir.at("net/x"));
    env.set("ZUMOKARC", at80);
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), at80);
    env.set("ZUMOKARC", at81);
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), by_teen);

    // TEEN's directory and the program's directory: the same rule.
    std::string teen80 = path_of_length(dir, 80, "ZUMOKA.DEF");
    std::string teen81 = path_of_length(dir, 81, "ZUMOKA.DEF");
    dir.write(teen80.substr(dir.path.size() + 1), "");
    dir.write(teen81.substr(dir.path.size() + 1), "");
    env.unset("ZUMOKARC");
    // Dropping the 10 characters of "ZUMOKA.DEF" and adding "TEEN.CFG" gives values of 78 and,
    // below, 79 characters. Both fit, so it is the path built from them that meets the limit.
    env.set("TEEN", teen80.substr(0, teen80.size() - 10) + "TEEN.CFG");
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), teen80);
    env.set("TEEN", teen81.substr(0, teen81.size() - 10) + "TEEN.CFG");
    if (installed_sample("ZUMOKA.DEF")) GTEST_SKIP() << "a ZUMOKA.DEF is installed in " << data_dir;
    std::string prog = "/" + std::string(68, 'b') + "/zumoka";   // dir of 70 + 10 = 80
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC", prog.c_str()), "/" + std::string(68, 'b') + "/ZUMOKA.DEF");
    // Now the directory takes 71 characters and the candidate 81, so the bare name is returned
    // rather than a shortened path.
    prog = "/" + std::string(69, 'b') + "/zumoka";
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC", prog.c_str()), "ZUMOKA.DEF");
    // A home of 81 characters is already too long before anything is appended, so that step drops
    // out too and the answer stays the same.
    env.set("HOME", "/" + std::string(80, 'h'));
    EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC", prog.c_str()), "ZUMOKA.DEF");
}

TEST_F(FileSearch, TheProgramsDirectoryComesBeforeTheSystemPlaces) {
    // For each file: beside the program it is found before /etc or the
    // installed samples; without it the system place is the answer.
    std::string bin = dir.mkdir("bin");
    std::string prog = bin + "/zumoka";
    for (const char* name : {"HOSTS", "SERVICES", "ZUMOKA.DEF", "ZUMOKA.KEY"}) {
        std::string own = place("bin", name);
        // The file name doubles as the variable name; none of these is set, so the variable step
        // finds nothing.
        EXPECT_EQ(find(name, name, prog.c_str()), own) << name;
        // The user's configuration still comes first for the program's own files.
        if (name[0] == 'Z') {
            std::string mine = place("home/.config/zumoka", name);
            EXPECT_EQ(find(name, name, prog.c_str()), mine) << name;
            std::remove(mine.c_str());
        }
        // The check after the loop needs this: a HOSTS left beside the program would still win
        // over /etc/hosts.
        std::remove(own.c_str());
    }
    if (data_file_usable("/etc/hosts")) {
        EXPECT_EQ(find("HOSTS", "HOSTS", prog.c_str()), "/etc/hosts");
    }
}

TEST_F(FileSearch, OnlyRegularFilesAreTaken) {
    // A FIFO would block start-up when opened, /dev/zero would never end:
    // every step passes over them, and none is handed on as the last resort.
    std::string fifo = dir.at("var/fifo");
    std::system(("mkdir -p '" + dir.at("var") + "'").c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string bin = dir.mkdir("bin");
    ASSERT_EQ(mkfifo((bin + "/ZUMOKA.KEY").c_str(), 0600), 0);
    // With FIFOs both beside the program and under the bare name, neither form of the last resort
    // is acceptable for the key file.
    ASSERT_EQ(mkfifo((cwd + "/ZUMOKA.KEY").c_str(), 0600), 0);
    std::string by_teen = place("net", "ZUMOKA.DEF");
    env.set("TEEN", dir.at("net/x"));
    for (const char* special : {fifo.c_str(), "/dev/zero", "/dev/null"}) {
        EXPECT_FALSE(data_file_usable(special)) << special;
        env.set("ZUMOKARC", special);
        EXPECT_EQ(find("ZUMOKA.DEF", "ZUMOKARC"), by_teen) << special;
        env.set("HOSTS", special);
        // Which hosts file is found varies by machine, so the check is only that the special file
        // is not chosen.
        EXPECT_NE(find("HOSTS", "HOSTS"), special);
    }
    if (installed_sample("ZUMOKA.KEY")) GTEST_SKIP() << "a ZUMOKA.KEY is installed in " << data_dir;
    env.set("ZUMOKAKEY", fifo);
    // A missing last resort is still returned by name, but one that exists as a FIFO gives an
    // empty path.
    EXPECT_EQ(find("ZUMOKA.KEY", "ZUMOKAKEY", (bin + "/zumoka").c_str()), "");
}

TEST(OwnProgramPath, IsTheRealExecutable) {
    std::string p = own_program_path("argv0");
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p[0], '/');
    EXPECT_NE(p, "argv0");
    // The expected name is that of the test executable, so renaming the binary means changing it
    // here.
    EXPECT_EQ(p.substr(p.rfind('/') + 1), "unit_tests");
    EXPECT_TRUE(data_file_usable(p.c_str()));
}

}  // namespace
