#pragma once
// The settings the setup script writes and the start dialog, the prompts and
// the extraction read. The session record derives from this struct, so they
// are fields of the one record of the run.

namespace voksfx {

// Script passes, in the codes the script runner uses.
enum class ScriptPass : int {
  Dialog = 0,
  TempFolder = 1,
  Delete = 2,
  License = 3,
  Setup = 4,
  Presetup = 5,
  Shortcuts = 6,
  Flags = 7,
};

struct ScriptSettings {
  // 0: interactive. 1: silent (the command-line switch, never changed by the
  // script). Any other value: the dialog is shown and starts by itself; 2
  // also locks the destination field. Read it through the three questions
  // below, set it through the constants.
  int silentMode = 0;
  static constexpr int kInteractive = 0;
  static constexpr int kSilent = 1;
  static constexpr int kStartsLocked = 2;
  // No dialog is shown and no licence asked: the installation runs at once.
  bool silent() const { return silentMode == kSilent; }
  // The installation starts without waiting for the user (silent or not).
  bool startsByItself() const { return silentMode != kInteractive; }
  // The destination field cannot be edited.
  bool destinationLocked() const { return silentMode == kStartsLocked; }
  // The command line asked for silent mode.
  bool silentSwitch = false;
  // Overwrite policy (the script's Overwrite command, the replace prompt's
  // Yes to All / No to All).
  bool overwriteAll = false;
  bool skipExisting = false;
  // TempMode: files go to a fresh temporary folder that is removed at the end.
  bool tempMode = false;
  // SavePath: the chosen destination is remembered for the next run.
  bool savePath = false;
  // Text of the start dialog (HTML or plain), owned (new[], freed with
  // FreeScriptText); null when the script has none.
  char* displayText = nullptr;
  // Licence text, owned like displayText; null when the script has none.
  char* licenseText = nullptr;
  // Caption of the licence dialog (empty: the template's own).
  char licenseCaption[1024] = {};
  // The destination the script proposed (Path).
  char scriptPath[1024] = {};
  // TempMode: the temporary folder the TempFolder pass chose (empty until
  // then), and whether its question was declined.
  char tempFolder[1024] = {};
  bool tempDeclined = false;
};

// Frees displayText or licenseText and leaves null behind.
inline void FreeScriptText(char*& text) {
  delete[] text;
  text = nullptr;
}

// The dialog a script pass acts on (the start dialog in the Dialog pass, the
// licence dialog in the License pass). Passes without a window get null.
class ScriptWindow {
 public:
  virtual ~ScriptWindow() = default;
  // Title: the window's caption.
  virtual void setCaption(const char* text) = 0;
  // Path: the text of the destination field.
  virtual void setDestination(const char* text) = 0;
  // Path: one more entry in the destination field's list.
  virtual void addDestinationChoice(const char* text) = 0;
  // Presetup and Setup: the window is hidden while a started program is
  // waited for. true when it was visible and has been hidden.
  virtual bool hideWhileWaiting() { return false; }
  // Shows a window that hideWhileWaiting hid.
  virtual void showAfterWaiting() {}
};

}  // namespace voksfx
