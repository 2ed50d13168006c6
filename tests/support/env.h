#pragma once
// Sets an environment variable for the life of the object (TZ changes take effect at once).

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "model/checkdate.h"

namespace zv::test {

class TEnv {
public:
    TEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
        tzset();
        TimeZoneChanged();
    }
    ~TEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
        tzset();
        TimeZoneChanged();
    }
    TEnv(const TEnv&) = delete;
    TEnv& operator=(const TEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace zv::test
