/*
 * Turns argv into a TCommandLine and writes the usage texts, both from the tables kOptions and
 * kCommands, so that the parser and the help cannot disagree about which options a command has.
 * ParseCommandLine looks words up with FindOption, tests values with Acceptable and stores them in
 * Given, which the accessors of TCommandLine search by name afterwards. It prints nothing itself:
 * it hands an error text back, which the caller passes to UsageError. HelpText and ProgramUsage
 * lay the same rows out in columns.
 */
#include "app/cli/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cli/printable.h"

namespace zv::cli {
namespace {

// Uses the same split that yields host and port, so a value accepted here can also be taken apart
// later. The two parts are thrown away.
bool ValidProxy(const std::string& value) {
    std::string host, port;
    return SplitHostPort(value, host, port);
}

// Both spellings of UTF-8 pass. The export command compares with "cp932" only, so either of them
// means no conversion there.
bool ValidEncoding(const std::string& value) {
    return value == "utf-8" || value == "UTF-8" || value == "cp932";
}

bool ValidService(const std::string& value) {
    return value.rfind("http://", 0) == 0 || value.rfind("https://", 0) == 0;
}

// Scopes are bits, so one row can serve several commands. A new command that walks a folder with
// excludes has to be added here to get --exclude.
constexpr unsigned Lists = Tree | Check | Duplicates | Export | Rescue;

// The order of the rows is the order of --help and of the usage lines.
const TOptionRow kOptions[] = {
    {.Name = "--options",
     .Argument = "FILE",
     .Scopes = Global,
     .Help = "read the settings from FILE instead of the program's options\n"
             "file (a missing FILE means the defaults); only set writes it",
     .Needs = "a file name"},
    {.Name = "--version", .Argument = nullptr, .Scopes = Global, .Help = "print the version"},

    {.Name = "--threads",
     .Argument = "N",
     .Scopes = Check,
     .Help = "probes at once, 1 to 100",
     .Min = 1,
     .Max = 100},
    {.Name = "--timeout",
     .Argument = "S",
     .Scopes = Check | Rescue,
     .Help = "time-out in seconds, 1 to 86400; the whole probe of a shortcut\n"
             "(redirects and GET retry included) ends by 3 x S",
     .Needs = "a number of seconds from 1 to 86400",
     .Min = 1,
     .Max = 24 * 60 * 60},
    {.Name = "--no-get",
     .Argument = nullptr,
     .Scopes = Check,
     .Help = "no GET retry after an invalid HEAD answer"},
    {.Name = "--proxy",
     .Argument = "HOST:PORT",
     .Scopes = Check | Rescue,
     .Help = "send plain-HTTP requests through this proxy",
     .Needs = "HOST:PORT",
     .Valid = ValidProxy},
    {.Name = "--no-save",
     .Argument = nullptr,
     .Scopes = Check,
     .Help = "do not write results into the shortcut files"},
    {.Name = "--redirects",
     .Argument = nullptr,
     .Scopes = Check,
     .Help = "after the check, list each shortcut whose URL answered with a\n"
             "redirect: redirect<TAB>PATH<TAB>URL<TAB>FIRST STATUS<TAB>\n"
             "FINAL URL<TAB>VERDICT"},
    {.Name = "--fix-redirects",
     .Argument = nullptr,
     .Scopes = Check,
     .Help = "the same, and rewrite the URL of each shortcut whose redirects\n"
             "were all permanent (301, 308) and whose final answer was valid:\n"
             "rewritten<TAB>PATH<TAB>OLD URL<TAB>NEW URL (never a read-only\n"
             "shortcut; one on a read-only file system is named on standard\n"
             "error as not rewritten, exit 3; nothing after Ctrl+C)"},
    {.Name = "--per-host",
     .Argument = "N",
     .Scopes = Check | Rescue,
     .Help = "at most N probes at once against one host name",
     .Min = 1,
     .Max = 100},
    {.Name = "--retry-after",
     .Argument = nullptr,
     .Scopes = Check,
     .Help = "a 429 or 503 answer with a Retry-After of at most the time-out\n"
             "waits that long and probes once more; the first answer stays\n"
             "unless the second is valid"},
    {.Name = "--soft404",
     .Argument = nullptr,
     .Scopes = Check,
     .Help = "also mark valid answers that look like pages that have gone\n"
             "(Soft404=1 of the options file does the same): redirected to a\n"
             "front page, a host that answers any path with the same page (one\n"
             "GET of a random path per host, and a GET of the shortcut when that\n"
             "answered 2xx), a domain-parking host; the reason is a fifth field\n"
             "after REASON and stored in the shortcut file"},

    {.Name = "--fix",
     .Argument = nullptr,
     .Scopes = Rescue,
     .Help = "point each archived shortcut at its snapshot, keeping the old URL\n"
             "as RescuedFrom in [Zorvane]: rescued<TAB>PATH<TAB>URL<TAB>\n"
             "SNAPSHOT URL<TAB>SNAPSHOT TIME (never a read-only shortcut)"},
    {.Name = "--undo",
     .Argument = nullptr,
     .Scopes = Rescue,
     .Help = "put back the URL of every shortcut that --fix changed (RescuedFrom)\n"
             "and remove RescuedFrom, asking no service:\n"
             "restored<TAB>PATH<TAB>SNAPSHOT URL<TAB>URL"},
    {.Name = "--archive-service",
     .Argument = "URL",
     .Scopes = Rescue,
     .Help = "the availability service to ask (default: ArchiveService of the\n"
             "options file, https://archive.org/wayback/available)",
     .Needs = "an http:// or https:// URL",
     .Valid = ValidService},

    {.Name = "--format",
     .Argument = "text|html|csv|bookmarks",
     .Scopes = Export,
     .Help = "the form of the list (required); bookmarks: a bookmark file that\n"
             "browsers import",
     .Required = true},
    {.Name = "--output",
     .Argument = "FILE",
     .Scopes = Export,
     .Help = "write FILE (replaced only once the export is complete) instead of\n"
             "standard output",
     .Needs = "a file name"},
    {.Name = "--encoding",
     .Argument = "NAME",
     .Scopes = Export,
     .Help = "utf-8 (the default) or cp932 (Shift-JIS for Windows programs); a\n"
             "name that cp932 cannot hold is an error naming its shortcut",
     .Needs = "utf-8 or cp932",
     .Valid = ValidEncoding},
    {.Name = "--skip-dead",
     .Argument = nullptr,
     .Scopes = Export,
     .Help = "with --format bookmarks: leave out the shortcuts whose stored\n"
             "verdict is invalid or no response"},
    {.Name = "--skip-suspect",
     .Argument = nullptr,
     .Scopes = Export,
     .Help = "with --format bookmarks: leave out the shortcuts whose stored\n"
             "result is marked as a likely dead link (check --soft404)"},

    {.Name = "--from",
     .Argument = "firefox|chromium|html",
     .Scopes = Import,
     .Help = "the kind of SOURCE: Firefox's places.sqlite, a Chromium-family\n"
             "Bookmarks file (JSON) or a bookmark HTML file; left out, the file\n"
             "tells"},
    {.Name = "--list",
     .Argument = nullptr,
     .Scopes = Import,
     .Help = "name the browser profiles of this machine, one a line: BROWSER TAB\n"
             "NAME TAB FILE (no SOURCE)"},
    {.Name = "--into",
     .Argument = "FOLDER",
     .Scopes = Import,
     .Help = "the folder the bookmarks go into, made when missing (default: the\n"
             "root folder of the options file)",
     .Needs = "a folder"},
    {.Name = "--dry-run",
     .Argument = nullptr,
     .Scopes = Import,
     .Help = "print the report and write nothing"},

    {.Name = "--format",
     .Argument = "text|json",
     .Scopes = Tree | Check | Duplicates | Rescue,
     .Help = "text (the default) or one JSON object per line (see the\n"
             "manual page)"},
    {.Name = "--exclude",
     .Argument = "PATTERN",
     .Scopes = Lists,
     .Help = "leave out the folders and shortcuts whose path below FOLDER\n"
             "matches the glob PATTERN (* matches / too); repeatable",
     .Needs = "a pattern",
     .Repeatable = true},
};

// Stands in for a command while the words before the command's name are parsed. The functions
// below recognize it by its address, so it must be passed on by reference: a copy would be treated
// as an ordinary command with an empty name.
const TCommandRow kGlobal = {
    .Name = "",
    .Scope = Global,
    .Operand = "COMMAND",
    .Operands = TOperands::One,
    .Summary = "",
    .Description =
        "Keeps a folder tree of internet shortcut files (.url) and checks their links.\n",
    .Epilog = "zorvane-cli COMMAND --help describes a command.\n",
};

// The Scope of a row selects its options in kOptions, and its Operands tells the parser how many
// operands are allowed and the synopsis how to show them. Brief replaces the options in the
// synopsis by "[OPTIONS]"; the list below it stays complete. A new row also needs its case in the
// switch that runs the commands.
const TCommandRow kCommands[] = {
    {.Name = "tree",
     .Scope = Tree,
     .Operand = "FOLDER",
     .Operands = TOperands::One,
     .Summary = "print the folders and shortcuts below FOLDER with their stored verdicts",
     .Description =
         "Prints every folder and shortcut below FOLDER, depth first, in the order of the\n"
         "folder tree (subfolders first, then shortcuts). FOLDER itself is not printed; its\n"
         "entries start at column 0 and each level below is indented by two blanks.\n"
         "  folder:    TITLE/\n"
         "  shortcut:  TITLE<TAB>URL<TAB>VERDICT (from the results stored in the file)\n"
         "Control characters in titles and URLs print as '?'. Each real folder is entered once:\n"
         "one reached again through a symbolic link is printed but not entered, as\n"
         "  TITLE/<TAB>(reached again, not entered)\n"
         "A folder that cannot be read and a shortcut larger than 1 MiB (1048576 bytes, not\n"
         "read) are printed as well and named on standard error.\n"
         "Nothing is written to any file.\n",
     .Epilog =
         "The JSON objects: {\"type\":\"folder\"|\"shortcut\",\"path\",\"title\",\"depth\",...},\n"
         "then {\"type\":\"summary\",\"folders\",\"shortcuts\"}.\n"
         "Exit status: 0 done, 1 output failed, 2 usage error, FOLDER unreadable, or a folder\n"
         "below it that cannot be read or whose path is too long for the system (named on\n"
         "standard error).\n"},
    {.Name = "check",
     .Scope = Check,
     .Operand = "FOLDER",
     .Operands = TOperands::One,
     .Summary = "check every http:// and https:// shortcut below FOLDER",
     .Description =
         "Checks every http:// and https:// shortcut below FOLDER (all subfolders, in the order\n"
         "of the folder tree) and stores each result in its shortcut file, as the program's\n"
         "list-wide check does. The options file's settings apply (zorvane-cli --options FILE\n"
         "check ... names the file); --threads, --timeout, --no-get, --proxy and --no-save\n"
         "override them for this run only (the options file is never written), the other\n"
         "options are off unless given:\n",
     .Epilog =
         "One line per shortcut when its probe ends: VERDICT<TAB>STATUS<TAB>URL, followed by\n"
         "<TAB>REASON when there was no answer and the connection said why (an untrusted\n"
         "certificate, a name that does not resolve); then a summary.\n"
         "On a terminal, standard error shows the progress and the time left. Ctrl+C stops the\n"
         "check: running probes end at once and what had arrived is kept; a shortcut without\n"
         "an answer yet keeps its earlier result and is not listed. The end-of-check\n"
         "action of the options (sound, power off, launch) is never run.\n"
         "A shortcut whose result could not be saved (full disk, read-only file system) is\n"
         "named on standard error; a read-only shortcut is not written and not named. A\n"
         "shortcut larger than 1 MiB (1048576 bytes) is not read, so not checked: named on\n"
         "standard error.\n"
         "Exit status: 0 every checked shortcut is valid, 1 some are not, 2 usage or I/O error\n"
         "(a folder that cannot be read or whose path is too long for the system is named on\n"
         "standard error) or no thread to be had for a probe (the rest is left unchecked),\n"
         "3 some results could not be saved or a URL not rewritten (also for want of a\n"
         "writable file system), 130 stopped by Ctrl+C (during the folder scan: before any\n"
         "probe).\n"
         "When several apply, the first in the order 130, 2, 3, 1 is given.\n",
     .Brief = true},
    {.Name = "duplicates",
     .Scope = Duplicates,
     .Operand = "FOLDER",
     .Operands = TOperands::Optional,
     .Summary = "list the shortcuts whose URLs are the same address",
     .Description =
         "Lists the groups of shortcuts below FOLDER (default: the root folder of the options\n"
         "file) whose URLs are the same address once scheme and host are in lower case, a\n"
         "default port (80 for http, 443 for https) and an empty port are left out, an empty\n"
         "path is \"/\" and the fragment (#...) is dropped; path and query are compared as\n"
         "written. Shortcuts without a URL are left out. Groups come in the order of the\n"
         "folder tree, by their first shortcut; one line per shortcut:\n"
         "  GROUP<TAB>PATH<TAB>URL    (GROUP numbers the groups from 1)\n"
         "then a summary line (duplicate groups G, shortcuts in them N, scanned M). Control\n"
         "characters print as '?'. Nothing is written to any file.\n",
     .Epilog =
         "The JSON objects: "
         "{\"type\":\"duplicate\",\"group\",\"key\",\"path\",\"title\",\"url\"},\n"
         "then {\"type\":\"summary\",\"groups\",\"shortcuts\",\"scanned\"}.\n"
         "Exit status: 0 no duplicates, 1 some, 2 usage error, FOLDER unreadable, a folder below\n"
         "it that cannot be read or whose path is too long for the system (named on standard\n"
         "error) or the output could not be written.\n"},
    {.Name = "export",
     .Scope = Export,
     .Operand = "FOLDER",
     .Operands = TOperands::Optional,
     .Summary = "write the list of every shortcut as text, HTML or CSV",
     .Description =
         "Writes every shortcut below FOLDER (default: the root folder of the options file) as\n"
         "the program's save commands do: folder by folder in the order of the folder tree,\n"
         "hidden entries included, each line ending in CR LF. Folder labels are the folder's\n"
         "path without FOLDER's leading part (\"/\" for FOLDER itself).\n",
     .Epilog =
         "A folder reached again through a symbolic link is left out, with a note on standard\n"
         "error.\n"
         "Exit status: 0 written, 2 usage error, FOLDER unreadable, or the output could not be\n"
         "written (an earlier FILE is then kept as it was).\n"},
    {.Name = "import",
     .Scope = Import,
     .Operand = "SOURCE",
     .Operands = TOperands::Optional,
     .Summary = "make a shortcut tree of a browser's bookmarks (Firefox, Chromium, HTML)",
     .Description =
         "Reads SOURCE whole before writing: a bookmark HTML file (NETSCAPE-Bookmark-file-1, as\n"
         "every browser exports), a Chromium-family Bookmarks file, Firefox's places.sqlite (a\n"
         "copy of it and its write-ahead log, so a running Firefox is neither disturbed nor\n"
         "missed), a profile folder, or a profile named as --list names it (BROWSER/NAME, or\n"
         "NAME alone when one profile has it). It writes a folder per bookmark folder and\n"
         "NAME.url per http(s) bookmark, dated with the bookmark's added time (also kept as\n"
         "ImportAdded in the shortcut). Into an existing tree it adds what is missing: a\n"
         "folder of the same name is gone into, a link whose URL its folder already holds is\n"
         "left out, and no file is ever replaced: a name taken is numbered \"NAME (2)\". \"/\"\n"
         "in a name becomes \"\xEF\xBC\x8F\", an empty name or \".\" or \"..\" "
         "\"\xE7\x84\xA1\xE9\xA1\x8C\", and long names are\n"
         "cut to the file system's limit.\n",
     .Epilog =
         "Standard output: imported TAB PATH TAB URL, or skipped TAB FOLDER/NAME TAB URL TAB\n"
         "REASON (not http(s), URL too long, already there); the summary goes to standard\n"
         "error.\n"
         "Exit status: 0 imported, 1 a write failed (the lines before it were written), 2 usage\n"
         "error or bad SOURCE (unreadable, over 64 MiB, damaged, not a bookmark file), with\n"
         "nothing written.\n"},
    {.Name = "rescue",
     .Scope = Rescue,
     .Operand = "FOLDER",
     .Operands = TOperands::One,
     .Summary = "find the archived copies of the dead shortcuts below FOLDER in a web archive",
     .Description =
         "Asks a web archive's availability service (the Wayback Machine's by default) for the\n"
         "snapshot of each shortcut below FOLDER whose stored verdict is invalid or no\n"
         "response, closest to when it last worked (LastValid, else the import's ImportAdded,\n"
         "else the newest). Sent: the shortcut's URL and that time, to the service only; a\n"
         "shortcut already rescued (RescuedFrom) is not asked for. The options file's\n"
         "time-out, proxy and ThreadMaxNum (lookups at once) apply; --timeout, --proxy and\n"
         "--per-host override them. A 429 or 503 with a Retry-After of at most the time-out\n"
         "waits and asks once more. One line per dead shortcut, in the order of the tree:\n"
         "  archived<TAB>PATH<TAB>URL<TAB>SNAPSHOT URL<TAB>SNAPSHOT TIME (ISO 8601, UTC)\n"
         "  not-archived<TAB>PATH<TAB>URL\n"
         "  error<TAB>PATH<TAB>URL<TAB>REASON    (the lookup failed)\n"
         "then a summary.\n",
     .Epilog = "The JSON objects: {\"type\":\"archived\"|\"rescued\"|\"not_archived\"|\"error\"|\n"
               "\"restored\",\"path\",\"url\",...}, then {\"type\":\"summary\",...}.\n"
               "Exit status: 0 every lookup answered, 1 some lookups failed, 2 usage error or a\n"
               "folder that cannot be read, 3 a URL could not be rewritten (a note on standard\n"
               "error). When several apply, the first in the order 2, 3, 1 is given.\n"},
    {.Name = "set",
     .Scope = Set,
     .Operand = "KEY=VALUE",
     .Operands = TOperands::Many,
     .Summary = "set keys of the options file, refusing unknown keys and values it would\n"
                "not keep as given",
     .Description =
         "Sets keys of the options file (zorvane.INI, or the FILE of zorvane-cli --options\n"
         "FILE set ...) as the program reads them; every other line stays. KEY is a key of the\n"
         "file in any letter case. A switch takes 0 or 1, a number must lie in the key's\n"
         "range, TopDirName an existing folder (with OffSaveTopDirName=0). An unknown key or a\n"
         "value the program would not keep as given changes nothing.\n"
         "Exit status: 0 set, 1 the file cannot be written, 2 refused.\n",
     .Epilog = ""},
    {.Name = "get",
     .Scope = Get,
     .Operand = "KEY",
     .Operands = TOperands::Many,
     .Summary = "print keys of the options file as the program reads them",
     .Description =
         "Prints each key's value as the program reads it, one a line (defaults and limits\n"
         "applied; TopDirName: the folder the program opens).\n",
     .Epilog = ""},
};

// A name may have more than one row as long as their scopes do not overlap. "--format" gives
// export its required list of four forms, and gives tree the optional text|json. With overlapping
// scopes the first row would win. Null means that this command lacks the option, even if another
// has it: tree does not know --threads.
const TOptionRow* FindOption(const TCommandRow& scope, std::string_view name) {
    for (const TOptionRow& row : kOptions)
        if ((row.Scopes & scope.Scope) != 0 && name == row.Name) return &row;
    return nullptr;
}

// Accepts a decimal number only if the whole text is used up and it lies within lo and hi, both
// included. On failure value keeps what it had, which Number relies on for its default.
bool ParseNumber(const std::string& text, int32_t lo, int32_t hi, int32_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // "12x" fails because end stops at the x. The range is tested while the number is still a
    // long, so the cast below cannot cut anything off.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// The words of an argument "text|html|csv"; none for any other argument.
std::vector<std::string_view> Choices(const char* argument) {
    std::vector<std::string_view> words;
    // Without a bar the argument is a placeholder such as "FILE" and not a list of allowed words.
    if (!argument || !std::strchr(argument, '|')) return words;
    std::string_view rest = argument;
    // Each round takes the word before the next bar and drops it together with the bar. For
    // "text|html|csv" the loop yields text and html; csv has no bar after it and is added below.
    // The words are views into argument, so they live as long as that string, here a literal of
    // the option table.
    for (size_t bar; (bar = rest.find('|')) != std::string_view::npos; rest.remove_prefix(bar + 1))
        words.push_back(rest.substr(0, bar));
    words.push_back(rest);
    return words;
}

// Says what a refused option expects, from the most specific source to the least: the row's own
// words, its range, its choices. --threads has no Needs and gives "a number from 1 to 100"; the
// --format of tree gives "text or json".
std::string Needs(const TOptionRow& row) {
    if (row.Needs) return row.Needs;
    if (row.Max > 0)
        return "a number from " + std::to_string(row.Min) + " to " + std::to_string(row.Max);
    const auto words = Choices(row.Argument);
    if (words.empty()) return "a value";
    std::string out;  // "text, html or csv"
    // The first word gets no separator, the last gets " or ", those between get a comma. Four
    // choices read "text, html, csv or bookmarks", two read "text or json".
    for (size_t i = 0; i < words.size(); ++i)
        out += (i == 0 ? "" : i + 1 < words.size() ? ", " : " or ") + std::string(words[i]);
    return out;
}

// Tests a value by the first rule that its row has: the range when Max is above 0, then the Valid
// function, then the list of choices. A row with none of them, such as --output, takes any text
// that is not empty.
bool Acceptable(const TOptionRow& row, const std::string& value) {
    // Also catches an option that is the last word of the command line, since the parser then
    // passes an empty value.
    if (value.empty()) return false;
    if (row.Max > 0) {
        // Only the verdict counts here. The value is kept as text, and Number parses it again when
        // a command asks for it.
        int32_t number = 0;
        return ParseNumber(value, row.Min, row.Max, number);
    }
    if (row.Valid) return row.Valid(value);
    const auto words = Choices(row.Argument);
    return words.empty() || std::find(words.begin(), words.end(), value) != words.end();
}

// Serves both the synopsis and the option list, so the two show an option alike: "--threads N"
// with an argument, "--version" without.
std::string OptionLabel(const TOptionRow& row) {
    return row.Argument ? std::string(row.Name) + " " + row.Argument : row.Name;
}

// A synopsis word of the row: "--format text|json" in brackets unless it is required.
std::string SynopsisWord(const TOptionRow& row) {
    // The dots go outside the brackets, so --exclude becomes "[--exclude PATTERN]...", while the
    // required --format of export stays bare.
    std::string word = OptionLabel(row);
    if (!row.Required) word = "[" + word + "]";
    if (row.Repeatable) word += "...";
    return word;
}

// Gives the options in table order and the operand last. An option and its argument form one
// element, so that AppendWrapped cannot break the line between them.
std::vector<std::string> SynopsisWords(const TCommandRow& command) {
    std::vector<std::string> words;
    if (command.Brief) {
        words.emplace_back("[OPTIONS]");
    } else {
        for (const TOptionRow& row : kOptions)
            if (row.Scopes & command.Scope) words.push_back(SynopsisWord(row));
    }
    // The form shows the count: FOLDER must be given, [FOLDER] may be left out, KEY... may be
    // repeated.
    const std::string operand = command.Operand;
    switch (command.Operands) {
        case TOperands::One:
            words.push_back(operand);
            break;
        case TOperands::Optional:
            words.push_back("[" + operand + "]");
            break;
        case TOperands::Many:
            words.push_back(operand + "...");
            break;
    }
    return words;
}

// Head and words on lines of at most 80 columns where they fit, never breaking before
// the first word; continuation lines start with indent.
void AppendWrapped(std::string& out, std::string head, const std::vector<std::string>& words,
                   const std::string& indent) {
    // line collects the current row and is written out only when the next word does not fit or the
    // words are used up. The last one is therefore always written after the loop, even with no
    // words at all.
    std::string line = std::move(head);
    bool wordOnLine = false;
    for (const std::string& word : words) {
        // The 1 is the blank before the word. On a line of 70 characters a word of 9 still fits,
        // as 70 + 1 + 9 is 80, and one of 10 moves to the next line. wordOnLine keeps a long first
        // word beside the head.
        if (wordOnLine && line.size() + 1 + word.size() > 80) {
            out += line + "\n";
            // No blank is added here, so indent has to reach right up to the column where the
            // words start.
            line = indent + word;
        } else {
            line += " " + word;
        }
        wordOnLine = true;
    }
    out += line + "\n";
}

// "  LABEL   first line" with the help's further lines under its first; a label too
// long for the column gets a line of its own.
void AppendItem(std::string& out, const std::string& label, std::string_view help, size_t column) {
    std::string line = "  " + label;
    // Asks for at least two blanks between label and help. With column 22 a label of up to 18
    // characters fits: "--proxy HOST:PORT" has 17 and stays on the line, "--archive-service URL"
    // has 21 and gets its own.
    if (line.size() + 2 > column) {
        out += line + "\n";
        line.clear();
    }
    // Pads the label up to the column; after a long label line is empty and becomes nothing but
    // blanks. The test above makes sure that this does not cut a label short.
    line.resize(column, ' ');
    for (;;) {
        const size_t end = help.find('\n');
        out += line;
        // When no line break is left, end is npos and substr takes the whole rest, so the last
        // line needs no code of its own. A help text should not end in a line break, or a line of
        // blanks would follow it.
        out += help.substr(0, end);
        out += '\n';
        if (end == std::string_view::npos) break;
        help.remove_prefix(end + 1);
        line.assign(column, ' ');
    }
}

// Shared by the options of the program and those of a command, so that both lists line up alike.
constexpr size_t OptionColumn = 22;

void AppendOptions(std::string& out, const TCommandRow& scope) {
    for (const TOptionRow& row : kOptions)
        if (row.Scopes & scope.Scope) AppendItem(out, OptionLabel(row), row.Help, OptionColumn);
}

// Builds the summary for all commands. Global options with an argument accompany a command and go
// into every usage line; those without one, such as --version, take the place of a command and are
// joined to --help in a single line after them.
std::string ProgramUsage() {
    std::string global;  // "[--options FILE]": the global options that go with a command
    std::string switches = "--help";
    for (const TOptionRow& row : kOptions) {
        if (!(row.Scopes & Global)) continue;
        if (row.Argument)
            global += " " + SynopsisWord(row);
        else
            switches += std::string(" | ") + row.Name;
    }
    std::string out;
    // 19 is the width of "usage: zorvane-cli " (7 + 11 + 1), so continuation lines start under the
    // word that follows the program's name. The later usage lines begin with 7 blanks to match
    // "usage: ".
    const std::string indent(19, ' ');
    for (const TCommandRow& command : kCommands) {
        // out is empty for the first command only, which is how "usage: " is printed once.
        AppendWrapped(out,
                      std::string(out.empty() ? "usage: " : "       ") + "zorvane-cli" + global +
                          " " + command.Name,
                      SynopsisWords(command), indent);
    }
    out += "       zorvane-cli " + switches + "\n";
    out += kGlobal.Description;
    // Column 14 is just enough for the longest name: 2 blanks, the 10 letters of "duplicates" and
    // 2 blanks. A longer name would get a line of its own unless the column grows with it.
    for (const TCommandRow& command : kCommands) AppendItem(out, command.Name, command.Summary, 14);
    out += kGlobal.Epilog;
    // Added by hand, because --help has no row in kOptions: the parser handles it before it looks
    // at the table.
    AppendItem(out, "--help", "print this summary", OptionColumn);
    AppendOptions(out, kGlobal);
    return out;
}

}  // namespace

// The span refers to the constant table itself, so it stays valid for the whole run and copies
// nothing.
std::span<const TOptionRow> OptionRows() {
    return kOptions;
}
std::span<const TCommandRow> CommandRows() {
    return kCommands;
}
// Hands out the one object whose address marks the global scope; callers have to keep the
// reference and not a copy.
const TCommandRow& GlobalScope() {
    return kGlobal;
}

// Needs the exact name: case counts, and a shortened name is not completed. Null means that there
// is no such command.
const TCommandRow* FindCommand(std::string_view name) {
    for (const TCommandRow& command : kCommands)
        if (name == command.Name) return &command;
    return nullptr;
}

// Asks whether the option was given, not what its value is. A switch is stored with an empty text,
// and Value still returns a pointer to it.
bool TCommandLine::Has(std::string_view name) const {
    return Value(name) != nullptr;
}

// Runs through to the end, so the last of several wins: "--timeout 5 --timeout 9" gives 9. That
// lets a user override an option by appending another. The pointer leads into Given and must not
// be used after the line is parsed anew or destroyed.
const std::string* TCommandLine::Value(std::string_view name) const {
    const std::string* value = nullptr;
    for (const auto& [row, text] : Given)
        if (name == row->Name) value = &text;
    return value;
}

// Returns a copy, so the result does not depend on the life of the command line. The default
// replaces a missing option, not one whose text is empty.
std::string TCommandLine::ValueOr(std::string_view name, const std::string& otherwise) const {
    const std::string* value = Value(name);
    return value ? *value : otherwise;
}

// Keeps each occurrence in the order given, for repeatable options such as --exclude, where Value
// would return only the last pattern.
std::vector<std::string> TCommandLine::Values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [row, text] : Given)
        if (name == row->Name) values.push_back(text);
    return values;
}

