#pragma once
// The setup script runner: one walk over the script for one pass.

#include "script/ScriptSettings.hpp"

namespace voksfx {

class ScriptHost;

// Executes every command of text that acts in pass, in line order. window
// is the dialog the pass acts on, or null (the Setup pass, a run without
// dialogs). A null text does nothing.
void RunScript(ScriptWindow* window, const char* text, ScriptPass pass, ScriptHost& host);

}  // namespace voksfx
