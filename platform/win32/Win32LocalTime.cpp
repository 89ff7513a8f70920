// The local calendar time, apart from the other process services: the module
// never asks for it, and the C runtime's conversion it calls would otherwise
// come into the module's image with them.

#include <time.h>

#include "platform/Process.hpp"

namespace voksfx {

bool LocalCalendarTime(std::time_t seconds, std::tm& local) {
  return localtime_s(&local, &seconds) == 0;
}

}  // namespace voksfx
