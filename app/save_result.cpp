// The result file dialogue: overwrite, append or a new name.
#include "app/save_result.h"

#include "app/driver.h"
#include "app/typed_input.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

// A typed name of up to 8 characters, ".txt" and the terminator.
constexpr int name_size = name_bytes + 4 + 1;

[[noreturn]] void input_ended()
{
    fail("\nVstup sa skoncil, vysledok sa neulozil.\n");
}

// The longest text with a name, 70 bytes with a name of 36, fits.
constexpr int text_size = 128;

void compose(char text[text_size], const char *before, const char *name, const char *after)
{
    (void)std::snprintf(text, text_size, "%s%s%s", before, name, after);
}

[[noreturn]] void fail_with(const char *before, const char *name, const char *after)
{
    char message[text_size];
    compose(message, before, name, after);
    fail(message);
}

// Asks what to do with the existing file name, until the user types 1, 2
// or 3. A word instead of a number is discarded with the rest of its line,
// so it cannot loop for ever.
int read_choice(typed_input &input, const char *name)
{
    // The name as typed: a console shows its letters.
    char heading[text_size];
    compose(heading, "\nVystupny subor ", name, " uz existuje.\n\n");
    std::cout.flush();
    (void)write_text(heading);
    std::cout << "  1. Chcete prepisat tento subor?\n"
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
void ask_name(typed_input &input, char name[name_size])
{
    std::cout << "\nNapiste novy nazov suboru s maximalne 8 znakmi a "
                 "bez pripony: ";
    if (!read_name(input, name))
        input_ended();
    std::strcat(name, ".txt");
}

// Writes the report into the file at output_file, which existed or not
// when it was looked at, emptying it first when it overwrites.
void write_result(const matrix_store &store, const char *output_file, const char *name,
                  bool existed, bool overwrites)
{
    // Opened without emptying, and locked before anything else: a run
    // waiting for the lock never finds the file emptied by one that has not
    // written yet. A file that was not there is created.
    FILE *stream = open_file(output_file, "a");
    if (stream == nullptr)
        fail_with("Subor ", name, " sa nepodarilo otvorit.\n");
    // Without the old length a failed write could not be put back, so
    // nothing is written. Unbuffered, so the report, composed whole, leaves
    // in a single write.
    long long kept = 0;
    if (!lock_file(stream) || !file_length(stream, kept) ||
        std::setvbuf(stream, nullptr, _IONBF, 0) != 0) {
        // Nothing was written, so closing cannot lose anything.
        (void)std::fclose(stream);
        fail_with("Do suboru ", name, " sa nepodarilo zapisat.\n");
    }
    // What another run wrote into a file that was not there yet stays.
    long long start = overwrites ? 0 : kept;
    bool saved = (start == kept || cut_stream(stream, start)) && write_report(store, stream);
    // Put back while the lock is still held; whether or not that works, the
    // report was not saved.
    if (!saved)
        cut_stream(stream, start);
    if (std::fclose(stream) == 0 && saved)
        return;
    if (!existed && kept == 0)
        remove_file(output_file);
    fail_with("Do suboru ", name, " sa nepodarilo zapisat.\n");
}

} // namespace

void save_result(const matrix_store &store, char *output_file, const char *pure_output_path)
{
    char name[name_size] = "VYSLEDOK.TXT";
    bool overwrites = false;
    // A file there counts even when it cannot be read: it may hold reports.
    bool existed = file_exists(output_file);
    // The choices and the names come from the same typed lines.
    typed_input input = {read_typed, {}, 0, 0, false};
    // A new name that exists is asked about in its turn.
    while (existed) {
        int choice = read_choice(input, name);
        if (choice != 3) {
            overwrites = choice == 1;
            break;
        }
        ask_name(input, name);
        // A separator would lead out of the outputs folder, and a device
        // name (NUL, COM1 on Windows) away from the disk.
        if (std::strpbrk(name, folder_characters) != nullptr || names_device(name))
            fail_with("Subor ", name, " sa nepodarilo otvorit.\n");
        // resolve_paths left 53 bytes in output_file for the name: a
        // folder of 234 units takes at most 702 bytes.
        (void)std::snprintf(output_file, path_size, "%s%s", pure_output_path, name);
        existed = file_exists(output_file);
    }
    write_result(store, output_file, name, existed, overwrites);
}
