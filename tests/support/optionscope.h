#pragma once
// The one way for a test to change the global options record: a scope that saves it and
// puts it back when it ends, also when the test fails half-way.

#include "settings/option.h"

namespace zv::test {

class TOptionScope {
public:
    TOptionScope() : saved_(Option) {}
    // Also starts from a fresh record (every field at its default).
    explicit TOptionScope(const TOption& start) : saved_(Option) { Option = start; }
    ~TOptionScope() { Option = saved_; }
    TOptionScope(const TOptionScope&) = delete;
    TOptionScope& operator=(const TOptionScope&) = delete;

private:
    TOption saved_;
};

}  // namespace zv::test
