// The result file dialogue: overwrite, append or a new name.
#include "app/save_result.h"

#include "app/device_names.h"
#include "app/result_file.h"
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

// Opens the file at output_file. Another run that makes the file between
// this one's look for it and its creation makes it look again; a few tries
// are enough for all but a run that keeps making and removing it.
bool open_made_or_not(const char *output_file, result_file &file)
{
    const int tries = 8;
    for (int i = 0; i < tries; i++) {
        open_outcome opened = open_result(output_file, file);
        if (opened != file_made_meanwhile)
            return opened == file_opened;
    }
    return false;
}

// Opens the file at output_file and takes its lock, telling the user when
// another program holds it; false when it cannot be opened (not_opened set)
// or locked. A file that another run removed or put another in the place
// of while this one waited is opened again: nothing is written into a file
// no path names. facts gets the facts of the file locked.
bool open_locked(const char *output_file, const char *name, result_file &file, file_facts &facts,
                 bool &not_opened)
{
    for (;;) {
        not_opened = !open_made_or_not(output_file, file);
        if (not_opened)
            return false;
        lock_outcome lock = try_lock(file);
        if (lock == lock_busy) {
            show_named("Subor ", name, " pouziva iny program, cakam, kym ho uvolni.\n");
            std::cout.flush();
            lock = wait_for_lock(file) ? lock_taken : lock_failed;
        }
        name_outcome named = lock == lock_taken ? still_named(file, facts) : name_unknown;
        if (named == name_held) {
            // A new file that a run ended before its replacement left: only
            // the holder of the lock may make one, so it is nobody's now.
            remove_left_new_file(output_file);
            return true;
        }
        if (named == name_other) {
            (void)close_result(file);
            continue;
        }
        // Not locked, or not known to be the file the path names: nothing
        // was written, and what the run created goes again.
        bool empty = look_at(file, facts) && facts.length == 0;
        (void)give_up_file(file, file.created && empty);
        return false;
    }
}

// Where a folder that holds the file, or the folder this run made for it,
// can be flushed, that fails only when the disk fails.
bool entries_flushed(const char *output_file, const char *made_folder)
{
    if (flush_folder(output_file) == folder_not_flushed)
        return false;
    return made_folder == nullptr || flush_folder(made_folder) != folder_not_flushed;
}

enum replace_outcome { replaced, not_replaced, replace_refused };

// Writes the report into a new file and puts it in the place of the file
// held, so that the old one stays whole until the new one is on the disk,
// and a power cut leaves one or the other. replace_refused, with nothing
// changed, where the folder or its file system takes no new file there.
replace_outcome replace_file(const result_file &held, const char *stored, size_t size)
{
    result_file made;
    change_outcome made_outcome = make_new_file(held, made);
    if (made_outcome != change_done)
        return made_outcome == change_refused ? replace_refused : not_replaced;
    // Locked before it takes the name, so that a run that opens it there
    // waits until this one is done with it.
    if (!write_bytes(made, stored, size, 0) || !flush_file(made) || try_lock(made) != lock_taken) {
        drop_new_file(made);
        return not_replaced;
    }
    change_outcome put = put_new_file(made);
    if (put != change_done) {
        drop_new_file(made);
        return put == change_refused ? replace_refused : not_replaced;
    }
    // The report is at the name from here on: a failed flush of the folder
    // leaves it there, not known to be on the disk. Once it is flushed, a
    // close that fails loses nothing.
    bool flushed = entries_flushed(held.path, nullptr);
    (void)close_result(made);
    return flushed ? replaced : not_replaced;
}

// Writes the report over the file's bytes, for a file that no new one may
// replace. The part past the old end goes first, so that no room on the
// disk or below a size limit fails it before an old byte is touched; the
// old bytes it replaces are kept, so that a failure before the cut to the
// new end can write them back. A file that cannot be read is written over
// without them: a failure there cuts it to its old length only.
bool write_in_place(const result_file &file, const char *stored, size_t size, long long old_length,
                    char (&kept)[stored_report_size])
{
    long long end = (long long)size;
    if (end > old_length &&
        !write_bytes(file, stored + old_length, size_t(end - old_length), old_length)) {
        if (cut_file(file, old_length))
            (void)flush_file(file);
        return false;
    }
    long long replaced_bytes = end < old_length ? end : old_length;
    bool keeps = file.readable && replaced_bytes <= (long long)sizeof kept;
    if (keeps && !read_bytes(file, kept, size_t(replaced_bytes), 0)) {
        if (cut_file(file, old_length))
            (void)flush_file(file);
        return false;
    }
    bool over = write_bytes(file, stored, size_t(replaced_bytes), 0) && flush_file(file) &&
                (end >= old_length || cut_file(file, end));
    if (!over) {
        // Put back; whether or not that works, the report was not saved.
        bool back = !keeps || write_bytes(file, kept, size_t(replaced_bytes), 0);
        if (back && cut_file(file, old_length))
            (void)flush_file(file);
        return false;
    }
    // Cut: the old tail is gone, and the file holds the whole new report,
    // whether or not it is known to be on the disk.
    return end >= old_length || flush_file(file);
}

