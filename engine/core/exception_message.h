#pragma once
// The text of an error as the engine shows it in logs and messages: an
// exception of ours gives its message, any other its what().

#include <exception>
#include <string>

namespace zeb {

std::string MessageOf(const std::exception& error);
// Inside a catch block: the text of the exception being handled ("Unknown
// error" for one that is no std::exception).
std::string CurrentMessage();

}  // namespace zeb
