// The result file opened with the rights a save needs; the new file an
// overwrite puts in its place, made beside it with its owner and mode,
// named, and renamed over it, so that the path names one file or the
// other, whole; and the removal of a result file that a failed save made.
#include "app/result_file.h"

#include <cstdio>
#include <cstring>

namespace {

// The name a new file has while it is not in its place yet: the result
// file's own with this ending, in the same folder. Only a run that holds
// the result file's lock makes it, so no two runs use it at once.
constexpr char new_ending[] = ".matice-new";

// The ending of the name a failed result file gets before it goes, where
// open files keep their names.
constexpr char gone_ending[] = ".matice-old";

// path with ending, into named of size bytes; false when it does not fit.
bool with_ending(const char *path, const char *ending, char *named, size_t size)
{
    size_t length = std::strlen(path), extra = std::strlen(ending) + 1;
    if (length + extra > size)
        return false;
    // Never cut: it fits, as measured.
    (void)std::snprintf(named, size, "%s%s", path, ending);
    return true;
}

// The path of the file path names, where a link leads, with the new
// file's ending.
file_fault new_file_path(const char *path, char (&named)[full_path_size])
{
    char target[full_path_size];
    file_fault fault = real_path(path, target);
    if (fault != fault_none)
        return fault;
    return with_ending(target, new_ending, named, sizeof named) ? fault_none : fault_other;
}

// How a failure of a new file's making or placing counts: no room or a
// failing disk fails the save; anything else only says that this folder
// or its file system takes no such file.
change_outcome failure(file_fault fault)
{
    return fault == fault_no_room || fault == fault_disk ? change_failed : change_refused;
}

// Opens path as way says, asking to read the file too, so that a failed
// overwrite can put its old bytes back, and to remove it, so that a file
// this run made can go while the run holds its lock; each right left out
// in turn where it is denied, or another program that holds the file does
// not share it.
open_try open_with_rights(const char *path, open_way way, result_file &file)
{
    const file_access tried[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    open_try opened = try_denied;
    for (file_access access : tried) {
        // Where the folder decides, asking for it changes nothing.
        if (access.remove && !removal_is_a_right)
            continue;
        opened = open_as(path, way, access, file);
        if (opened != try_denied)
            break;
    }
    return opened;
}

} // namespace

open_outcome open_result(const char *path, result_file &file)
{
    // Opened as it is when it is there, created only when nothing has the
    // name, so that created says whether this run made it.
    file.created = false;
    file.path = path;
    open_try opened = open_with_rights(path, open_existing, file);
    if (opened == try_absent) {
        file.created = true;
        opened = open_with_rights(path, open_new, file);
        // A link to a file not there yet: the file it points to is made
        // through it.
        if (opened == try_taken && dangling_link(path))
            opened = open_with_rights(path, open_through_link, file);
        if (opened == try_taken)
            return file_made_meanwhile;
    }
    return opened == try_opened ? file_opened : file_not_opened;
}

change_outcome make_new_file(const result_file &held, result_file &made)
{
    // Other runs and programs hold the result file open, which a rename over
    // it would fail on, and its rights and streams would not follow.
    if (!open_file_names_change)
        return change_refused;
    file_rights rights;
    char target[full_path_size];
    file_fault fault = rights_of(held, rights);
    if (fault == fault_none)
        fault = real_path(held.path, target);
    if (fault != fault_none)
        return failure(fault);
    made = result_file{};
    made.path = held.path;
    made.created = true;
    made.readable = false;
    // A file with no name yet, where the file system has such files: a run
    // that ends before it is in place leaves nothing behind.
    fault = nameless_file(target, made);
    if (fault == fault_unsupported) {
        char named[full_path_size];
        fault = with_ending(target, new_ending, named, sizeof named) ? new_file(named, made)
                                                                     : fault_other;
    }
    if (fault != fault_none)
        return failure(fault);
    // The owner first: a change of owner clears the set-id bits of the mode.
    fault = give_owner(made, rights);
    if (fault == fault_none)
        fault = give_mode(made, rights);
    if (fault != fault_none) {
        drop_new_file(made);
        return failure(fault);
    }
    return change_done;
}

change_outcome put_new_file(const result_file &made)
{
    char target[full_path_size], named[full_path_size];
    file_fault fault = real_path(made.path, target);
    if (fault == fault_none && !with_ending(target, new_ending, named, sizeof named))
        fault = fault_other;
    // A file without a name gets the new file's name first: rename needs
    // one. (A named new file has it already.)
    int names = 0;
    if (fault == fault_none)
        fault = count_names(made, names);
    if (fault == fault_none && names == 0)
        fault = give_name(made, named);
    if (fault != fault_none)
        return failure(fault);
    fault = rename_file(named, target);
    if (fault != fault_none) {
        (void)remove_file(named);
        return failure(fault);
    }
    return change_done;
}

void drop_new_file(result_file &made)
{
    int names = 0;
    char named[full_path_size];
    // Only a named new file, and only while it is the one at that name.
    if (count_names(made, names) == fault_none && names > 0 &&
        new_file_path(made.path, named) == fault_none && names_file(named, made) == name_held)
        (void)remove_file(named);
    (void)close_result(made);
}

void remove_left_new_file(const char *path)
{
    char named[full_path_size];
    bool known = open_file_names_change ? new_file_path(path, named) == fault_none
                                        : with_ending(path, gone_ending, named, sizeof named);
    // Nothing there is the usual answer.
    if (known)
        (void)remove_file(named);
}

bool give_up_file(result_file &file, bool remove)
{
    if (remove && !open_file_names_change) {
        // Renamed away and marked for removal while this run still holds the
        // file and its lock: it goes at the last close, and a run that waits
        // for the lock finds the name free and opens it again.
        char gone[full_path_size];
        bool renamed =
            with_ending(file.path, gone_ending, gone, sizeof gone) && rename_held(file, gone);
        bool marked = mark_for_removal(file);
        bool closed = close_result(file);
        // Opened without the right to remove it: removed by its name after all.
        if (!marked && !renamed)
            (void)remove_file(file.path);
        return closed;
    }
    // Only the file held goes: a link to it stays.
    char target[full_path_size];
    if (remove && real_path(file.path, target) == fault_none &&
        names_file(target, file) == name_held)
        (void)remove_file(target);
    return close_result(file);
}
