#include "archive/ArchivePrompts.hpp"

namespace voksfx {
namespace {

ArchivePrompts silentPrompts;
ArchivePrompts* installed = nullptr;

}  // namespace

ArchivePrompts& CurrentArchivePrompts() { return installed ? *installed : silentPrompts; }

void SetArchivePrompts(ArchivePrompts* prompts) { installed = prompts; }

}  // namespace voksfx
