// Refuses host-list files that the app would read wrongly: run by the
// build over the shipped lists, so a bad line fails the build.
//
//   check_hostlists social.txt porn.txt gambling.txt

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "app/model/HostListCheck.h"

namespace {

bool checkFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fmt::print(stderr, "{}: cannot be read\n", path);
        return false;
    }
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const auto problems = kestrand::HostListCheck::check(text);
    for (const auto& p : problems) {
        if (p.line == 0) {
            fmt::print(stderr, "{}: {}\n", path, p.reason);
        } else {
            fmt::print(stderr, "{}:{}: line {}\n", path, p.line, p.reason);
        }
    }
    return problems.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: check_hostlists FILE...\n");
        return 2;
    }
    bool good = true;
    for (int i = 1; i < argc; ++i) good = checkFile(argv[i]) && good;
    return good ? 0 : 1;
}
