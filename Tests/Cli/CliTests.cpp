// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "TempDir.h"

using travo::test::builtProgram;
using travo::test::runCommand;

// Help and version succeed with status 0; a command the program does not know is a usage error
// with status 2.
TEST(Cli, HelpVersionAndUnknownCommands) {
    std::string cli = builtProgram("zentrope-cli").string();
    auto help = runCommand(cli + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: zentrope-cli"), std::string::npos);

    auto version = runCommand(cli + " --version");
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(version.out.rfind("zentrope-cli ", 0), 0u);

    // The complaint is looked for in the captured output, so stderr is joined to it.
    auto unknown = runCommand(cli + " frobnicate 2>&1");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.out.find("unknown command \"frobnicate\""), std::string::npos);
}

// Every subcommand parses its options the same way, and numbers are plain decimals: anything
// else is a usage error (status 2) before any file is looked at.
TEST(Cli, OptionsAndNumbersAreStrict) {
    std::string cli = builtProgram("zentrope-cli").string();
    // args is raw shell text, which is why ' 1-2' is quoted: its leading space has to reach the
    // program. B names no real bundle. Several values (0x1, 1e0, inf, a leading space) are ones
    // C's strtod would accept, and 100abc is one it would read as 100.
    struct Case {
        const char* name;
        std::string args;
        std::string message;
    } cases[] = {
        {"width with trailing garbage", "thumbnail B --output x.jpg --width 100abc", "--width must be"},
        {"width in hexadecimal", "thumbnail B --output x.jpg --width 0x100", "--width must be"},
        {"trim in hexadecimal", "export B --trim 0x1-0x2", "--trim takes START-END"},
        {"trim with an exponent", "export B --trim 1e0-2", "--trim takes START-END"},
        {"trim with spaces", "export B --trim ' 1-2'", "--trim takes START-END"},
        {"still at infinity", "still B --at inf --output x.png", "--at must be"},
        {"record duration with garbage", "record --duration 5s", "--duration takes"},
        {"record fps not whole", "record --fps 29.97", "--fps takes"},
        {"record fps with a plus", "record --fps +30", "--fps takes"},
        {"option given twice", "export B --codec h264 --codec hevc", "--codec given twice"},
        {"record option without its value", "record --duration", "--duration needs a value"},
        {"record stray argument", "record now", "unexpected argument \"now\""},
        {"record two targets", "record --display 1 --window 2", "choose one of"},
        {"unknown short option", "plan B -x", "unknown option \"-x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = runCommand(cli + " " + c.args + " 2>&1");
        // Status 2 sets a usage error apart from the 1 given for a file that can't be read.
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // The specific message alone is not enough; the usage text has to come with it.
        EXPECT_NE(r.out.find("usage: zentrope-cli"), std::string::npos) << r.out;
    }
}
