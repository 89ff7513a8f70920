#include "ui/ModuleUi.hpp"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "session/SfxSession.hpp"
#include "ui/Messages.hpp"

namespace voksfx {

namespace {

const char* Caption() { return "Quodra self-extracting archive"; }

int Box(const std::string& text, UINT style, const char* caption = nullptr) {
  return MessageBoxA(nullptr, text.c_str(), caption ? caption : Caption(),
                     style | MB_SETFOREGROUND);
}

// Long logs are cut to their end, so the box stays on the screen.
std::string Tail(const std::string& text) {
  const size_t limit = 3000;
  return text.size() <= limit ? text : "...\n" + text.substr(text.size() - limit);
}

}  // namespace

void ModuleUi::logLine(const char* text) {
  log += text;
  log += '\n';
}

void ModuleUi::logError(const char* text) {
  log += text;
  log += '\n';
  errors += text;
  errors += '\n';
}

void ModuleUi::pumpOneMessage() {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void ModuleUi::waitForCloseAfterFatalError() {
  if (Session().scriptLength == 0 && log.empty()) return;
  Box(Tail(log), MB_OK | MB_ICONERROR, LoadMessage(MsgError));
}

bool ModuleUi::askPassword(char* buffer, int size, const char* fileName) {
  // The password dialog belongs to the start dialog, which this module does
  // not have yet: the prompt is cancelled, and the user is told why.
  Box(std::string("\"") + fileName +
          "\" is encrypted. This installer cannot ask for passwords yet; extraction stops.",
      MB_OK | MB_ICONEXCLAMATION);
  if (size > 0) buffer[0] = 0;
  return false;
}

int ModuleUi::askNextVolume(char* buffer) {
  std::string text = "You need to have the following volume to continue extraction:\n";
  text += buffer;
  text +=
      "\n\nInsert a disk with this volume and press \"OK\" to try again or press \"Cancel\" "
      "to break extraction";
  return Box(text, MB_OKCANCEL | MB_ICONQUESTION, "Next volume is required") == IDOK ? 1 : 0;
}

OverwriteAnswer ModuleUi::askOverwrite(char* name, uint32_t, uint32_t) {
  std::string text = "The following file already exists\n";
  text += name;
  text += "\n\nWould you like to replace the existing file with this one ?";
  switch (Box(text, MB_YESNOCANCEL | MB_ICONQUESTION, "Confirm file replace")) {
    case IDYES:
      return OverwriteAnswer::Replace;
    case IDCANCEL:
      return OverwriteAnswer::Cancel;
    default:
      return OverwriteAnswer::Skip;
  }
}

bool ModuleUi::askRetryWrite(const char* message) {
  return Box(message, MB_RETRYCANCEL | MB_ICONEXCLAMATION, LoadMessage(MsgError)) == IDRETRY;
}

bool ModuleUi::askLicense(const char* caption, const char* text) {
  std::string body = text ? text : "";
  body += "\n\nDo you accept the licence agreement?";
  return Box(Tail(body), MB_YESNO | MB_ICONQUESTION, caption && *caption ? caption : "License") ==
         IDYES;
}

bool ModuleUi::askYesNo(const char* question, const char* caption) {
  return Box(question ? question : "", MB_YESNO | MB_ICONQUESTION, caption) == IDYES;
}

bool ModuleUi::confirmInstall(const char* destination) {
  std::string text = "Install into this folder?\n\n";
  text += destination;
  return Box(text, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

void ModuleUi::showSummary(int exitCode) {
  int message = exitCode == CreateError ? MsgFilesNotCreated
                : exitCode == CrcError  ? MsgFilesCorrupt
                                        : MsgErrorsEncountered;
  std::string text = LoadMessage(message);
  text += "\n\n";
  text += Tail(errors);
  Box(text, MB_OK | MB_ICONEXCLAMATION, LoadMessage(MsgError));
}

}  // namespace voksfx
