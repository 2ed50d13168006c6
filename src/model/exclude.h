#pragma once
// Folders and shortcuts a walk leaves out: glob patterns against the path below the root.

#include <string>
#include <vector>

namespace zv {

class TExcludes {
public:
    // The patterns match the part of a path after root and its separator.
    explicit TExcludes(std::string root = {}) : root_(std::move(root)) {}
    void SetRoot(std::string root) { root_ = std::move(root); }
    void Add(std::string pattern) { patterns_.push_back(std::move(pattern)); }
    bool Empty() const { return patterns_.empty(); }

    // "News/Old" for root + "/News/Old". fnmatch without flags: "*", "?" and "[...]" match
    // any character, "/" included ("*/Old" is an Old folder at any depth below the first),
    // and a leading "." needs no "." in the pattern. A path that is not below the root (the
    // root itself) never matches.
    bool Excluded(const std::string& path) const;
    // The path below the root, "" for the root itself or a path outside it.
    std::string Relative(const std::string& path) const;

private:
    std::string root_;
    std::vector<std::string> patterns_;
};

}  // namespace zv
