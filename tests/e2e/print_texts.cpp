// Prints the expected texts of texts.h for the tests that are not C++
// (console.py), one a line: its name, a blank, then its bytes with a
// backslash, a line feed, a carriage return and a tab written \\ \n \r \t and
// any other control byte \xHH.
#include "texts.h"

#include <cstdio>
#include <string>

namespace {

bool print(const char *name, const std::string &text)
{
    const char hex[] = "0123456789ABCDEF";
    std::string line = std::string(name) + " ";
    for (char byte : text) {
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '\\')
            line += "\\\\";
        else if (byte == '\n')
            line += "\\n";
        else if (byte == '\r')
            line += "\\r";
        else if (byte == '\t')
            line += "\\t";
        else if (code < 0x20 || code == 0x7f)
            line += std::string("\\x") + hex[code >> 4] + hex[code & 0xf];
        else
            line += byte;
    }
    line += "\n";
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
}

} // namespace

int main()
{
    bool printed = print("banner", e2e::banner) && print("report", e2e::report) &&
                   print("saved", e2e::saved) && print("menu", e2e::menu) &&
                   print("volba", e2e::volba) && print("name_prompt", e2e::name_prompt) &&
                   print("input_ended", e2e::input_ended) && print("asked", e2e::asked) &&
                   print("lock_wait", e2e::lock_wait("VYSLEDOK.TXT"));
    return printed && std::fflush(stdout) == 0 ? 0 : 1;
}
