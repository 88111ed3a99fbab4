#include <gtest/gtest.h>

#include "TempDir.h"

using travo::test::builtProgram;
using travo::test::runCommand;

TEST(Cli, HelpVersionAndUnknownCommands) {
    std::string cli = builtProgram("zentrope-cli").string();
    auto help = runCommand(cli + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: zentrope-cli"), std::string::npos);

    auto version = runCommand(cli + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zentrope-cli ", 0), 0u);

    auto unknown = runCommand(cli + " frobnicate 2>&1");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.out.find("unknown command \"frobnicate\""), std::string::npos);
}
