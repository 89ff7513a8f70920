/*
 * Turns the command line into UTF-8 arguments, picks the command named by the first one and makes
 * its result the exit code of the process. The platform's entry point drops the program name and
 * hands the rest to Guarded(), which calls Run() and turns an exception into a message and
 * kFailed. Run() answers help and version requests itself, and otherwise takes the command word
 * off the list and passes on what is left, so a command sees its own arguments alone. No state is
 * kept between these steps.
 */
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "tools/fixture/Names.hpp"
#include "tools/vokpack/VokPack.hpp"

namespace {

// Written with fputs and not as a printf format: it holds percent signs, as in "24% of its size"
// and "%VARIABLE%", which printf would read as conversions. The adjacent literals are joined into
// one string, so each piece needs its own \n where a line ends; the "sign" usage line runs over
// two pieces for that reason.
const char kUsageText[] =
    "Usage: vokpack create [options] OUT PATH...\n"
    "  or:  vokpack list FILE [--password TEXT | --password-file F]\n"
    "  or:  vokpack test FILE [-q] [--password TEXT | --password-file F]\n"
    "  or:  vokpack sign INSTALLER --cert CERT --key KEY [--key-password-file F] [--timestamp "
    "URL]\n"
    "  or:  vokpack verify INSTALLER [--ca FILE]\n"
    "Writes archives in the Vok block format and joins them with the voksfx\n"
    "module into self-extracting installers; lists, tests, signs and verifies them.\n"
    "\n"
    "Options may stand anywhere before \"--\"; every word after it is a name.\n"
    "\n"
    "create options:\n"
    "  -m0 ... -m5            packing level (0: stored); entries are packed in\n"
    "                         pieces of 4 MiB, and a text-like piece gets PPM\n"
    "                         only when that saves more than 2,000 bytes plus\n"
    "                         24% of its size: PPM decodes ~60 ns a byte slower\n"
    "                         than LZ and starts ~0.5 ms later, and the bytes\n"
    "                         saved must download longer than that at 4 MB/s\n"
    "                         (32 Mbit/s); outside --solid an entry that would\n"
    "                         not get smaller is stored, and so is, in any\n"
    "                         archive, an entry over 4 MiB whose first MiB\n"
    "                         packs by less than 2%\n"
    "  -T N                   threads that pack (default 0: one a processor);\n"
    "                         the archive is the same for any N\n"
    "  --ppm[=ORDER[:MB]]     pack every entry with PPM (order 2-16 or 19-64 in\n"
    "                         steps of 3, default 6; memory 1-256 MB, default\n"
    "                         from the data size); for large text order 16 packs\n"
    "                         some 8% smaller than 6 and decodes ~1.5x slower\n"
    "  --no-ppm               levels 1-5 pack with LZ only\n"
    "  --solid                solid archive\n"
    "  --filters auto|none|LIST  filters for executables, audio, images and tables\n"
    "                         (LIST: e8,e8e9,delta,rgb,audio; default auto)\n"
    "  --password TEXT        encrypt file data (also --password-file F)\n"
    "  --password-codepage N  the Windows code page of its users (default 1252):\n"
    "                         a password with characters outside it is refused\n"
    "  --force                such a password is packed all the same, with a warning\n"
    "  --encrypt-headers      encrypt every header after the main header\n"
    "  --version 29|36        format version of the entries (default 29)\n"
    "  --comment FILE         the setup script (see \"The setup script\" below)\n"
    "  --comment-utf16        store it as 16-bit text even when it is all ASCII\n"
    "  --strict               a warning about the script or the translation file\n"
    "                         is an error: nothing is written, exit 1\n"
    "  --volume-size N[k|m]   split into volumes, numbered: OUT.exe becomes\n"
    "                         OUT.part1.exe, OUT.part2.vok, ... (said when it\n"
    "                         happens); --old-numbering for OUT.exe, OUT.v00, ...\n"
    "  --names auto|utf8|packed  how non-ASCII names are stored\n"
    "  --sfx [MODULE]         put the module image in front (an installer); without\n"
    "                         MODULE (--sfx last or followed by an option) the\n"
    "                         installed module. Only the voksfx module is taken:\n"
    "                         another file is refused (exit 2)\n"
    "  --messages FILE        translation file, written between module and archive\n"
    "                         (see \"Translation files\" below)\n"
    "  --language CODE        a translation shipped with vokpack (de, fr, es, it,\n"
    "                         pt-BR, nl, pl, ru, ja, zh-CN, he); --language alone\n"
    "                         lists them with the code page each needs\n"
    "  --icon FILE.ico        the installer's icon: every image of the file\n"
    "  --bitmap FILE.bmp      the start and licence dialogs' side picture, drawn at\n"
    "                         its own size in a room of 91 x 302 pixels at most\n"
    "  --version-info KEY=VALUE  version information shown in the file's properties\n"
    "                         (repeatable): CompanyName, ProductName, ProductVersion,\n"
    "                         FileVersion, FileDescription, LegalCopyright,\n"
    "                         OriginalFilename, InternalName, LegalTrademarks,\n"
    "                         Comments, PrivateBuild, SpecialBuild; the two versions\n"
    "                         are numbers as 1.2.3.4\n"
    "  --elevation admin|highest|user|auto  the rights the installer asks Windows\n"
    "                         for; auto (default): administrator rights when the\n"
    "                         script's Path can lie under Program Files or the\n"
    "                         Windows folder, none otherwise (vokpack says why)\n"
    "  --stream NAME=FILE     alternate stream of the PATH before it\n"
    "  --acl FILE             security descriptor of the PATH before it\n"
    "  --mtime 'YYYY-MM-DD HH:MM:SS'  time of every entry\n"
    "  --host-os N            host system number of every entry\n"
    "  --seed N               salts from a seeded generator (reproducible output)\n"
    "  --sign                 sign the installer when it is written; takes the\n"
    "                         options of sign below\n"
    "  -q, --quiet            no progress line and no notes (the progress line\n"
    "                         is only drawn when standard error is a terminal)\n"
    "  -v, --verbose          the line that tells what was written (name, size,\n"
    "                         entries, ratio, time) also when standard error is\n"
    "                         no terminal (on a terminal it is shown unless -q)\n"
    "The setup script (--comment):\n"
    "  A file in UTF-8 with non-ASCII characters (as Linux editors save it; a\n"
    "  byte order mark is dropped), or in UTF-16 with a byte order mark, is stored\n"
    "  as 16-bit text: the module turns it into the user's code page, so titles,\n"
    "  texts and folder names with accented letters show as written. Any other\n"
    "  file (ASCII, or 8-bit text of a code page) is stored as given, for users of\n"
    "  that code page. The script is read with the module's own\n"
    "  parser as it is packed; FILE:LINE: warnings tell of a line that names no\n"
    "  command (with the nearest command), a blank before \"=\", a value the command\n"
    "  cannot use, a block without its \"}\" line, a Setup, Presetup or Shortcut\n"
    "  target that is not in the archive, and a file that is no text. A target\n"
    "  with a %VARIABLE%, a drive or a leading backslash is not looked up; a line\n"
    "  starting with \";\" is a remark. Warnings do not stop the packing, unless\n"
    "  --strict is given.\n"
    "\n"
    "Translation files (--messages):\n"
    "  The module shows a translation as it is stored, in the user's code page.\n"
    "  A file with a \"codepage N\" line is UTF-8 and is converted into that\n"
    "  Windows code page; a file without one goes in byte for byte, so it must be\n"
    "  written in its users' code page (a UTF-8 one with non-ASCII text gets a\n"
    "  warning).\n"
    "\n"
    "sign options (Authenticode, through osslsigncode):\n"
    "  --cert CERT            the signer's certificate, or a chain, PEM or DER\n"
    "  --key KEY              its private key\n"
    "  --key-password-file F  the key's pass phrase, from the first line of F\n"
    "  --timestamp URL        have the signature time-stamped by this server\n"
    "verify options:\n"
    "  --ca FILE              also trust the certificates in FILE\n"
    "\n"
    "Exit codes: 0 done, 1 usage error, 2 failed (for verify: changed after\n"
    "signing, or the check could not run), 3 not signed, 4 signed and intact but\n"
    "not by a trusted certificate; test exits with the module's code.\n";

}  // namespace

