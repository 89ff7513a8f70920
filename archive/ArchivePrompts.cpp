/*
 * Keeps the run's prompts in one shared slot, which the archive reader consults afresh at each
 * password prompt or cancel poll.
 */
#include "archive/ArchivePrompts.hpp"

#include "platform/Installed.hpp"

namespace voksfx {
namespace {

Installed<ArchivePrompts> prompts;

}  // namespace

ArchivePrompts& CurrentArchivePrompts() { return prompts.get(); }

void SetArchivePrompts(ArchivePrompts* implementation) { prompts.set(implementation); }

}  // namespace voksfx
