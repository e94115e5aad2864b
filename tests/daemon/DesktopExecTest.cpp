/*
 * Checks how the Exec value is read out of a desktop entry's text, and how the program is cut out
 * of such a value. Each of the two has a table of inputs run through one parameterized test, where
 * std::nullopt means that nothing usable was found. They are checked apart: no case sends a file's
 * text through both.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "daemon/DesktopExec.h"

using namespace kestrand;

namespace {

struct ProgramCase {
    const char* exec;
    std::optional<std::string> program;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.exec; }

class DesktopExecProgram : public testing::TestWithParam<ProgramCase> {};

TEST_P(DesktopExecProgram, TakesTheFirstArgument) {
    EXPECT_EQ(DesktopExec::program(GetParam().exec), GetParam().program) << GetParam().exec;
}

// Inside quotes a space does not end the argument, and a backslash escapes the quote or backslash
// after it. Blank input, a missing closing quote, an empty quoted argument and a field code such
// as %U in first place all give no program.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopExecProgram,
    testing::Values(ProgramCase{"firefox %u", "firefox"}, ProgramCase{"/usr/bin/gimp-2.10 %U", "/usr/bin/gimp-2.10"},
                    ProgramCase{"  spaced --flag", "spaced"},
                    ProgramCase{R"("/opt/My App/app" %F)", "/opt/My App/app"},
                    ProgramCase{R"("/opt/a\"b\\c/app")", R"(/opt/a"b\c/app)"},
                    ProgramCase{"", std::nullopt}, ProgramCase{"   ", std::nullopt},
                    ProgramCase{"%U", std::nullopt}, ProgramCase{R"("unterminated)", std::nullopt},
                    ProgramCase{R"("" --x)", std::nullopt}));

struct ExecCase {
    const char* name;
    const char* file;
    std::optional<std::string> exec;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.name; }

class DesktopExecValue : public testing::TestWithParam<ExecCase> {};

TEST_P(DesktopExecValue, ReadsExecOfTheEntryGroup) {
    EXPECT_EQ(DesktopExec::execValue(GetParam().file), GetParam().exec) << GetParam().name;
}

// The C++ literals add a level of escaping: \\s is \s in the file and reads as a space, while
// \\\\x is \\x in the file and reads as \x. An empty value counts as no value.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopExecValue,
    testing::Values(
        ExecCase{"plain", "[Desktop Entry]\nName=Fox\nExec=firefox %u\n", "firefox %u"},
        ExecCase{"spaces around the equals sign", "[Desktop Entry]\nExec = foo --bar\n", "foo --bar"},
        ExecCase{"value escapes", "[Desktop Entry]\nExec=/opt/my\\sapp/bin \\\\x\n", "/opt/my app/bin \\x"},
        ExecCase{"carriage returns", "[Desktop Entry]\r\nExec=a b\r\n", "a b"},
        ExecCase{"comment and empty lines", "# c\n\n[Desktop Entry]\n# Exec=no\nExec=yes\n", "yes"},
        ExecCase{"only the entry group counts",
                 "[Desktop Entry]\nName=X\n[Desktop Action new]\nExec=other --new\n", std::nullopt},
        ExecCase{"the entry's Exec, not an action's",
                 "[Desktop Action new]\nExec=b\n[Desktop Entry]\nExec=a\n", "a"},
        ExecCase{"keys before any group", "Exec=loose\n[Desktop Entry]\nName=X\n", std::nullopt},
        ExecCase{"similar keys", "[Desktop Entry]\nTryExec=t\nExecX=x\n", std::nullopt},
        ExecCase{"empty value", "[Desktop Entry]\nExec=\n", std::nullopt},
        ExecCase{"no newline at the end", "[Desktop Entry]\nExec=last", "last"}),
    [](const auto& info) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores here, so "value escapes" becomes
        // value_escapes; names must stay distinct after that. The cast is needed because isalnum
        // is undefined for negative char values.
        for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// At most one suffix goes, and a name that is nothing but the suffix stays whole instead of
// becoming empty.
TEST(DesktopExec, DropsTheDesktopSuffixOnly) {
    EXPECT_EQ(DesktopExec::withoutDesktopSuffix("firefox.desktop"), "firefox");
    EXPECT_EQ(DesktopExec::withoutDesktopSuffix("org.kde.konsole"), "org.kde.konsole");
    EXPECT_EQ(DesktopExec::withoutDesktopSuffix("a.desktop.desktop"), "a.desktop");
    EXPECT_EQ(DesktopExec::withoutDesktopSuffix(".desktop"), ".desktop");
}

}  // namespace
