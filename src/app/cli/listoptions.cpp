#include "app/cli/listoptions.h"

#include <cstring>

namespace zv::cli {

TTaken TakeListOption(int argc, char** argv, int& i, TListOptions& options, bool withFormat,
                      std::string& error) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--exclude") == 0) {
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            error = "--exclude needs a pattern";
            return TTaken::Error;
        }
        options.Excludes.Add(argv[++i]);
        return TTaken::Yes;
    }
    if (withFormat && std::strcmp(arg, "--format") == 0) {
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (value != "text" && value != "json") {
            error = "--format needs text or json";
            return TTaken::Error;
        }
        options.Json = value == "json";
        ++i;
        return TTaken::Yes;
    }
    return TTaken::No;
}

}  // namespace zv::cli
