#pragma once
// The session without a window: the same run as the module's, with the log
// pane replaced by the session's ui and every prompt answered from options.

namespace voksfx {

class SessionUi;
struct HeadlessOptions;

// Runs the whole session on options.moduleFile and returns the exit code.
int RunHeadless(const HeadlessOptions& options, SessionUi& ui);

}  // namespace voksfx