namespace {

// Takes the list by value because it removes the command word from it. The word must come first:
// an option before it is taken for an unknown command, and a --help after it is left to the
// command to handle.
int Run(std::vector<std::string> args) {
  // The test for an empty list stands first, since args[0] may not be read without an element.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    // Help that was asked for is the program's result and goes to standard output, where it can be
    // piped. Called with nothing, the program prints the same text to standard error and ends as a
    // usage error, so a script that lost its arguments does not take it for success.
    std::fputs(kUsageText, args.empty() ? stderr : stdout);
    return args.empty() ? voksfx::vokpack::kUsage : voksfx::vokpack::kOk;
  }
  if (args[0] == "--version") {
    // The macro must expand to a narrow string literal, as %s expects.
    std::printf("vokpack %s\n", VOKSFX_VERSION);
    return voksfx::vokpack::kOk;
  }
  // Copied before the erase, which would otherwise destroy the word while it is still needed. From
  // {"list", "a.vok"} this leaves command "list" and args {"a.vok"}.
  std::string command = args[0];
  args.erase(args.begin());
  // The words are compared exactly, so "List" is not known. A new command needs a line here and
  // its lines in the usage text, which nothing ties together. What the command returns is passed
  // on unchanged, as the exit codes differ by command: verify, for one, has codes of its own.
  if (command == "create") return voksfx::vokpack::Create(args);
  if (command == "list") return voksfx::vokpack::List(args);
  if (command == "test") return voksfx::vokpack::Test(args);
  if (command == "sign") return voksfx::vokpack::Sign(args);
  if (command == "verify") return voksfx::vokpack::Verify(args);
  // The message names the word first, then the full text follows, and the code is that of a usage
  // error and not of a failed run.
  voksfx::vokpack::Complain("unknown command \"" + command + "\"");
  std::fputs(kUsageText, stderr);
  return voksfx::vokpack::kUsage;
}