// Uses the full range of int32_t, because the limits of the option's row were already applied when
// the line was parsed. If the text is no number, ParseNumber leaves number alone and the default
// comes back.
int32_t TCommandLine::Number(std::string_view name, int32_t otherwise) const {
    const std::string* value = Value(name);
    if (!value) return otherwise;
    int32_t number = otherwise;
    ParseNumber(*value, INT32_MIN, INT32_MAX, number);
    return number;
}

// Reads the words from argv[first] on by the rules of one scope, options and operands in any
// order. The order of the tests matters: help ends the parsing at once, and the required options
// and the operand are looked for only after the last word. On false, error holds the reason and
// line may be partly filled; a caller should then use the error only.
bool ParseCommandLine(const TCommandRow& scope, int argc, char* const* argv, int first,
                      TCommandLine& line, std::string& error) {
    // Drops whatever an earlier parse left, so a line object can be used again.
    line = {};
    line.Command = &scope;
    // argc stands for "no operand found". Only the global scope sets another value, and main tests
    // for it before it reads the command's name.
    line.Next = argc;
    const std::string operand = scope.Operand;
    bool endOfOptions = false;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        // "-" alone is an operand, as is every word after "--".
        if (!endOfOptions && arg.size() > 1 && arg[0] == '-') {
            // Returns before the checks after the loop, so "check --help" works without a FOLDER.
            // Words after it are not looked at, but an unknown option before it has already
            // failed.
            if (arg == "--help" || arg == "-h") {
                line.Help = true;
                return true;
            }
            if (arg == "--") {
                endOfOptions = true;
                continue;
            }
            const TOptionRow* row = FindOption(scope, arg);
            if (!row) {
                error = "unknown option " + arg;
                return false;
            }
            std::string value;
            if (row->Argument) {
                // The next word is taken whatever it looks like: after --output even "--skip-dead"
                // becomes the file name. Advancing i keeps the loop from reading that word a
                // second time as an option.
                if (i + 1 < argc) value = argv[++i];
                if (!Acceptable(*row, value)) {
                    error = arg + " needs " + Needs(*row);
                    return false;
                }
            }
            // The row pointer leads into the constant table, so it outlives the line. Repeated
            // options are stored again and not replaced; Value and Values decide later what that
            // means.
            line.Given.emplace_back(row, std::move(value));
            continue;
        }
        // The first operand of the global scope is the command's name. The words after it belong
        // to that command and may include options unknown here, so parsing has to stop.
        if (&scope == &kGlobal) {
            line.Next = i;
            break;
        }
        // One and Optional differ only in whether the operand may be missing; neither takes a
        // second.
        if (scope.Operands != TOperands::Many && !line.Operands.empty()) {
            error = "only one " + operand + " may be given";
            return false;
        }
        line.Operands.push_back(arg);
    }
    // Has to wait for the end of the words, since a required option may also follow the operand.
    // The scope is tested too: --format is required for export but not for tree.
    for (const TOptionRow& row : kOptions) {
        if ((row.Scopes & scope.Scope) && row.Required && !line.Has(row.Name)) {
            error = std::string(row.Name) + " is missing";
            return false;
        }
    }
    // For a command that needs exactly one operand an empty word counts as missing, so check "" is
    // refused here. With an optional operand it passes, and the commands test the folder's name
    // themselves.
    const bool none =
        line.Operands.empty() || (scope.Operands == TOperands::One && line.Operands[0].empty());
    // The global scope is left out because --version needs no command; main reports a missing one
    // after it has dealt with the switches.
    if (scope.Operands != TOperands::Optional && none && &scope != &kGlobal) {
        error = operand + " is missing";
        return false;
    }
    return true;
}

