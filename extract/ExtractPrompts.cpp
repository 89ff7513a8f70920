#include "extract/ExtractPrompts.hpp"

namespace voksfx {
namespace {

ExtractPrompts silentPrompts;
ExtractPrompts* installed = nullptr;

}  // namespace

ExtractPrompts& CurrentExtractPrompts() { return installed ? *installed : silentPrompts; }

void SetExtractPrompts(ExtractPrompts* prompts) {
  installed = prompts;
  SetArchivePrompts(prompts);
}

}  // namespace voksfx
