#pragma once
// The commands of vokpack.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/fixture/Bytes.hpp"

namespace voksfx::vokpack {

// Exit codes of the packer; verify adds kUnsigned and kUntrusted.
enum : int { kOk = 0, kUsage = 1, kFailed = 2, kUnsigned = 3, kUntrusted = 4 };

int Create(const std::vector<std::string>& args);
int List(const std::vector<std::string>& args);
// Exit code of the module's test-only extraction.
int Test(const std::vector<std::string>& args);
// Authenticode signature of an installer, through osslsigncode.
int Sign(const std::vector<std::string>& args);
int Verify(const std::vector<std::string>& args);

struct SignOptions {
  std::string cert;          // --cert: certificate (PEM or DER), or a chain file
  std::string key;           // --key: private key
  std::string passwordFile;  // --key-password-file: the key's pass phrase
  std::string timestamp;     // --timestamp: URL of a time-stamping server
  bool given() const {
    return !cert.empty() || !key.empty() || !timestamp.empty() || !passwordFile.empty();
  }
};
// If args[i] is a signing option, takes it and its value: returns 1 (i then
// points at the value), -1 with a message when the value is missing, 0 when
// args[i] is no signing option.
int ParseSignOption(const std::vector<std::string>& args, size_t& i, SignOptions& options);
// Both --cert and --key given, the URL an http or https one; else a message.
bool CheckSignOptions(const SignOptions& options);
// Signs file in place; false with a message (the file is then unchanged).
// Messages name the file shownAs when given.
bool SignFile(const std::string& file, const SignOptions& options, const std::string& shownAs = "");

// The module for --sfx without a path: the win32 build's when this program
// runs from the build tree, else the installed one beside the program's
// prefix (PREFIX/share/voksfx/voksfx.exe). None, with the places looked at
// in searched, when there is none.
std::optional<std::filesystem::path> InstalledModule(std::string& searched);
// The folder of the translation files shipped with the packer, looked for in
// the same places (PREFIX/share/voksfx/languages).
std::optional<std::filesystem::path> LanguagesFolder(std::string& searched);
// The shipped translation file of a language code (case and "_" for "-" do
// not matter); none, with a message, when there is none.
std::optional<std::filesystem::path> LanguageFile(const std::string& code);
// Prints the shipped translations (code, language, code page); the exit code.
int ListLanguages();

// Paths from and to the UTF-8 text used inside the packer (arguments, names).
std::filesystem::path PathOf(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);

// Messages on stderr, prefixed with the program name.
void Complain(const std::string& message);

// Why path is no file that can be read ("no such file", "it is a folder",
// ...), or empty when it is a regular file.
std::string WhyNotAFile(const std::filesystem::path& path);
// The whole of a file named on the command line. False, with the message
// "cannot read WHAT PATH: why" (what may be empty), when it is missing, a
// folder, a device or unreadable.
bool ReadInputFile(const std::filesystem::path& path, const std::string& what, fixture::Bytes& out);
// The same checks without reading: the file exists, is a file and opens.
bool CanReadInputFile(const std::filesystem::path& path, const std::string& what);

// What list and test say about a file in which no archive starts.
inline constexpr char kNoArchive[] = "this file holds no archive (no archive marker in it)";

// Whether every character of the password (UTF-8) exists in the Windows code
// page codePage, in which the module on such systems takes it. A message
// when not: false, or with force a warning and true.
bool PasswordFitsCodePage(const std::string& password, unsigned codePage, bool force);

// The first line of a password file; false with a message when it cannot be read.
bool ReadPasswordFile(const std::string& name, std::string& password);
// "FILE [--password TEXT | --password-file F]"; false with a message on a usage error.
// With quiet given, "-q" / "--quiet" are taken as well.
bool ParseFileAndPassword(const std::vector<std::string>& args, const std::string& command,
                          std::string& file, std::optional<std::string>& password,
                          bool* quiet = nullptr);

}  // namespace voksfx::vokpack
