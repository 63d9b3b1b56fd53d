// The names of the outcomes; see printers.h. Each switch names every
// outcome, so a new one that has no name here is a warning, and an error
// where warnings are.
#include "support/printers.h"

namespace {

// A value that is none of the enum's own, with the enum's name.
void print_other(const char *type, int value, std::ostream *out)
{
    *out << type << "(" << value << ")";
}

} // namespace

// Overload resolution on the enum's type picks the printer, so an outcome must arrive as its enum:
// once converted to int it matches none of these and prints as a plain number.
void PrintTo(load_outcome outcome, std::ostream *out)
{
    switch (outcome) {
    case loaded:
        *out << "loaded";
        // Returning, not breaking, keeps the fallback after the switch from running too; with a
        // break the output would be the name followed at once by "load_outcome(...)".
        return;
    case input_not_opened:
        *out << "input_not_opened";
        return;
    case not_conformable:
        *out << "not_conformable";
        return;
    case input_in_utf16:
        *out << "input_in_utf16";
        return;
    case size_unread:
        *out << "size_unread";
        return;
    case size_too_large:
        *out << "size_too_large";
        return;
    case element_unread:
        *out << "element_unread";
        return;
    }
    // Reached just when the value matches no case, as after a cast from a stray integer: 99 would
    // print as "load_outcome(99)".
    print_other("load_outcome", int(outcome), out);
}

void PrintTo(save_outcome outcome, std::ostream *out)
{
    switch (outcome) {
    case saved:
        *out << "saved";
        return;
    case input_ended:
        *out << "input_ended";
        return;
    case name_refused:
        *out << "name_refused";
        return;
    case result_not_opened:
        *out << "result_not_opened";
        return;
    case result_not_written:
        *out << "result_not_written";
        return;
    }
    // The enum's name is a plain string that the compiler can't check against the parameter's
    // type, so a printer copied for another enum needs it changed by hand.
    print_other("save_outcome", int(outcome), out);
}

void PrintTo(entry_outcome outcome, std::ostream *out)
{
    switch (outcome) {
    case entry_number:
        *out << "entry_number";
        return;
    case entry_not_a_number:
        *out << "entry_not_a_number";
        return;
    case entry_ended:
        *out << "entry_ended";
        return;
    }
    print_other("entry_outcome", int(outcome), out);
}

void PrintTo(paths_outcome outcome, std::ostream *out)
{
    // The exe_ names here are paths_outcome's own; exe_outcome has similar ones, such as
    // exe_too_long beside exe_path_too_long. Both sets are used unqualified, so the names have to
    // differ.
    switch (outcome) {
    case paths_ready:
        *out << "paths_ready";
        return;
    case exe_no_handle:
        *out << "exe_no_handle";
        return;
    case exe_path_unknown:
        *out << "exe_path_unknown";
        return;
    case exe_path_too_long:
        *out << "exe_path_too_long";
        return;
    case outputs_no_parent:
        *out << "outputs_no_parent";
        return;
    }
    print_other("paths_outcome", int(outcome), out);
}

void PrintTo(exe_outcome outcome, std::ostream *out)
{
    switch (outcome) {
    case exe_found:
        *out << "exe_found";
        return;
    case exe_no_module:
        *out << "exe_no_module";
        return;
    case exe_unknown:
        *out << "exe_unknown";
        return;
    case exe_too_long:
        *out << "exe_too_long";
        return;
    }
    // The stream is dereferenced with no null check, here as in the cases, so the caller must pass
    // a valid one.
    print_other("exe_outcome", int(outcome), out);
}

void PrintTo(lock_outcome outcome, std::ostream *out)
{
    switch (outcome) {
    case lock_taken:
        *out << "lock_taken";
        return;
    case lock_busy:
        *out << "lock_busy";
        return;
    case lock_failed:
        *out << "lock_failed";
        return;
    }
    print_other("lock_outcome", int(outcome), out);
}

void PrintTo(open_outcome outcome, std::ostream *out)
{
    switch (outcome) {
    case file_opened:
        *out << "file_opened";
        return;
    case file_not_opened:
        *out << "file_not_opened";
        return;
    case file_made_meanwhile:
        *out << "file_made_meanwhile";
        return;
    }
    // No newline or flush follows the text, so it can sit inside a longer message.
    print_other("open_outcome", int(outcome), out);
}

void PrintTo(name_outcome outcome, std::ostream *out)
{
    // name_other and name_unknown are outcomes in their own right and print as such; a value
    // outside the enum, say 7, gives "name_outcome(7)" instead.
    switch (outcome) {
    case name_held:
        *out << "name_held";
        return;
    case name_other:
        *out << "name_other";
        return;
    case name_unknown:
        *out << "name_unknown";
        return;
    }
    print_other("name_outcome", int(outcome), out);
}
