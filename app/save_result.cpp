// The result file dialogue: overwrite, append or a new name.
#include "app/save_result.h"

#include "app/driver.h"
#include "app/typed_input.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <istream>

namespace {

// A typed name of up to 8 characters, ".txt" and the terminator.
constexpr int name_size = name_bytes + 4 + 1;

[[noreturn]] void input_ended()
{
    fail("\nVstup sa skoncil, vysledok sa neulozil.\n");
}

// Asks until the user types 1, 2 or 3. A word instead of a number is
// discarded with the rest of its line, so it cannot loop for ever.
int read_choice(std::istream &input)
{
    std::cout << "\nVystupny subor VYSLEDOK.TXT uz existuje.\n\n"
                 "  1. Chcete prepisat tento subor?\n"
                 "  2. Chcete pripisat nove vysledky na koniec tohto suboru?\n"
                 "  3. Chcete zadat novy nazov pre vystupny subor?\n\n";
    for (;;) {
        std::cout << "Volba=";
        int choice = 0;
        entry_outcome outcome = read_entry(input, choice);
        if (outcome == entry_ended)
            input_ended();
        if (outcome == entry_number && choice >= 1 && choice <= 3)
            return choice;
    }
}

// Reads a new name of at most 8 characters and adds ".txt" to it.
void ask_name(std::istream &input, char name[name_size])
{
    std::cout << "\nNapiste novy nazov suboru s maximalne 8 znakmi a "
                 "bez pripony: ";
    if (!read_name(input, name))
        input_ended();
    std::strcat(name, ".txt");
}

[[noreturn]] void fail_with(const char *before, const char *name, const char *after)
{
    // The longest message, 70 bytes with a name of 36, fits.
    char message[128];
    (void)std::snprintf(message, sizeof message, "%s%s%s", before, name, after);
    fail(message);
}

} // namespace

void save_result(const matrix_store &store, char *output_file, const char *pure_output_path)
{
    char name[name_size] = "VYSLEDOK.TXT";
    const char *mode = "w";
    // A file there counts even when it cannot be read: it may hold reports.
    bool existed = file_exists(output_file);
    if (existed) {
        // The choice and the name come from the same typed lines.
        typed_buffer typed(read_typed);
        std::istream input(&typed);
        int choice = read_choice(input);
        if (choice == 2)
            mode = "a";
        if (choice == 3) {
            ask_name(input, name);
            // A separator would lead out of the outputs folder, and a device
            // name (NUL, COM1 on Windows) away from the disk.
            if (std::strpbrk(name, folder_characters) != nullptr || names_device(name))
                fail_with("Subor ", name, " sa nepodarilo otvorit.\n");
            // resolve_paths left 53 bytes in output_file for the name: a
            // folder of 234 units takes at most 702 bytes.
            (void)std::snprintf(output_file, path_size, "%s%s", pure_output_path, name);
            // Not asked about, but known, so that a failed write can clean up.
            existed = file_exists(output_file);
        }
    }

    FILE *stream = open_file(output_file, mode);
    if (stream == nullptr)
        fail_with("Subor ", name, " sa nepodarilo otvorit.\n");

    // Unbuffered, so the report, composed whole, leaves in a single write.
    // An append keeps the old length to cut a failed write back to.
    long long kept = 0;
    bool saved = std::setvbuf(stream, nullptr, _IONBF, 0) == 0 &&
                 (mode[0] != 'a' || file_length(stream, kept)) && write_report(store, stream);
    if (std::fclose(stream) == 0 && saved)
        return;
    // Whether or not the file can be put back, the report was not saved.
    if (existed)
        cut_file(output_file, kept);
    else
        remove_file(output_file);
    fail_with("Do suboru ", name, " sa nepodarilo zapisat.\n");
}
