// The two global objects, in one translation unit so that their order is fixed:
// Work is constructed first and destroyed last.
#include "check/work.h"
#include "settings/option.h"

namespace zv {

TWork Work;
TOption Option;

}  // namespace zv
