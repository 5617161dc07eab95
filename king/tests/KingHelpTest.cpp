// --help is made from the table of commands: every command the King takes is in it, and every example
// it gives is a command line the King takes.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "king/KingArguments.h"
#include "king/commands/Help.h"
#include "tests/support/Words.h"

namespace {

// The commands as the message for a missing command lists them.
std::vector<std::string> ListedCommands()
{
    const std::string message = ParseKingArguments({}).error;
    const std::string start = "commands: ";
    const size_t from = message.find(start) + start.size();
    std::vector<std::string> names;
    std::istringstream in(message.substr(from, message.find(" (see --help)") - from));
    for (std::string name; std::getline(in, name, ',');)
        names.push_back(name.substr(name.find_first_not_of(' ')));
    return names;
}

TEST(KingHelp, ShowsEveryCommandThatIsListed)
{
    const std::string help = KingHelpText();
    const std::vector<std::string> names = ListedCommands();
    ASSERT_GT(names.size(), 10u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const ParsedArguments parsed = ParseKingArguments({name});
        EXPECT_EQ(parsed.error.find("unknown command"), std::string::npos) << parsed.error;
        if (name != "help") {
            EXPECT_NE(help.find("\n  " + name + " "), std::string::npos);
        }
    }
}

TEST(KingHelp, EveryExampleIsTaken)
{
    std::istringstream help(KingHelpText());
    int examples = 0;
    for (std::string line; std::getline(help, line);) {
        const size_t at = line.find("marvale-king ");
        const size_t text = line.find_first_not_of(' ');
        if (at == std::string::npos || line.compare(text, 6, "Usage:") == 0)
            continue;
        SCOPED_TRACE(line);
        ++examples;
        const ParsedArguments parsed = ParseKingArguments(Words(line.substr(at + 13)));
        EXPECT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(dynamic_cast<const king::Help*>(parsed.arguments.command.get()), nullptr);
    }
    EXPECT_GT(examples, 10);
}

// The table of commands in docs/marvale-king.md is written by hand: every command the King takes has its
// row there, and every row names a command the King takes.
TEST(KingHelp, TheKingsPageHasARowForEveryCommand)
{
    std::ifstream page(MARVALE_KING_PAGE);
    ASSERT_TRUE(page) << MARVALE_KING_PAGE;
    std::set<std::string> rows;
    bool inSection = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind("## ", 0) == 0)
            inSection = line.find("marvale-king") != std::string::npos;
        // A row's first cell holds the command's usage in backticks, one or two of them.
        if (!inSection || line.rfind("| `", 0) != 0)
            continue;
        const std::string cell = line.substr(0, line.find(" | "));
        for (size_t at = cell.find('`'); at != std::string::npos;
             at = cell.find('`', cell.find('`', at + 1) + 1))
            rows.insert(cell.substr(at + 1, cell.find_first_of(" `", at + 1) - at - 1));
    }
    std::set<std::string> commands;
    for (const std::string& name : ListedCommands())
        if (name != "help")
            commands.insert(name);
    EXPECT_EQ(rows, commands);
}

}  // namespace
