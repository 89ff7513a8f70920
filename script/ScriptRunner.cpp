// RunScript: one walk over the script for one pass, with the commands that
// set the run's settings and the dialog's contents. The commands that act on
// the system are in ScriptActions.

#include <cstring>
#include <memory>
#include <new>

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

// Text: the piece is appended to displayText, after a "<br>" when there is
// text already. The text keeps 5 spare bytes for the next "<br>" and its
// terminator.
void TextCommand(const LineBuffers& line, bool hasValue, const char* next, ScriptHost& host) {
  ScriptSettings& settings = host.settings();
  std::unique_ptr<char[]> block;
  const char* piece = line.value;
  if (!hasValue) {
    block.reset(ReadTextBlock(next));
    if (!block) host.memoryError();
    piece = block.get();
  }
  const size_t pieceLength = std::strlen(piece);
  size_t length = 0;
  if (settings.displayText != nullptr) length = std::strlen(settings.displayText) + 4;
  char* grown = new (std::nothrow) char[length + pieceLength + 5];
  if (grown == nullptr) host.memoryError();
  if (settings.displayText != nullptr) {
    std::memcpy(grown, settings.displayText, length - 4);
    std::memcpy(grown + length - 4, "<br>", 4);
  }
  std::memcpy(grown + length, piece, pieceLength + 1);
  FreeScriptText(settings.displayText);
  settings.displayText = grown;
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

void LicenseCommand(const char* value, const char* next, ScriptHost& host, ScriptWindow* window) {
  ScriptSettings& settings = host.settings();
  if (value[0] != 0) {
    CopyFits(settings.licenseCaption, sizeof settings.licenseCaption, value);
    if (window != nullptr) window->setCaption(value);
  }
  char* block = ReadTextBlock(next);
  if (block == nullptr) host.memoryError();
  FreeScriptText(settings.licenseText);
  settings.licenseText = block;
}

}  // namespace

void RunScript(ScriptWindow* window, const char* text, ScriptPass pass, ScriptHost& host) {
  if (text == nullptr) return;
  std::unique_ptr<LineBuffers> line(new (std::nothrow) LineBuffers);
  if (!line) host.memoryError();
  ScriptSettings& settings = host.settings();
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
        if (pass == ScriptPass::Dialog) TextCommand(*line, hasValue, next, host);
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
        if (pass == ScriptPass::License) LicenseCommand(value, next, host, window);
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
}

}  // namespace voksfx