// Returns the usage status 2, so that a caller can report and return in one statement. An error
// before the command is known prints the whole summary; one within a command gets a single line
// that points to its help. The text may quote words of the command line, hence Printable.
int UsageError(const TCommandRow& scope, const std::string& text) {
    if (&scope == &kGlobal) {
        std::fprintf(stderr, "zorvane-cli: %s\n", Printable(text).c_str());
        std::fputs(ProgramUsage().c_str(), stderr);
    } else {
        std::fprintf(stderr, "zorvane-cli %s: %s (see zorvane-cli %s --help)\n", scope.Name,
                     Printable(text).c_str(), scope.Name);
    }
    return 2;
}

// Returns the text and leaves the printing to the caller, as help goes to standard output while
// UsageError writes the same summary to standard error.
std::string HelpText(const TCommandRow& scope) {
    if (&scope == &kGlobal) return ProgramUsage();
    std::string out;
    const std::string head = std::string("usage: zorvane-cli ") + scope.Name;
    // The indent is one more than the head, for the blank that AppendWrapped puts before the first
    // word. For "usage: zorvane-cli tree" that is 23 + 1, so wrapped words start in the column of
    // the first.
    AppendWrapped(out, head, SynopsisWords(scope), std::string(head.size() + 1, ' '));
    out += scope.Description;
    AppendOptions(out, scope);
    out += scope.Epilog;
    return out;
}

// Splits at the last colon, so a host that has colons itself stays whole: "[::1]:8080" gives
// "[::1]", brackets included, and "8080". host and port are written only on success.
bool SplitHostPort(const std::string& value, std::string& host, std::string& port) {
    const size_t colon = value.rfind(':');
    int32_t number = 0;
    // A missing colon is tested first, because the substr below would otherwise start from npos +
    // 1, which is 0, and read the whole value as a port. A colon in front means there is no host.
    if (colon == std::string::npos || colon == 0 ||
        !ParseNumber(value.substr(colon + 1), 1, 65535, number))
        return false;
    host = value.substr(0, colon);
    // Written from the number and not copied, so "08080" becomes "8080".
    port = std::to_string(number);
    return true;
}

}  // namespace zv::cli
