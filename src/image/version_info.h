#pragma once
// Version information embedded in the program file and read back from a file:
// company, file description, copyright, build date code and version numbers.
// The program carries them in a marked data block; reading scans a file for the
// marker, so any file can be asked and one without the block gives empty texts
// and the version text "0.00".
#include <string>

namespace velmora {

struct VersionFields {
  std::string company;
  std::string fileDescription;
  std::string copyright;
  std::string dateCode;  // build date, yymmdd
  int major = 0, minor = 0, release = 0;
};

class TVersionInfo {
 public:
  explicit TVersionInfo(const std::string& fileName);

  const std::string& FileName() const { return fileName_; }
  bool HasData() const { return hasData_; }
  const std::string& Company() const { return fields_.company; }
  const std::string& FileDescription() const { return fields_.fileDescription; }
  const std::string& Copyright() const { return fields_.copyright; }
  const std::string& DateCode() const { return fields_.dateCode; }
  int Major() const { return fields_.major; }
  int Minor() const { return fields_.minor; }
  int Release() const { return fields_.release; }
  // Major "." minor release: 3.0.0 gives "3.00", 2.1.5 "2.15", 1.2.10 "1.210".
  std::string VersionText() const;

 private:
  std::string fileName_;
  bool hasData_ = false;
  VersionFields fields_;
};

std::string VersionText(int major, int minor, int release);

// The running program's information, read once from its own file.
const TVersionInfo& ProgramVersion();

// The block as it is embedded, for writing test files.
std::string BuildVersionBlock(const VersionFields& fields);

}  // namespace velmora
