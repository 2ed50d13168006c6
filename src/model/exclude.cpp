/*
 * Cuts the root off a path and matches the rest against the glob patterns, stopping at the first
 * hit.
 */
#include "model/exclude.h"

#include <fnmatch.h>

namespace zv {

std::string TExcludes::Relative(const std::string& path) const {
    if (root_.empty() || path.size() <= root_.size() || path.compare(0, root_.size(), root_) != 0)
        return {};
    size_t start = root_.size();
    // With root "/a", the path "/ab/c" shares the prefix but has 'b' where the separator must be.
    if (root_.back() != '/') {
        if (path[start] != '/') return {};
        ++start;
    }
    return path.substr(start);
}

bool TExcludes::Excluded(const std::string& path) const {
    if (patterns_.empty()) return false;
    const std::string relative = Relative(path);
    if (relative.empty()) return false;
    for (const std::string& pattern : patterns_)
        if (fnmatch(pattern.c_str(), relative.c_str(), 0) == 0) return true;
    return false;
}

}  // namespace zv
