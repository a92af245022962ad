#pragma once
// The instrument's end of a pseudo-terminal: the station opens the other end
// (its path) as it would open a serial port.

#include <string>

namespace instrument_sim {

class PseudoTerminal {
  public:
    // Raises std::runtime_error with the system's reason when no terminal can be had.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& Path() const { return path_; }
    int Fd() const { return master_; }
    // Writes what it can without waiting; a full line drops the rest (as an
    // instrument's line does when nobody reads).
    void Write(const std::string& bytes);
    // Closes both ends: the station's reads and writes fail from now on.
    void Close();

  private:
    int master_ = -1;
    int slave_ = -1;  // kept open so the line stays raw and alive between the station's opens
    std::string path_;
};

}  // namespace instrument_sim
