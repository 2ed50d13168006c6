#pragma once
// The temporary files of the POSIX file layer, for a replace that writes its file as a
// stream (platform/outfile.h) the way WriteFileAtomic writes its bytes.

#include <sys/types.h>

#include <string>

namespace zv {

// 0666 less the process's umask, read without changing it.
mode_t NewFileMode();
// A temporary file in dir (with its final "/", or "."), locked, mode 0600: unnamed where
// the file system allows (name left empty), else named ".zv-XXXXXX" (name set). Stale
// temporary files of ours are removed from dir first, once per run. -1 and errno on
// failure.
int CreateTempIn(const std::string& dir, std::string& name);
// Gives an unnamed temporary file a name in dir, just before its rename.
bool NameTemp(int fd, const std::string& dir, std::string& name);

}  // namespace zv
