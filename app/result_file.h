// The result file's opening, the new file an overwrite puts in its place,
// and the removal of a result file that a failed save made.
#pragma once

#include "platform/platform.h"

// Opens path for reading and writing without emptying it, for writing
// alone where it may not be read, creating it when nothing has that name
// (through a link, the file it points to). file keeps path, which must
// outlive it.
open_outcome open_result(const char *path, result_file &file);

enum change_outcome {
    change_done,
    change_refused, // the folder or its file system allows it not
    change_failed,  // no room, or the disk failed
};

// Makes an empty file, to take the place of the file held, in the folder of
// the file that held's path names (where a link leads), with the mode,
// owner and group of the file held; made keeps that path. change_refused
// as well when the system has no such file, or the run cannot give it that
// owner or group.
change_outcome make_new_file(const result_file &held, result_file &made);

// Puts made in the place of the file that its path names, in one step: any
// run that opens the path finds one file or the other, whole.
change_outcome put_new_file(const result_file &made);

// Closes made and removes it where it has a name: a file that make_new_file
// made and put_new_file did not put in place.
void drop_new_file(result_file &made);

// Removes the file make_new_file may have left for path when its run ended
// before putting it in place, or a failed result file that give_up_file
// renamed away and could not mark for removal.
void remove_left_new_file(const char *path);

// Closes the file, removing it first when remove is set (a link at its path
// stays, the file it points to goes); false when the close fails.
// Removed before the lock goes, so that a run waiting for it finds the path
// naming another file or none.
bool give_up_file(result_file &file, bool remove);
