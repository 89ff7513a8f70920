// The translation files shipped with the packer (vokpack create --language).

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/fixture/MessageBlock.hpp"
#include "tools/vokpack/VokPack.hpp"

namespace fs = std::filesystem;

namespace voksfx::vokpack {

namespace {

// Codes compare without case, "_" standing for "-" ("pt_br" is "pt-BR").
std::string Folded(std::string code) {
  for (char& c : code) {
    if (c == '_') c = '-';
    // Plain ASCII letters alone are lowered, so the result does not hang on the locale and the
    // bytes of other UTF-8 characters stay as they are.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return code;
}

// Sorted, because a folder is read in no set order and both the list and the first match should
// come out alike on each run. A read error ends the loop, and what was found until then is
// returned.
std::vector<fs::path> Files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (it->path().extension() == ".txt") files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

std::optional<fs::path> Folder() {
  std::string searched;
  std::optional<fs::path> folder = LanguagesFolder(searched);
  if (!folder) Complain("no translation files found (looked in " + searched + ")");
  return folder;
}

}  // namespace

// Both sides are folded, so "PT_br" finds pt-BR.txt. The file itself is not opened here.
std::optional<fs::path> LanguageFile(const std::string& code) {
  std::optional<fs::path> folder = Folder();
  if (!folder) return std::nullopt;
  for (const fs::path& file : Files(*folder))
    if (Folded(Utf8Of(file.stem())) == Folded(code)) return file;
  Complain("no translation \"" + code + "\"; vokpack create --language lists them");
  return std::nullopt;
}

int ListLanguages() {
  std::optional<fs::path> folder = Folder();
  if (!folder) return kFailed;
  std::printf("Translations for --language (in %s):\n", Utf8Of(*folder).c_str());
  for (const fs::path& file : Files(*folder)) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    fixture::MessageBlockWriter writer;
    fixture::TranslationInfo info;
    std::string error;
    // The file is parsed in full just to learn its code page and language; what the writer
    // collects is dropped. A file that fails is named and skipped, and the result stays kOk.
    if (!fixture::ParseTranslationFile(text.str(), writer, error, &info)) {
      Complain(Utf8Of(file) + ": " + error);
      continue;
    }
    std::printf("  %-6s code page %-5u %s\n", Utf8Of(file.stem()).c_str(), info.codePage,
                info.language.c_str());
  }
  return kOk;
}

}  // namespace voksfx::vokpack
