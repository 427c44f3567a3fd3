// Small text helpers shared by the irproc program's sources.
#ifndef IRPROC_TOOLS_TEXT_H
#define IRPROC_TOOLS_TEXT_H

#include <cctype>
#include <string>

namespace irproc_cli {

// s with ASCII letters in lower case (names and file extensions compare
// without regard to case).
inline std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace irproc_cli

#endif
