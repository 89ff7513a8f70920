/*
 * Keeps the installed prompts that the extraction code looks up whenever it asks.
 */
#include "extract/ExtractPrompts.hpp"

#include "platform/Installed.hpp"

namespace voksfx {
namespace {

Installed<ExtractPrompts> prompts;

}  // namespace

ExtractPrompts& CurrentExtractPrompts() { return prompts.get(); }

// ExtractPrompts derives from ArchivePrompts, so one object serves both registrations.
void SetExtractPrompts(ExtractPrompts* implementation) {
  prompts.set(implementation);
  SetArchivePrompts(implementation);
}

}  // namespace voksfx
