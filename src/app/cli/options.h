#pragma once
// The command line of zorvane-cli as one table: its commands, their options, and the
// parser, usage errors and help texts that follow from it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv::cli {

// Where an option may be given: before the command (Global) or after one of them.
enum TScope : unsigned {
    Global = 1u << 0,
    Tree = 1u << 1,
    Check = 1u << 2,
    Duplicates = 1u << 3,
    Export = 1u << 4,
    Set = 1u << 5,
    Get = 1u << 6,
    Import = 1u << 7,
    Rescue = 1u << 8,
};

struct TOptionRow {
    const char* Name;             // "--threads"
    const char* Argument;         // "N"; nullptr for a switch; "a|b" for one of these words
    unsigned Scopes;              // TScope bits
    const char* Help;             // for --help; each '\n' starts a continuation line
    const char* Needs = nullptr;  // "--NAME needs NEEDS" (default: a number's range, the words)
    int32_t Min = 0, Max = 0;     // Max > 0: a whole number from Min to Max
    bool (*Valid)(const std::string& value) = nullptr;
    bool Repeatable = false;
    bool Required = false;
};

// What a command takes after its options: exactly one, at most one, or one or more.
enum class TOperands { One, Optional, Many };

struct TCommandRow {
    const char* Name;  // "" for the scope before the command
    TScope Scope;
    const char* Operand;  // "FOLDER", "KEY=VALUE"
    TOperands Operands;
    const char* Summary;      // one line of the program's usage
    const char* Description;  // --help: before the options
    const char* Epilog;       // --help: after them
    bool Brief = false;       // the usage shows "[OPTIONS]" in place of the option list
};

std::span<const TOptionRow> OptionRows();
std::span<const TCommandRow> CommandRows();
const TCommandRow& GlobalScope();
const TCommandRow* FindCommand(std::string_view name);

// One parsed command line. --help (or -h) is the parser's own, in every scope: it ends
// the parse, and what follows it is not looked at.
struct TCommandLine {
    const TCommandRow* Command = nullptr;  // the scope parsed
    bool Help = false;
    std::vector<std::pair<const TOptionRow*, std::string>> Given;  // in order; "" for a switch
    std::vector<std::string> Operands;
    int Next = 0;  // the global scope: the index of the command name (argc when none)

    bool Has(std::string_view name) const;
    // The last value given; nullptr when the option was not.
    const std::string* Value(std::string_view name) const;
    std::string ValueOr(std::string_view name, const std::string& otherwise) const;
    std::vector<std::string> Values(std::string_view name) const;
    // A number option's value (checked by the parser), or otherwise when not given.
    int32_t Number(std::string_view name, int32_t otherwise) const;
};

// Parses argv[first..argc) for scope; false with the usage error's text in error. The
// global scope stops at its first operand, the command's name (line.Next).
bool ParseCommandLine(const TCommandRow& scope, int argc, char* const* argv, int first,
                      TCommandLine& line, std::string& error);

// The one way a usage error is told: "zorvane-cli COMMAND: TEXT (see zorvane-cli COMMAND
// --help)" on one line; for the global scope "zorvane-cli: TEXT" and then the program's
// usage. Returns the exit status, 2.
int UsageError(const TCommandRow& scope, const std::string& text);

// The --help of a command, or of the program for the global scope.
std::string HelpText(const TCommandRow& scope);

// HOST:PORT with a port from 1 to 65535; false otherwise.
bool SplitHostPort(const std::string& value, std::string& host, std::string& port);

}  // namespace zv::cli
