/*
 * Cuts the tail off the raw command line and looks in it for the silent switch. The tail starts at
 * the first blank or slash after the program name, which may be quoted, and keeps that character.
 * A switch that is found stays in the tail.
 */
#include <cstring>

#include "session/SessionDriver.hpp"
#include "session/SfxSession.hpp"

namespace voksfx {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void ParseCommandLine(const char* commandLine, SfxSession& session) {
  session.commandTail[0] = 0;
  if (!commandLine) return;
  const char* scan = commandLine;
  if (*scan == '"') {
    scan = std::strchr(commandLine + 1, '"');
    if (!scan) return;  // no closing quote: no tail and no switch
  }
  const char* tailStart = nullptr;
  for (const char* p = scan; *p; ++p) {
    if (IsBlank(*p) || *p == '/') {
      tailStart = p;
      break;
    }
  }
  if (!tailStart) return;
  std::strncpy(session.commandTail, tailStart, sizeof(session.commandTail) - 1);
  session.commandTail[sizeof(session.commandTail) - 1] = 0;

  const char* tail = session.commandTail;
  int quotes = 0;
  bool onlyBlanks = true;
  for (const char* p = tail; *p; ++p) {
    if (*p == '"') ++quotes;
    if (!IsBlank(*p)) onlyBlanks = false;
    if (quotes % 2 == 1) continue;
    // A slash counts anywhere outside quotes, a minus only at the start or after a blank: "a/s" is
    // a switch, "a-s" is not.
    bool candidate = *p == '/' || (*p == '-' && (p == tail || IsBlank(p[-1])));
    if (candidate && (p[1] == 's' || p[1] == 'S') && (p[2] == 0 || IsBlank(p[2]))) {
      session.silentMode = ScriptSettings::kSilent;
      session.silentSwitch = true;
      break;
    }
  }
  if (onlyBlanks) session.commandTail[0] = 0;
}

}  // namespace voksfx
