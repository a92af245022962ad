// Builds the program folder's data files and pictures from the authored
// sources:  torvane_program_folder SOURCES PROGRAM_DIR

#include <exception>
#include <iostream>

#include "app/data/program_folder.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " SOURCES PROGRAM_DIR\n";
        return 2;
    }
    try {
        const app::data::ProgramFolderReport report =
            app::data::BuildProgramFolder(argv[1], argv[2]);
        for (const std::string& file : report.Kept) {
            std::cout << "kept " << file
                      << ": the station changed it since it was built (remove it to rebuild it)\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "program folder: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
