// The result file dialogue: overwrite, append or a new name.
#include "app/save_result.h"

#include "platform/platform.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <istream>

namespace {

// Shows the name as typed between two texts: a console shows its letters.
void show_named(const char *before, const char *name, const char *after)
{
    std::cout << before;
    std::cout.flush();
    (void)write_text(name);
    std::cout << after;
}

// Asks what to do with the existing file name, until the user types 1, 2
// or 3; 0 when the input ends. A word instead of a number is discarded
// with the rest of its line, so it cannot loop for ever.
int read_choice(std::istream &input, const char *name)
{
    show_named("\nVystupny subor ", name,
               " uz existuje.\n\n"
               "  1. Chcete prepisat tento subor?\n"
               "  2. Chcete pripisat nove vysledky na koniec tohto suboru?\n"
               "  3. Chcete zadat novy nazov pre vystupny subor?\n\n");
    for (;;) {
        std::cout << "Volba=";
        int choice = 0;
        entry_outcome outcome = read_entry(input, choice);
        if (outcome == entry_ended)
            return 0;
        if (outcome == entry_number && choice >= 1 && choice <= 3)
            return choice;
    }
}

// Reads a new name of at most 8 characters and adds ".txt" to it; false
// when the input ends first.
bool ask_name(std::istream &input, char (&name)[name_size])
{
    std::cout << "\nNapiste novy nazov suboru s maximalne 8 znakmi a "
                 "bez pripony: ";
    if (!read_name(input, name))
        return false;
    std::strcat(name, ".txt");
    return true;
}

// Opens the file at output_file and takes its lock, telling the user when
// another program holds it; false when it cannot be opened (not_opened set)
// or locked. A file that a failing run removed while this one waited is
// opened again: nothing is written into a file no path names.
bool open_locked(const char *output_file, const char *name, result_file &file, bool &not_opened)
{
    for (;;) {
        not_opened = !open_result(output_file, file);
        if (not_opened)
            return false;
        lock_outcome lock = try_lock(file);
        if (lock == lock_busy) {
            show_named("Subor ", name, " pouziva iny program, cakam, kym ho uvolni.\n");
            std::cout.flush();
            lock = wait_for_lock(file) ? lock_taken : lock_failed;
        }
        name_outcome named = lock == lock_taken ? still_named(file, output_file) : name_unknown;
        if (named == names_held)
            return true;
        if (named == names_other) {
            (void)close_result(file, output_file, false);
            continue;
        }
        // Not locked, or not known to be the file the path names: nothing
        // was written, and what the run created goes again.
        long long length = 0;
        bool empty = file_length(file, length) && length == 0;
        (void)close_result(file, output_file, file.created && empty);
        return false;
    }
}

// Writes the report into the file at output_file, over the old content
// when it overwrites, after it otherwise. Saved means on the disk: a report
// that cannot be flushed there is not saved.
save_outcome write_result(char (&report)[report_size + 1], int length, const char *output_file,
                          const char *name, bool overwrites)
{
    // Opened without emptying, and locked before anything else: a run
    // waiting for the lock never finds the file emptied by one that has
    // not written yet.
    result_file file;
    bool not_opened = false;
    if (!open_locked(output_file, name, file, not_opened))
        return not_opened ? result_not_opened : result_not_written;
    // Without the old length a failed write could not be put back, so
    // nothing is written.
    long long old_length = 0;
    if (!file_length(file, old_length)) {
        // Nothing was written, so closing cannot lose anything.
        (void)close_result(file, output_file, false);
        return result_not_written;
    }
    // What another run wrote into a file that was not there yet stays.
    long long start = overwrites ? 0 : old_length;
    // The closing line feed leaves an empty line between appended reports.
    report[length] = '\n';
    size_t bytes = size_t(length) + 1;
    bool written = write_over(file, report, bytes, start, old_length);
    bool whole = written && flush_file(file, output_file);
    // Put back while the lock is still held; whether or not that works, the
    // report was not saved. A file this run made goes again, before the
    // lock is given up. An overwrite whose flush failed has written over the
    // old bytes already: cut to the old length, the new report would be cut
    // short or padded with zeros, so it stays whole.
    bool removes = !whole && file.created && old_length == 0;
    bool written_over = written && start < old_length;
    if (!whole && !written_over && cut_file(file, old_length) && !removes)
        (void)flush_file(file, output_file);
    // Once the report is on the disk, a close that fails loses nothing (the
    // descriptor is gone either way), and one that works saves nothing more.
    (void)close_result(file, output_file, removes);
    return whole ? saved : result_not_written;
}

} // namespace

save_outcome save_result(char (&report)[report_size + 1], int length, typed_source source,
                         char *output_file, const char *pure_output_path, char (&name)[name_size])
{
    // A file there counts even when it cannot be read: it may hold reports.
    bool existed = file_exists(output_file);
    if (!existed)
        return write_result(report, length, output_file, name, false);
    // The choices and the names come from the same typed lines.
    typed_streambuf typed(source);
    std::istream input(&typed);
    bool overwrites = false;
    // A new name that exists is asked about in its turn.
    while (existed) {
        int choice = read_choice(input, name);
        if (choice == 0)
            return input_ended;
        if (choice != 3) {
            overwrites = choice == 1;
            break;
        }
        if (!ask_name(input, name))
            return input_ended;
        // A separator would lead out of the outputs folder, and a device
        // name (NUL, COM1 on Windows) away from the disk.
        if (std::strpbrk(name, folder_characters) != nullptr || names_device(name))
            return name_refused;
        // Never cut: platform/limits.h proves that the outputs folder at its
        // longest and any new name fit output_file.
        (void)std::snprintf(output_file, path_size, "%s%s", pure_output_path, name);
        existed = file_exists(output_file);
    }
    return write_result(report, length, output_file, name, overwrites);
}
