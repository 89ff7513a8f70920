/*
 * Lets RunScript work without a real user interface. The script changes the settings in values and
 * reports to the host and window, which give set answers and store what they are told. A test sets
 * the public members before the run and checks them afterwards.
 */
#pragma once
// A script host and window for tests: own settings, a fixed command tail and
// answer, and a record of what the script did to them.

#include <cstdlib>
#include <string>
#include <vector>

#include "script/ScriptHost.hpp"
#include "script/ScriptSettings.hpp"

namespace voksfx::test {

class TestHost : public ScriptHost {
 public:
  // The texts a script leaves in values belong to the host, so they must not be used after it is
  // gone.
  ~TestHost() override {
    FreeScriptText(values.displayText);
    FreeScriptText(values.licenseText);
  }
  ScriptSettings& settings() override { return values; }
  const char* commandTail() override { return tail.c_str(); }
  bool askYesNo(const char* question, const char* caption) override {
    questions.push_back(std::string(question) + "|" + caption);
    return answer;
  }
  void logLine(const char* text) override { lines.push_back(text); }
  void cancelRun() override { cancelled = true; }
  // Ends the test program at once, as no test could go on usefully.
  void memoryError() override { std::abort(); }
  bool mayStartPrograms() override { return startPrograms; }

  ScriptSettings values;
  std::string tail;
  bool answer = true;
  bool startPrograms = true;
  bool cancelled = false;
  std::vector<std::string> questions;
  std::vector<std::string> lines;
};

class TestWindow : public ScriptWindow {
 public:
  void setCaption(const char* text) override { caption = text; }
  void setDestination(const char* text) override { destination = text; }
  void addDestinationChoice(const char* text) override { choices.push_back(text); }
  bool hideWhileWaiting() override {
    hides++;
    return true;
  }
  void showAfterWaiting() override { shows++; }

  // A value no script here sets, so a test can tell an untouched caption from an empty one.
  std::string caption = "(none)";
  std::string destination;
  std::vector<std::string> choices;
  int hides = 0;
  int shows = 0;
};

}  // namespace voksfx::test
