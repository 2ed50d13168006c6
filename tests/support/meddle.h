#pragma once
// What another program does to a file at the moment before the file layer replaces it
// (the fault seam FileFaults().BeforeReplace), for one test.

#include <functional>
#include <string>
#include <utility>

#include "platform/filefaults.h"

namespace zv::test {

// meddle runs with the path of the file about to be replaced: once, or before every try.
class TMeddle {
public:
    explicit TMeddle(std::function<void(const std::string&)> meddle, bool once = true) {
        Meddle() = std::move(meddle);
        Once() = once;
        FileFaults().BeforeReplace = [](const std::string& path) {
            if (!Meddle()) return;
            auto run = Meddle();
            if (Once()) Meddle() = nullptr;
            run(path);
        };
    }
    ~TMeddle() {
        FileFaults().BeforeReplace = nullptr;
        Meddle() = nullptr;
    }
    TMeddle(const TMeddle&) = delete;
    TMeddle& operator=(const TMeddle&) = delete;

private:
    static std::function<void(const std::string&)>& Meddle() {
        static std::function<void(const std::string&)> meddle;
        return meddle;
    }
    static bool& Once() {
        static bool once = true;
        return once;
    }
};

}  // namespace zv::test
