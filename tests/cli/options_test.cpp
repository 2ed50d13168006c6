// The command-line table: its parser, the usage of the program, and the man page's lists
// of options held against the table.
#include "app/cli/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/clirun.h"

namespace {

using zv::cli::FindCommand;
using zv::cli::GlobalScope;
using zv::cli::ParseCommandLine;
using zv::cli::TCommandLine;
using zv::cli::TCommandRow;
using zv::test::CliRun;
using zv::test::RunCli;

// Tests the command-line table from three sides: the parser called in this process, the program
// run with an unknown command, and the man page. Parse turns a list of strings into the argument
// array the parser takes, with FindCommand or GlobalScope choosing which options are known. For
// the man page, ReadManPage collects option tags through RoffText, and the last test builds the
// same sets from the table through Label. An option present in only one of the two places, or
// worded differently, fails that test.
bool Parse(const TCommandRow& scope, std::vector<std::string> args, TCommandLine& line,
           std::string& error) {
    // The pointers lead into the strings of args, which is a copy owned by this call, so args must
    // not change between filling argv and the parse.
    std::vector<char*> argv;
    argv.reserve(args.size());
    for (std::string& a : args) argv.push_back(a.data());
    // The 0 starts the parse at the first element: these lists hold no program name to skip.
    return ParseCommandLine(scope, static_cast<int>(argv.size()), argv.data(), 0, line, error);
}

TEST(CliOptions, EachUsageErrorNamesWhatIsWrong) {
    struct Case {
        const char* command;
        std::vector<std::string> args;
        const char* error;
    };
    // Each command must be a name in the table, because the loop dereferences what FindCommand
    // returns. The first error met from the left wins: --bogus is reported before --help is
    // reached, and a bad --format before the missing FOLDER.
    const Case cases[] = {
        {"tree", {}, "FOLDER is missing"},
        {"tree", {""}, "FOLDER is missing"},
        {"tree", {"a", "b"}, "only one FOLDER may be given"},
        {"tree", {"--bogus", "--help"}, "unknown option --bogus"},
        {"tree", {"--format", "xml", "a"}, "--format needs text or json"},
        {"tree", {"a", "--exclude"}, "--exclude needs a pattern"},
        {"tree", {"--exclude", "", "a"}, "--exclude needs a pattern"},
        {"check", {"--threads", "0", "a"}, "--threads needs a number from 1 to 100"},
        {"check", {"--threads", "4x", "a"}, "--threads needs a number from 1 to 100"},
        {"check", {"a", "--threads"}, "--threads needs a number from 1 to 100"},
        {"check",
         {"--timeout", "86401", "a"},
         "--timeout needs a number of seconds from 1 to 86400"},
        {"check", {"--proxy", "proxy.example", "a"}, "--proxy needs HOST:PORT"},
        {"check", {"--proxy", ":80", "a"}, "--proxy needs HOST:PORT"},
        {"check", {"--proxy", "p:65536", "a"}, "--proxy needs HOST:PORT"},
        {"check", {"--format", "csv", "a"}, "--format needs text or json"},
        {"export", {"a"}, "--format is missing"},
        {"export", {"--format", "json"}, "--format needs text, html, csv or bookmarks"},
        {"export", {"--format", "csv", "--encoding", "latin9"}, "--encoding needs utf-8 or cp932"},
        {"export", {"--format", "csv", "--output"}, "--output needs a file name"},
        {"export", {"--format", "csv", "a", "b"}, "only one FOLDER may be given"},
        {"set", {}, "KEY=VALUE is missing"},
        // An option of another command is unknown here.
        {"get", {"--threads", "5", "Key"}, "unknown option --threads"},
        {"duplicates", {"--output", "f"}, "unknown option --output"},
    };
    for (const Case& c : cases) {
        // Fresh objects for each case, so that a message left by the previous case cannot satisfy
        // this one.
        TCommandLine line;
        std::string error;
        EXPECT_FALSE(Parse(*FindCommand(c.command), c.args, line, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(CliOptions, ValuesOperandsAndTheEndOfOptions) {
    TCommandLine line;
    std::string error;
    // An option that needs a value takes the next argument even if it starts with a dash, so "-a"
    // is a pattern here. After "--" nothing is an option, which makes "-root" an operand.
    ASSERT_TRUE(Parse(*FindCommand("check"),
                      {"--threads", "5", "--exclude", "-a", "--threads", "7", "--proxy", "p:080",
                       "--no-save", "--exclude", "b", "--", "-root"},
                      line, error))
        << error;
    EXPECT_EQ(line.Number("--threads", -1), 7);  // the last one counts
    // The second argument is what comes back when the option was not given.
    EXPECT_EQ(line.Number("--per-host", -1), -1);
    // Values keeps every occurrence in order, where Number above gives just the last.
    EXPECT_EQ(line.Values("--exclude"), (std::vector<std::string>{"-a", "b"}));
    EXPECT_TRUE(line.Has("--no-save"));
    EXPECT_FALSE(line.Has("--no-get"));
    EXPECT_EQ(line.Operands, std::vector<std::string>{"-root"});
    std::string host, port;
    // The port is read as a number and written out again, so "080" comes back as "80".
    ASSERT_TRUE(zv::cli::SplitHostPort(*line.Value("--proxy"), host, port));
    EXPECT_EQ(host + " " + port, "p 80");

    ASSERT_TRUE(Parse(*FindCommand("tree"), {"-"}, line, error)) << error;
    // A lone dash is an operand. The list holds nothing else although line was used before, so
    // each parse starts by clearing the last result.
    EXPECT_EQ(line.Operands, std::vector<std::string>{"-"});
    // --help ends the parse: nothing after it is looked at.
    ASSERT_TRUE(Parse(*FindCommand("tree"), {"--help", "--bogus"}, line, error)) << error;
    // The missing FOLDER, an error for tree otherwise, is not reported either.
    EXPECT_TRUE(line.Help);
    ASSERT_TRUE(Parse(*FindCommand("set"), {"A=1", "B=2"}, line, error)) << error;
    // Unlike tree, set accepts more than one operand, and duplicates below can do without a
    // FOLDER.
    EXPECT_EQ(line.Operands.size(), 2u);
    ASSERT_TRUE(Parse(*FindCommand("duplicates"), {}, line, error)) << error;

    // Before the command: its options, then the command's name.
    ASSERT_TRUE(Parse(GlobalScope(), {"--options", "f.INI", "tree", "--bogus"}, line, error));
    EXPECT_EQ(*line.Value("--options"), "f.INI");
    // Next is the index of the command's name: --options is 0, its value 1, "tree" 2. The parse
    // stops there, so --bogus is not judged in this scope.
    EXPECT_EQ(line.Next, 2);
    EXPECT_FALSE(Parse(GlobalScope(), {"--options"}, line, error));
    EXPECT_EQ(error, "--options needs a file name");
}

TEST(CliMain, UnknownCommandIsNamedBeforeTheUsage) {
    CliRun run = RunCli({"list", "x"});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    // Only the start is compared, which leaves the rest of the usage free to change.
    EXPECT_TRUE(
        run.err.starts_with("zorvane-cli: unknown command \"list\"\n"
                            "usage: zorvane-cli [--options FILE] tree "))
        << run.err;
}

// The man page, as far as the test reads it: each tag of a .TP paragraph, as text.
struct TManPage {
    std::set<std::string> global;                          // OPTIONS
    std::map<std::string, std::set<std::string>> command;  // COMMANDS, by command
};

// A roff line as the reader sees it: the macro's words joined (alternating-font macros
// without blanks), escapes undone.
std::string RoffText(const std::string& line) {
    std::string text = line;
    if (line.starts_with(".")) {
        const size_t blank = line.find(' ');
        // The macro name lies between the dot and the first blank: for ".BI x" the blank is at 3,
        // so two characters are taken from position 1.
        const std::string macro = line.substr(1, blank == std::string::npos ? blank : blank - 1);
        const bool alternating =
            std::set<std::string>{"BI", "BR", "IB", "IR", "RB", "RI"}.count(macro) > 0;
        std::vector<std::string> words;
        std::string word;
        // inWord is kept apart from word being empty, so that a quoted empty string counts as a
        // word while a run of blanks adds none.
        bool quoted = false, inWord = false;
        // A macro without arguments starts at the end of the line, yields no words and gives an
        // empty text.
        for (size_t i = blank == std::string::npos ? line.size() : blank + 1; i < line.size();
             ++i) {
            const char c = line[i];
            if (c == '"') {
                quoted = !quoted;
                inWord = true;
            } else if (c == ' ' && !quoted) {
                if (inWord) words.push_back(word);
                word.clear();
                inWord = false;
            } else {
                word += c;
                inWord = true;
            }
        }
        if (inWord) words.push_back(word);
        text.clear();
        // For example, .BI with the words "\-\-options " and FILE gives "\-\-options FILE", the
        // blank coming from inside the quotes; a macro such as .B puts one between its words
        // itself.
        for (const std::string& w : words) text += (text.empty() || alternating ? "" : " ") + w;
    }
    for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
    return text;
}

TManPage ReadManPage() {
    std::ifstream in(ZV_MANPAGE);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    TManPage page;
    std::string section, subsection, command;
    int depth = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // A new section ends the subsection too; otherwise tags after it would still be taken for
        // shared options.
        if (line.starts_with(".SH ")) section = RoffText(line), subsection.clear();
        if (line.starts_with(".SS ")) subsection = RoffText(line);
        if (line == ".RS") ++depth;
        if (line == ".RE") --depth;
        // The tag is the line after .TP, so a .TP that ends the page has none.
        if (line != ".TP" || i + 1 >= lines.size()) continue;
        const std::string tag = RoffText(lines[i + 1]);
        if (section == "OPTIONS") {
            page.global.insert(tag);
        } else if (section == "COMMANDS" && subsection.empty()) {
            // Outside any .RS block a tag names a command, of which the first word is kept; inside
            // one it is an option of the command last named.
            if (depth == 0)
                command = tag.substr(0, tag.find(' '));
            else
                page.command[command].insert(tag);
            // Indexing creates the entry, so a command without options of its own appears with an
            // empty set, as it does on the table's side.
            page.command[command];
        } else if (section == "COMMANDS") {
            // "(tree, check, duplicates)": the commands that take it, after its tag.
            std::string text;
            // The list may run over several lines, so lines are joined until the closing
            // parenthesis turns up.
            for (size_t j = i + 2; j < lines.size() && text.find(')') == std::string::npos; ++j)
                text += RoffText(lines[j]) + " ";
            // Cuts out what stands between the parentheses: "(tree, check) ..." becomes "tree,
            // check".
            std::istringstream words(text.substr(1, text.find(')') - 1));
            for (std::string word; words >> word;) {
                if (word.ends_with(",")) word.pop_back();
                page.command[word].insert(tag);
            }
        }
    }
    return page;
}

// Spells a row as the man page tags it: "--options FILE" with an argument, the bare name when
// Argument is null.
std::string Label(const zv::cli::TOptionRow& row) {
    return row.Argument ? std::string(row.Name) + " " + row.Argument : row.Name;
}

TEST(CliOptions, TheManPageListsTheOptionsOfTheTable) {
    const TManPage page = ReadManPage();
    std::set<std::string> global{"--help"};  // the parser's own
    std::map<std::string, std::set<std::string>> commands;
    // Every command gets its set before the options are dealt out, even if none follows.
    for (const TCommandRow& command : zv::cli::CommandRows()) commands[command.Name];
    for (const auto& row : zv::cli::OptionRows()) {
        // Scopes is a set of bits, so one row can belong to the global options and to several
        // commands at once.
        if (row.Scopes & zv::cli::Global) global.insert(Label(row));
        for (const TCommandRow& command : zv::cli::CommandRows())
            if (row.Scopes & command.Scope) commands[command.Name].insert(Label(row));
    }
    EXPECT_EQ(page.global, global);
    EXPECT_EQ(page.command, commands);
}

}  // namespace
