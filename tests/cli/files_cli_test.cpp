// velmora-cli files: the program's own files as a program run from the build folder
// and one installed elsewhere find them.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/temp_dir.h"
#include "run_cli.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::RunCli;
using test::TempDir;

// The program runs with a fresh empty folder as its working folder, so any file it lists must come
// from beside the program itself. Each name must appear as a whole entry: preceded by a blank and
// ended by a newline, with the program's folder joined by "/". An example is "
// build/bin/winter.jpg\n".
TEST(FilesCommand, FindsEverythingBesideTheBuiltProgram) {
  fs::path cli;
  ASSERT_NO_FATAL_FAILURE(test::FindCli(cli));
  TempDir dir;
  const CliRun run = RunCli(cli, {"files"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::string bin = cli.parent_path().string() + "/";
  for (const char* file :
       {"helpVQ.htm", "helpvq.htm", "helpvqdeu.htm", "velmora.DEU", "winter.jpg", "imageio.so"})
    EXPECT_NE(run.out.find(" " + bin + file + "\n"), std::string::npos) << file << "\n" << run.out;
  // Asking for the command's help succeeds with status 0, while an extra word after "files" is a
  // usage error with status 2.
  EXPECT_EQ(RunCli(cli, {"files", "--help"}, dir.path()).status, 0);
  EXPECT_EQ(RunCli(cli, {"files", "extra"}, dir.path()).status, 2);
}

// Builds an installed layout in the temporary folder, with the program in usr/bin and its data in
// usr/share/velmora.
TEST(FilesCommand, AnInstalledCopyMissesWhatIsNotInItsLayout) {
  fs::path cli;
  ASSERT_NO_FATAL_FAILURE(test::FindCli(cli));
  TempDir dir;
  fs::create_directories(dir / "usr/bin");
  fs::create_directories(dir / "usr/share/velmora");
  fs::copy_file(cli, dir / "usr/bin/velmora-cli");
  // Only the German page and the module are installed; the rest lies in the current
  // folder, where the program must not look.
  for (const char* file : {"helpvqdeu.htm", "velmora.DEU"})
    fs::copy_file(cli.parent_path() / file, dir / ("usr/share/velmora/" + std::string(file)));
  // These four files are copied only to the temporary folder's top. The next steps make that
  // folder the working folder, so a program that searched there would find them.
  for (const char* file : {"helpVQ.htm", "helpvq.htm", "winter.jpg", "imageio.so"})
    fs::copy_file(cli.parent_path() / file, fs::path(dir.path()) / file);
  // The working folder is switched only for the run and restored straight after it, so later tests
  // start from the folder they expect.
  const auto previous = fs::current_path();
  fs::current_path(dir.path());
  const CliRun run = RunCli(dir / "usr/bin/velmora-cli", {"files"}, dir.path());
  fs::current_path(previous);
  // Status 1 reports that a required file is missing, not a usage error.
  EXPECT_EQ(run.status, 1) << run.out;
  // A missing entry states the path where the file was looked for, which is the share folder that
  // belongs to the copy's bin folder.
  EXPECT_NE(
      run.out.find("help page (required): missing\n  expected: " + dir / "usr/share/velmora/helpVQ.htm"),
      std::string::npos)
      << run.out;
  // Found files are listed after labels padded to one width, followed by their full path.
  EXPECT_NE(run.out.find("help page (DEU):      " + dir / "usr/share/velmora/helpvqdeu.htm"),
            std::string::npos);
  EXPECT_NE(run.out.find("language module DEU:  " + dir / "usr/share/velmora/velmora.DEU"),
            std::string::npos);
  // The plug-in and the photograph count as missing, even though copies lie in the working folder.
  EXPECT_NE(run.out.find("codec plug-in:        missing"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("sample photograph:    missing"), std::string::npos);
}

}  // namespace
}  // namespace velmora
