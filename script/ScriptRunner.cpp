// RunScript: one walk over the script for one pass, with the commands that
// set the run's settings and the dialog's contents. The commands that act on
// the system are in ScriptActions.

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/Shell.hpp"
#include "script/Script.hpp"
#include "script/ScriptActions.hpp"
#include "script/ScriptHost.hpp"
#include "script/ScriptParser.hpp"

namespace voksfx {

namespace {

// The buffers of one line: name, expanded value and the six fields.
struct LineBuffers {
  char name[ScriptLineSize];
  char value[ScriptValueSize];
  char fields[ScriptFieldCount][ScriptFieldSize];
};

bool CopyFits(char* buffer, size_t size, const char* text) {
  const size_t n = std::strlen(text);
  if (n >= size) return false;
  std::memcpy(buffer, text, n + 1);
  return true;
}

// The dialog text of one pass, put together from the Text pieces and given
// to displayText at its end. It stops growing at the size of a block: a
// piece, with the "<br>" in front of every piece after the first, goes in
// when it fits whole (a block with the lines that fit), and after the first
// that does not fit nothing more is added, nor is a block read for it.
struct DisplayText {
  std::string text;
  bool exists = false;  // displayText exists (also when empty)
  bool changed = false;
  bool full = false;
};

constexpr size_t kTextLimit = ScriptBlockSize - 1;

void TextCommand(const LineBuffers& line, bool hasValue, const char* next, ScriptHost& host,
                 DisplayText& display) {
  if (display.full) return;
  const size_t separator = display.exists ? 4 : 0;
  const size_t room = kTextLimit - display.text.size();
  if (separator > room) {
    display.full = true;
    return;
  }
  std::unique_ptr<char[]> block;
  const char* piece = line.value;
  if (!hasValue) {
    bool cut = false;
    block.reset(ReadTextBlock(next, room - separator, &cut));
    if (!block) host.memoryError();
    piece = block.get();
    display.full = cut;
  } else if (std::strlen(piece) > room - separator) {
    display.full = true;
    return;
  }
  if (display.exists) display.text += "<br>";
  display.text += piece;
  display.exists = true;
  display.changed = true;
}

// displayText becomes the text of the pass.
void StoreDisplayText(const DisplayText& display, ScriptHost& host) {
  char* text = new (std::nothrow) char[display.text.size() + 1];
  if (text == nullptr) host.memoryError();
  std::memcpy(text, display.text.c_str(), display.text.size() + 1);
  ScriptSettings& settings = host.settings();
  FreeScriptText(settings.displayText);
  settings.displayText = text;
}

void PathCommand(const char* value, ScriptHost& host, ScriptWindow* window) {
  ScriptSettings& settings = host.settings();
  const char* rest = value[0] == '"' ? value + 1 : value;
  char destination[1024];
  bool fits;
  if (rest[0] == '.' && rest[1] == '\\') {
    fits = CopyFits(destination, sizeof destination, rest + 2);
  } else if (rest[0] == '\\' || (rest[0] != 0 && rest[1] == ':')) {
    fits = CopyFits(destination, sizeof destination, rest);
  } else {
    char programFiles[1024];
    if (ReadProgramFilesFolder(programFiles, sizeof programFiles)) {
      size_t n = std::strlen(programFiles);
      const bool joint = n > 0 && programFiles[n - 1] != '\\';
      fits = n + (joint ? 1 : 0) + std::strlen(rest) < sizeof destination;
      if (fits) {
        std::memcpy(destination, programFiles, n);
        if (joint) destination[n++] = '\\';
        std::strcpy(destination + n, rest);
      }
    } else {
      fits = CopyFits(destination, sizeof destination, rest);
    }
  }
  // A destination too long for the field is not cut into another folder.
  if (!fits) return;
  const size_t n = std::strlen(destination);
  if (n > 0 && destination[n - 1] == '"') destination[n - 1] = 0;
  std::memcpy(settings.scriptPath, destination, sizeof destination);
  if (settings.savePath) LoadRememberedPath(destination, settings);
  if (window == nullptr) return;
  window->setDestination(destination);
  window->addDestinationChoice(settings.scriptPath);
  if (std::strcmp(destination, settings.scriptPath) != 0) window->addDestinationChoice(destination);
}

// The caption goes at once; the text is the block of the last License line,
// read when the pass is over (every License line replaces the text of the
// one before).
void LicenseCommand(const char* value, ScriptHost& host, ScriptWindow* window) {
  ScriptSettings& settings = host.settings();
  if (value[0] != 0) {
    CopyFits(settings.licenseCaption, sizeof settings.licenseCaption, value);
    if (window != nullptr) window->setCaption(value);
  }
}

void StoreLicenseText(const char* blockStart, ScriptHost& host) {
  char* block = ReadTextBlock(blockStart);
  if (block == nullptr) host.memoryError();
  ScriptSettings& settings = host.settings();
  FreeScriptText(settings.licenseText);
  settings.licenseText = block;
}

}  // namespace

void RunScript(ScriptWindow* window, const char* text, ScriptPass pass, ScriptHost& host) {
  if (text == nullptr) return;
  std::unique_ptr<LineBuffers> line(new (std::nothrow) LineBuffers);
  if (!line) host.memoryError();
  ScriptSettings& settings = host.settings();
  DisplayText display;
  if (settings.displayText != nullptr) {
    display.text = settings.displayText;
    display.exists = true;
  }
  bool haveLicense = false;
  const char* licenseBlock = nullptr;  // where the last License line's block starts
  const char* position = text;
  while (true) {
    bool hasValue = false;
    bool complete = true;
    const char* next = ReadScriptLine(position, line->name, line->value, &hasValue, &complete);
    if (next == nullptr) break;
    position = next;
    // A line cut at its limit is never acted on: a cut command could name
    // another file or program.
    if (!complete) continue;
    // The value is split into fields only for the commands that read them.
    const char* fields[ScriptFieldCount];
    auto splitFields = [&]() {
      const char* field = line->value;
      for (int i = 0; i < ScriptFieldCount; i++) {
        field = NextField(field, line->fields[i]);
        fields[i] = line->fields[i];
      }
    };
    const char* value = line->value;

    switch (FindScriptCommand(line->name)) {
      case ScriptCommand::Delete:
        if (pass == ScriptPass::Delete) DeleteMatching(value, host);
        break;
      case ScriptCommand::Text:
        if (pass == ScriptPass::Dialog) TextCommand(*line, hasValue, next, host, display);
        break;
      case ScriptCommand::Title:
        if (pass == ScriptPass::Dialog && window != nullptr) window->setCaption(value);
        break;
      case ScriptCommand::Path:
        if (pass == ScriptPass::Dialog) PathCommand(value, host, window);
        break;
      case ScriptCommand::Silent:
        if (!settings.silent())
          settings.silentMode =
              value[0] >= '0' && value[0] <= '9' ? value[0] - '0' : ScriptSettings::kStartsLocked;
        break;
      case ScriptCommand::Overwrite:
        if (value[0] == '0') {
          settings.overwriteAll = false;
          settings.skipExisting = false;
        } else if (value[0] == '1' || value[0] == 0) {
          settings.overwriteAll = true;
          settings.skipExisting = false;
        } else if (value[0] == '2') {
          settings.overwriteAll = false;
          settings.skipExisting = true;
        }
        break;
      case ScriptCommand::Setup:
        if (pass == ScriptPass::Setup) RunProgram(value, false, host, window);
        break;
      case ScriptCommand::TempMode:
        if (pass == ScriptPass::Flags) {
          settings.tempMode = true;
          if (!settings.startsByItself()) settings.silentMode = ScriptSettings::kStartsLocked;
        } else if (pass == ScriptPass::TempFolder) {
          splitFields();
          ChooseTempFolder(value, fields, host, window);
        }
        break;
      case ScriptCommand::License:
        if (pass == ScriptPass::License) {
          LicenseCommand(value, host, window);
          haveLicense = true;
          licenseBlock = next;
        }
        break;
      case ScriptCommand::Presetup:
        if (pass == ScriptPass::Presetup) RunProgram(value, true, host, window);
        break;
      case ScriptCommand::ExtSign:
        break;
      case ScriptCommand::Shortcut:
        if (pass == ScriptPass::Shortcuts) {
          splitFields();
          MakeShortcut(fields, host);
        }
        break;
      case ScriptCommand::SavePath:
        if (pass == ScriptPass::Flags) settings.savePath = true;
        break;
      case ScriptCommand::None:
        break;
    }
  }
  if (display.changed) StoreDisplayText(display, host);
  if (haveLicense) StoreLicenseText(licenseBlock, host);
}

}  // namespace voksfx
