// velmora-cli: the command-line front end over the same engines as the window.
#include <iostream>
#include <string>
#include <vector>

#include "cli/batch_command.h"
#include "cli/enhance_command.h"
#include "cli/files_command.h"
#include "image/pixel_memory.h"

namespace {

void PrintUsage(std::ostream& out) {
  out << "Usage: velmora-cli COMMAND [options]\n\n"
         "Commands:\n"
         "  enhance    enhance one image file (velmora-cli enhance --help)\n"
         "  batch      enhance every image of a folder (velmora-cli batch --help)\n"
         "  files      show where the program's own files were found (velmora-cli files --help)\n\n"
         "  --help     show this help\n"
         "  --version  show the version\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora::cli;
  velmora::KeepFreedMemory();
  // The program name is dropped, so args[0] is the command word and an empty list means none was
  // given.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    // With no command, usage goes to stderr with the usage status, as it does for an unknown
    // command below.
    PrintUsage(std::cerr);
    return kExitUsage;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    // Help that was asked for goes to stdout with success, unlike the usage printed after a
    // mistake.
    PrintUsage(std::cout);
    return kExitOk;
  }
  if (command == "--version") {
    std::cout << VersionLine() << '\n';
    return kExitOk;
  }
  // Each subcommand gets only the words after the command, so its own option table never sees the
  // command word.
  if (command == "enhance") return RunEnhance({args.begin() + 1, args.end()});
  if (command == "batch") return RunBatchCommand({args.begin() + 1, args.end()});
  if (command == "files") return RunFilesCommand({args.begin() + 1, args.end()});
  std::cerr << "velmora-cli: unknown command \"" << command << "\"\n";
  PrintUsage(std::cerr);
  return kExitUsage;
}
