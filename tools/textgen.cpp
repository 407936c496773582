// textgen: turns a table of program texts written in UTF-8 into a header of
// Shift_JIS (CP932) byte literals.
//
// Table lines:   name "text" ["more text" ...]    # comment
// Escapes inside quotes: \n \a \t \e \\ \" \xHH. Blank lines and lines that
// begin with # are skipped. Output: inline constexpr char arrays in namespace
// txt, each with its exact byte length available through sizeof - 1.
#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static int fail(const char* what, const std::string& where) {
    std::fprintf(stderr, "textgen: %s: %s\n", where.c_str(), what);
    return 1;
}

static bool unescape(const std::string& line, size_t& i, std::string& out) {
    // i points just past the opening quote
    while (i < line.size() && line[i] != '"') {
        char c = line[i++];
        if (c != '\\') { out += c; continue; }
        if (i >= line.size()) return false;
        char e = line[i++];
        switch (e) {
        case 'n': out += '\n'; break;
        case 'a': out += '\a'; break;
        case 't': out += '\t'; break;
        case 'e': out += '\x1b'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x': {
            int v = 0, n = 0;
            while (n < 2 && i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) {
                char h = line[i++];
                v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++n;
            }
            if (n == 0) return false;
            out += static_cast<char>(v);
            break;
        }
        default: return false;
        }
    }
    if (i >= line.size()) return false;
    ++i;  // closing quote
    return true;
}

static bool to_sjis(iconv_t cd, const std::string& in, std::string& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.assign(in.size() * 2 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) return false;
    out.resize(out.size() - dst_left);
    return true;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: textgen TABLE HEADER\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) return fail(std::strerror(errno), argv[1]);
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return fail("no CP932 converter", argv[1]);

    std::string header = "// Generated from " + std::string(argv[1]) + "; do not edit.\n"
                         "#pragma once\nnamespace txt {\n";
    // Entries in file order; a line that begins with a quote continues the
    // entry above it.
    std::vector<std::pair<std::string, std::string>> entries;
    char raw[4096];
    int line_no = 0;
    while (std::fgets(raw, sizeof raw, in)) {
        ++line_no;
        std::string line(raw);
        std::string where = std::string(argv[1]) + ":" + std::to_string(line_no);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] == '#') continue;
        if (line[i] != '"') {
            size_t name_end = line.find_first_of(" \t", i);
            if (name_end == std::string::npos) return fail("text missing", where);
            entries.emplace_back(line.substr(i, name_end - i), std::string());
            i = name_end;
        } else if (entries.empty()) {
            return fail("continuation without an entry", where);
        }
        std::string& text = entries.back().second;
        for (;;) {
            i = line.find_first_not_of(" \t", i);
            if (i == std::string::npos || line[i] == '#') break;
            if (line[i] != '"') return fail("expected a quoted text", where);
            ++i;
            if (!unescape(line, i, text)) return fail("bad quoted text", where);
        }
    }
    for (auto& [name, text] : entries) {
        std::string sjis;
        if (!to_sjis(cd, text, sjis)) return fail("text has no Shift_JIS form", name);
        header += "inline constexpr char " + name + "[] = \"";
        for (unsigned char c : sjis) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            header += hex;
        }
        header += "\";\n";
    }
    std::fclose(in);
    iconv_close(cd);
    header += "}  // namespace txt\n";

    // Write only when changed, so dependents are not rebuilt needlessly.
    std::string old;
    if (FILE* cur = std::fopen(argv[2], "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, cur)) > 0) old.append(buf, n);
        std::fclose(cur);
    }
    if (old == header) return 0;
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return fail(std::strerror(errno), argv[2]);
    std::fwrite(header.data(), 1, header.size(), out);
    return std::fclose(out) == 0 ? 0 : fail("write failed", argv[2]);
}
