// vokpack sign / verify: the Authenticode signature of a finished installer,
// made and checked by osslsigncode. The signature is appended behind the
// archive, so it covers module, message block and archive; the module finds
// its archive near the start of its file and stops at the archive's end
// block, so the certificate table behind it is never read.

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "platform/Console.hpp"
#include "tools/vokpack/VokPack.hpp"

namespace fs = std::filesystem;

namespace voksfx::vokpack {

namespace {

const char kSigner[] = "osslsigncode";

// A path handed to the signing tool: one that starts with '-' would be read
// as an option of the tool, so it is given as "./-...".
std::string PathArgument(const std::string& path) {
  if (!path.empty() && path[0] == '-') return "./" + path;
  return path;
}

// The last lines of the tool's output, for a message.
std::string Tail(const std::string& output, size_t lines = 4) {
  std::vector<std::string> all;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) all.push_back(line);
  std::string text;
  for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
    text += "\n  " + all[i];
  return text;
}

// The value after "Subject:" on the first line that holds it.
std::string FirstSubject(const std::string& output) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find("Subject:");
    if (at == std::string::npos) continue;
    std::string subject = line.substr(at + 8);
    size_t first = subject.find_first_not_of(" \t");
    return first == std::string::npos ? "" : subject.substr(first);
  }
  return "";
}

bool Contains(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

}  // namespace

int ParseSignOption(const std::vector<std::string>& args, size_t& i, SignOptions& options) {
  std::string* target = nullptr;
  const std::string& a = args[i];
  if (a == "--cert")
    target = &options.cert;
  else if (a == "--key")
    target = &options.key;
  else if (a == "--key-password-file")
    target = &options.passwordFile;
  else if (a == "--timestamp")
    target = &options.timestamp;
  else
    return 0;
  if (i + 1 >= args.size() || args[i + 1].empty()) {
    Complain(a + " needs a value");
    return -1;
  }
  *target = args[++i];
  return 1;
}

bool CheckSignOptions(const SignOptions& options) {
  if (options.cert.empty() || options.key.empty()) {
    Complain("signing needs --cert CERT and --key KEY");
    return false;
  }
  const std::string& url = options.timestamp;
  if (!url.empty() && url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    Complain("--timestamp takes an http:// or https:// URL");
    return false;
  }
  return true;
}

bool SignFile(const std::string& file, const SignOptions& options, const std::string& shownAs) {
  const std::string& shown = shownAs.empty() ? file : shownAs;
  const fs::path target = PathOf(file);
  if (std::string why = WhyNotAFile(target); !why.empty()) {
    Complain("cannot sign " + shown + ": " + why);
    return false;
  }
  for (const std::string* input : {&options.cert, &options.key, &options.passwordFile}) {
    if (std::string why = input->empty() ? "" : WhyNotAFile(PathOf(*input)); !why.empty()) {
      Complain("cannot read " + *input + ": " + why);
      return false;
    }
  }
  std::error_code ec;
  // The tool writes a new file; it replaces the installer only when signing worked.
  const std::string signedFile = file + ".signing";
  fs::remove(PathOf(signedFile), ec);
  std::vector<std::string> argv = {kSigner,  "sign",
                                   "-h",     "sha256",
                                   "-certs", PathArgument(options.cert),
                                   "-key",   PathArgument(options.key)};
  if (!options.passwordFile.empty()) {
    // The pass phrase is read from its file by the tool, never put on a command line.
    argv.insert(argv.end(), {"-readpass", PathArgument(options.passwordFile)});
  }
  if (!options.timestamp.empty()) argv.insert(argv.end(), {"-ts", options.timestamp});
  argv.insert(argv.end(), {"-in", PathArgument(file), "-out", PathArgument(signedFile)});
  std::string output, error;
  const int code = RunToCompletion(argv, output, error);
  if (code != 0) {
    fs::remove(PathOf(signedFile), ec);
    if (code < 0)
      Complain("cannot sign " + shown + ": " + error);
    else
      Complain("signing " + shown + " failed:" + Tail(output));
    return false;
  }
  fs::rename(PathOf(signedFile), target, ec);
  if (ec) {
    fs::remove(PathOf(signedFile), ec);
    Complain("cannot replace " + shown + " by its signed copy");
    return false;
  }
  return true;
}

int Sign(const std::vector<std::string>& args) {
  std::string file;
  SignOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    int taken = ParseSignOption(args, i, options);
    if (taken < 0) return kUsage;
    if (taken > 0) continue;
    if (file.empty() && !args[i].empty() && args[i][0] != '-') {
      file = args[i];
    } else {
      Complain(
          "sign takes one INSTALLER, --cert CERT, --key KEY, and optionally "
          "--key-password-file F and --timestamp URL");
      return kUsage;
    }
  }
  if (file.empty()) {
    Complain("sign needs an INSTALLER");
    return kUsage;
  }
  if (!CheckSignOptions(options)) return kUsage;
  if (!SignFile(file, options)) return kFailed;
  std::printf("%s: signed\n", file.c_str());
  return kOk;
}

int Verify(const std::vector<std::string>& args) {
  std::string file, ca;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--ca" && i + 1 < args.size() && !args[i + 1].empty()) {
      ca = args[++i];
    } else if (file.empty() && !args[i].empty() && args[i][0] != '-') {
      file = args[i];
    } else {
      Complain("verify takes one INSTALLER and optionally --ca FILE");
      return kUsage;
    }
  }
  if (file.empty()) {
    Complain("verify needs an INSTALLER");
    return kUsage;
  }
  if (std::string why = WhyNotAFile(PathOf(file)); !why.empty()) {
    Complain("cannot open " + file + ": " + why);
    return kFailed;
  }
  if (std::string why = ca.empty() ? "" : WhyNotAFile(PathOf(ca)); !why.empty()) {
    Complain("cannot read " + ca + ": " + why);
    return kFailed;
  }
  std::vector<std::string> argv = {kSigner, "verify", "-in", PathArgument(file)};
  if (!ca.empty()) argv.insert(argv.end(), {"-CAfile", PathArgument(ca)});
  std::string output, error;
  const int code = RunToCompletion(argv, output, error);
  if (code < 0) {
    Complain("cannot verify " + file + ": " + error);
    return kFailed;
  }
  if (Contains(output, "No signature found")) {
    std::printf("%s: not signed\n", file.c_str());
    return kUnsigned;
  }
  if (Contains(output, "MISMATCH")) {
    std::printf("%s: changed after signing (its contents no longer match the signature)\n",
                file.c_str());
    return kFailed;
  }
  const std::string signer = FirstSubject(output);
  if (code == 0) {
    std::printf("%s: signed by %s; the signature is valid\n", file.c_str(),
                signer.empty() ? "an unnamed signer" : signer.c_str());
    return kOk;
  }
  if (!signer.empty() && Contains(output, "Calculated message digest") &&
      Contains(output, "Signature verification: failed")) {
    // The digest matched (no mismatch above): the contents are intact, but
    // the certificate does not lead to a trusted root here.
    std::printf(
        "%s: signed by %s; the contents are intact, but the certificate is not trusted "
        "here (give --ca FILE to trust its issuer)\n",
        file.c_str(), signer.c_str());
    return kUntrusted;
  }
  std::printf("%s: the signature cannot be verified:%s\n", file.c_str(), Tail(output).c_str());
  return kFailed;
}

}  // namespace voksfx::vokpack
