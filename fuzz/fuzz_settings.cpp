// The settings file parser, plain and scrambled, and the typed reads on its lines.
#include "fuzz_files.h"
#include "support/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The low bit of the first byte picks the storage mode, as in the tag byte fuzz_seeds writes;
  // the rest becomes the file.
  const bool scrambled = data[0] & 1;
  const std::string path = velmora::fuzz::ScratchFile(scrambled ? ".wxc" : ".ini", data + 1, size - 1);
  velmora::TMConfig config(path);
  try {
    config.Load(scrambled ? velmora::SettingsStorage::Scrambled : velmora::SettingsStorage::Plain);
    // Every key is read as each type, with each typed read caught on its own, so a failed
    // conversion does not stop the later reads.
    for (const char* key :
         {"Top", "MainForm.Top", "JpgQuality", "Method1Ext", "cbM1.DatB", "slSlope", "ImgHist0"}) {
      config.ReadString(key, "");
      try {
        config.ReadInteger(key, 0);
      } catch (const std::exception&) {
      }
      try {
        config.ReadBool(key, false);
      } catch (const std::exception&) {
      }
      try {
        config.ReadFloat(key, 0);
      } catch (const std::exception&) {
      }
    }
    // A write after the reads changes the loaded config; nothing is saved.
    config.WriteString("Method1Ext", "_1");
  } catch (const std::exception&) {
  }
  return 0;
}
