#pragma once
// The program folder for the station program's tests, built from the
// authored sources in app/data, and its data files opened the way the data
// module opens them:
//
//   testing_support::TempDir dir;
//   testing_support::CopyProgramFolder(dir.path());        // a folder of its own
//   testing_support::SchemaTables tables(dir.path());       // every table open
//   tables.Table("skalen").Append();
//
// The folder is built once per test process; each test works on a copy.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/data_source.h"

namespace zeb {
class TZEBDatabase;
class TZEBTable;
}  // namespace zeb

namespace testing_support {

// The authored sources (app/data of the source tree).
std::filesystem::path AuthoredDataDir();
// The program folder built from them, once per process; read it, never write it.
const std::filesystem::path& BuiltProgramFolder();
// Copies the built folder's data files and pictures into target.
void CopyProgramFolder(const std::filesystem::path& target);

// The four data files of a program folder connected and every table open,
// with the schema's persistent fields, lookups and master-detail links. The
// tables named in closed stay closed (a lookup into one of them reads empty).
class SchemaTables {
  public:
    explicit SchemaTables(const std::filesystem::path& program_dir,
                          std::vector<std::string> closed = {});
    ~SchemaTables();
    SchemaTables(const SchemaTables&) = delete;
    SchemaTables& operator=(const SchemaTables&) = delete;

    zeb::TZEBTable& Table(std::string_view name);
    zeb::TZEBDatabase& Database(std::string_view component);
    // Closes every table and database (the destructor does it too).
    void Close();

  private:
    std::map<std::string, std::unique_ptr<zeb::TZEBDatabase>, std::less<>> databases_;
    std::map<std::string, std::unique_ptr<zeb::TZEBTable>, std::less<>> tables_;
    std::map<std::string, std::unique_ptr<db::TDataSource>, std::less<>> sources_;
};

}  // namespace testing_support
