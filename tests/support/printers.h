// The program's outcomes by name in GoogleTest's messages: an EXPECT_EQ that
// fails on one says "size_unread", not "4". GoogleTest finds these through
// the enum's own (global) namespace.
#pragma once

#include "app/save_result.h"
#include "app/typed_input.h"
#include "folders/resolve_paths.h"
#include "matrix/matrix.h"
#include "platform/platform.h"

#include <ostream>

void PrintTo(load_outcome outcome, std::ostream *out);
void PrintTo(save_outcome outcome, std::ostream *out);
void PrintTo(entry_outcome outcome, std::ostream *out);
void PrintTo(paths_outcome outcome, std::ostream *out);
void PrintTo(exe_outcome outcome, std::ostream *out);
void PrintTo(open_outcome outcome, std::ostream *out);
void PrintTo(lock_outcome outcome, std::ostream *out);
void PrintTo(name_outcome outcome, std::ostream *out);
