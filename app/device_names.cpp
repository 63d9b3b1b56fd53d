// The names kept for devices in every folder, where the system keeps them.
#include "app/device_names.h"

#include <cstring>

namespace {

// text holds exactly length bytes, equal to word's letters in any case.
bool same_letters(const char *text, size_t length, const char *word)
{
    if (std::strlen(word) != length)
        return false;
    for (size_t i = 0; i < length; i++) {
        char c = text[i] >= 'a' && text[i] <= 'z' ? char(text[i] - 'a' + 'A') : text[i];
        if (c != word[i])
            return false;
    }
    return true;
}

} // namespace

bool device_name(const char *name)
{
    // The part before the first dot counts: NUL.txt and nul.tar.gz are NUL.
    size_t length = std::strcspn(name, ".");
    const char *const devices[] = {"CON", "CONIN$", "CONOUT$", "PRN", "AUX", "NUL"};
    for (const char *device : devices)
        if (same_letters(name, length, device))
            return true;
    if (length < 4 || !(same_letters(name, 3, "COM") || same_letters(name, 3, "LPT")))
        return false;
    // COM and LPT with one digit, or with a superscript 1, 2 or 3, whose
    // UTF-8 form takes two bytes.
    const char *number = name + 3;
    const size_t superscript_bytes = 2;
    if (length == 4)
        return number[0] >= '0' && number[0] <= '9';
    return length == 3 + superscript_bytes && number[0] == '\xc2' &&
           (number[1] == '\xb9' || number[1] == '\xb2' || number[1] == '\xb3');
}
