// The program's two global objects, defined in this one translation unit because their
// order of construction matters: C++ orders globals only within one file. Work comes
// first and so is destroyed last, after Option, which its workers may still read while
// the program exits. Keep every other global out of this file and this pair in it.
#include "check/work.h"
#include "settings/option.h"

namespace zv {

TWork Work;
TOption Option;

}  // namespace zv
