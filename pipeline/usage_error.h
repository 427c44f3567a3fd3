// Bad input of any kind (a missing file, a wrong size, an unknown stage, a
// value out of range, an unwritable output): the program prints the message
// and exits with status 2.
#ifndef IRPROC_TOOLS_USAGE_ERROR_H
#define IRPROC_TOOLS_USAGE_ERROR_H

#include <stdexcept>
#include <string>

namespace irproc_cli {

constexpr int BadInputStatus = 2;

class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace irproc_cli

#endif
