#pragma once
// The commands of vokpack.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace voksfx::vokpack {

// Exit codes of the packer.
enum : int { kOk = 0, kUsage = 1, kFailed = 2 };

int Create(const std::vector<std::string>& args);
int List(const std::vector<std::string>& args);
// Exit code of the module's test-only extraction.
int Test(const std::vector<std::string>& args);

// Paths from and to the UTF-8 text used inside the packer (arguments, names).
std::filesystem::path PathOf(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);

// Messages on stderr, prefixed with the program name.
void Complain(const std::string& message);

// The first line of a password file; false with a message when it cannot be read.
bool ReadPasswordFile(const std::string& name, std::string& password);
// "FILE [--password TEXT | --password-file F]"; false with a message on a usage error.
bool ParseFileAndPassword(const std::vector<std::string>& args, const std::string& command,
                          std::string& file, std::optional<std::string>& password);

}  // namespace voksfx::vokpack