// Writes the report after the file's bytes: the old ones stay as they are,
// and a failure cuts the file back to them, or removes a file this run
// made when nobody else has written into it.
bool write_after(const result_file &file, const char *stored, size_t size, long long old_length,
                 const char *made_folder)
{
    bool whole = write_bytes(file, stored, size, old_length) && flush_file(file) &&
                 (!file.created || entries_flushed(file.path, made_folder));
    // Cut back even when the file goes: should its removal fail, it holds
    // nothing of this run's.
    bool removes = !whole && file.created && old_length == 0;
    if (!whole && cut_file(file, old_length) && !removes)
        (void)flush_file(file);
    return whole;
}

// The bytes of the report as the file keeps them, and their number in size:
// where the system's text files end lines in "\r\n", each "\n" becomes that
// in stored, which holds every byte of the report doubled; elsewhere the
// report's own bytes.
const char *stored_form(const char *report, size_t bytes, char (&stored)[stored_report_size],
                        size_t &size)
{
    size = bytes;
    if (!crlf_line_ends)
        return report;
    size = 0;
    for (size_t i = 0; i < bytes; i++) {
        if (report[i] == '\n')
            stored[size++] = '\r';
        stored[size++] = report[i];
    }
    return stored;
}

// Writes the report into the file at output_file, over the old content
// when it overwrites, after it otherwise, in its stored form (stored_form).
// Saved means on the disk: a report that cannot be flushed there is not
// saved. made_folder names the folder this run made for the file, or is
// nullptr.
save_outcome write_result(char (&report)[report_size + 1], int length,
                          char (&kept)[stored_report_size], char (&stored)[stored_report_size],
                          const char *output_file, const char *made_folder, const char *name,
                          bool overwrites)
{
    // Opened without emptying, and locked before anything else: a run
    // waiting for the lock never finds the file emptied by one that has
    // not written yet.
    // Without the old length a failed write could not be put back, so
    // nothing is written then.
    result_file file;
    file_facts facts;
    bool not_opened = false;
    if (!open_locked(output_file, name, file, facts, not_opened))
        return not_opened ? result_not_opened : result_not_written;
    // The closing line feed leaves an empty line between appended reports.
    report[length] = '\n';
    size_t size = 0;
    const char *form = stored_form(report, size_t(length) + 1, stored, size);
    bool whole = false;
    bool removes = false;
    if (!overwrites) {
        // What another run wrote into a file that was not there yet stays.
        whole = write_after(file, form, size, facts.length, made_folder);
        removes = !whole && file.created && facts.length == 0;
    } else {
        // A new file would lose the other names of the file, its access
        // list, or, for a device, the device itself.
        replace_outcome outcome = replace_refused;
        if (facts.plain && facts.links == 1 && !facts.access_list)
            outcome = replace_file(file, form, size);
        whole = outcome == replaced || (outcome == replace_refused &&
                                        write_in_place(file, form, size, facts.length, kept));
    }
    // Once the report is on the disk, a close that fails loses nothing (the
    // descriptor is gone either way), and one that works saves nothing more.
    // A file this run made goes before the lock is given up.
    (void)give_up_file(file, removes);
    return whole ? saved : result_not_written;
}

} // namespace

save_outcome save_result(char (&report)[report_size + 1], int length,
                         char (&kept)[stored_report_size], char (&stored)[stored_report_size],
                         typed_source source, char *output_file, const char *pure_output_path,
                         bool outputs_made, char (&name)[name_size])
{
    // The folder that holds the outputs folder keeps its new entry too.
    const char *made_folder = outputs_made ? pure_output_path : nullptr;
    // A file there counts even when it cannot be read: it may hold reports.
    bool existed = file_exists(output_file);
    if (!existed)
        return write_result(report, length, kept, stored, output_file, made_folder, name, false);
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
        if (std::strpbrk(name, folder_characters) != nullptr ||
            (device_names_everywhere && device_name(name)))
            return name_refused;
        // Never cut: save_result.h proves that the outputs folder at its
        // longest and any new name fit output_file.
        (void)std::snprintf(output_file, path_size, "%s%s", pure_output_path, name);
        existed = file_exists(output_file);
    }
    return write_result(report, length, kept, stored, output_file, made_folder, name, overwrites);
}