// No exception leaves the program: what the commands do not handle ends it
// with a message and the failure code (builds without exceptions have none
// to catch).
int Guarded(std::vector<std::string> args) {
#if __cpp_exceptions
  // Catching here has a second use: when an exception finds no handler, C++ does not promise that
  // the stack is unwound. With a handler, destructors run on the way out, and removing temporary
  // files in ~OutputFiles() depends on that. The order of the handlers matters too: std::bad_alloc
  // derives from std::exception, so placed second it would never be reached.
  try {
    return Run(std::move(args));
  } catch (const std::bad_alloc&) {
    voksfx::vokpack::Complain("not enough memory");
  } catch (const std::exception& e) {
    voksfx::vokpack::Complain(std::string("failed: ") + e.what());
  } catch (...) {
    // Takes a thrown value that is not derived from std::exception and so carries no text to show.
    voksfx::vokpack::Complain("failed for an unknown reason");
  }
  // Reached after one of the handlers above; a run without an exception has returned from inside
  // the try block.
  return voksfx::vokpack::kFailed;
#else
  // The try block has to be left out by the preprocessor, since compilers reject the keyword when
  // exceptions are switched off.
  return Run(std::move(args));
#endif
}

}  // namespace

#ifdef _WIN32
// Arguments arrive as 16-bit text and are handled as UTF-8 inside, as on the host.
int wmain(int argc, wchar_t** argv) {
  // The wide entry point is used because the narrow argv of Windows holds the text in the system's
  // code page, where characters outside that page are already lost.
  std::vector<std::string> args;
  // Starts at 1, as argv[0] is the program's name.
  for (int i = 1; i < argc; ++i) {
    std::u16string arg;
    // wchar_t has 16 bits on Windows, so each unit is taken over as it is and a surrogate pair
    // stays whole for the conversion that follows.
    for (const wchar_t* p = argv[i]; *p; ++p) arg += char16_t(*p);
    args.push_back(voksfx::fixture::Utf16ToUtf8(arg));
  }
  return Guarded(std::move(args));
}
#else
// The bytes are taken as they come, with no conversion; from here on they are treated as UTF-8.
int main(int argc, char** argv) { return Guarded(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
