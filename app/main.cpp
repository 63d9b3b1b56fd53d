// The run: banner, folders, the pair, the product, the report, the result
// file, and a last key.
#include "app/ending.h"
#include "app/save_result.h"
#include "app/typed_lines.h"
#include "folders/resolve_paths.h"
#include "matrix/matrix.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// Why a count or an element was not read, added before the full stop: a
// comma where the reading stopped is most likely a decimal comma, and a full
// stop right after a count a count written as a decimal.
constexpr char comma_reason[] = ", desatinne cisla sa pisu s bodkou (1.5, nie 1,5)";
constexpr char count_reason[] = ", rozmery sa pisu ako cele cisla (2, nie 2.0)";

// The decimal digits of a count of at least 1.
constexpr int digits(int count)
{
    constexpr int base = 10;
    return count < base ? 1 : 1 + digits(count / base);
}

// Room for the longest message: a failed write with a new name of
// name_size - 1 bytes, an element at (capacity,capacity) or a count with
// the longer reason. The static_asserts below prove that none is ever cut.
constexpr int message_size = 128;

static_assert(int(sizeof "Do suboru  sa nepodarilo zapisat.\n") + name_size - 1 <= message_size,
              "a message with a new name fits");
constexpr int longer_reason =
    int(sizeof comma_reason > sizeof count_reason ? sizeof comma_reason : sizeof count_reason);
static_assert(int(sizeof "Subor MATICE.TXT: prvok A(,) sa nepodarilo precitat.\n") +
                      2 * digits(capacity) + longer_reason - 1 <=
                  message_size,
              "an element's message with a reason fits");
static_assert(int(sizeof "Subor MATICE.TXT: rozmer matice A sa nepodarilo precitat.\n") +
                      longer_reason - 1 <=
                  message_size,
              "a count's message with a reason fits");

// Words a failure to find the folders. A missing parent of the outputs
// folder is the one ending without a pause.
[[noreturn]] void refuse_paths(const paths_result &paths)
{
    switch (paths.outcome) {
    case exe_no_handle:
        std::cout << "Module handle is NULL.\n" << std::endl;
        wait_for_key();
        std::exit(1);
    case exe_path_unknown:
        fail("Nepodarila sa zistit cesta k exe-suboru.\n");
    case exe_path_too_long:
        fail("Cesta k exe-suboru je prilis dlha.\n");
    case outputs_no_parent:
        // As perror words it.
        (void)std::fprintf(stderr, "_mkdir error: %s\n", std::strerror(paths.error));
        break;
    case paths_ready: // cannot happen: main passes only refusals
        break;
    }
    std::exit(1);
}

// The reason a refused count or element gets from the byte it stopped at.
const char *reason(load_outcome outcome, const load_place &place)
{
    if (place.stop == ',')
        return comma_reason;
    if (outcome == size_unread && place.after_number && place.stop == '.')
        return count_reason;
    return "";
}

// Words a refusal of the input file.
[[noreturn]] void refuse(load_outcome outcome, const matrix_store &store, const load_place &place)
{
    char message[message_size] = "";
    switch (outcome) {
    case input_not_opened:
        // Nothing was read, so neither place nor the counts hold anything.
        fail("Subor MATICE.TXT sa nepodarilo otvorit.\n");
    case not_conformable:
        fail("Matice sa nedaju nasobit!");
    case input_in_utf16:
        fail("Subor MATICE.TXT je v kodovani UTF-16, ulozte ho ako UTF-8 alebo ANSI.\n");
    case size_too_large: {
        int rows = place.matrix == 'A' ? store.m : store.r;
        int columns = place.matrix == 'A' ? store.n : store.s;
        (void)std::snprintf(
            message, sizeof message,
            "Subor MATICE.TXT: matica %c ma rozmer %d x %d, najviac je mozne %d x %d.\n",
            place.matrix, rows, columns, capacity, capacity);
        break;
    }
    case size_unread:
        (void)std::snprintf(message, sizeof message,
                            "Subor MATICE.TXT: rozmer matice %c sa nepodarilo precitat%s.\n",
                            place.matrix, reason(outcome, place));
        break;
    case element_unread:
        (void)std::snprintf(message, sizeof message,
                            "Subor MATICE.TXT: prvok %c(%d,%d) sa nepodarilo precitat%s.\n",
                            place.matrix, place.row, place.column, reason(outcome, place));
        break;
    case loaded: // cannot happen: main passes only refusals
        break;
    }
    fail(message);
}

// Words a report that was not saved, naming the file as the user knows it.
[[noreturn]] void refuse_result(save_outcome outcome, const char *name)
{
    char message[message_size] = "";
    switch (outcome) {
    case input_ended:
        fail("\nVstup sa skoncil, vysledok sa neulozil.\n");
    case name_refused:
    case result_not_opened:
        (void)std::snprintf(message, sizeof message, "Subor %s sa nepodarilo otvorit.\n", name);
        break;
    case result_not_written:
        (void)std::snprintf(message, sizeof message, "Do suboru %s sa nepodarilo zapisat.\n", name);
        break;
    case saved: // cannot happen: main passes only refusals
        break;
    }
    fail(message);
}

} // namespace

int main()
{
    matrix_store store;
    char input_file[path_size], output_file[path_size], pure_output_path[path_size];
    // The report as the console shows it, and room for the line feed that
    // closes it in the result file.
    char report[report_size + 1];
    // The old bytes an overwrite in place replaces, kept to be put back.
    char kept[stored_report_size];
    // The report as the result file keeps it, where a line end takes two
    // bytes.
    char stored[stored_report_size];
    bool outputs_made = false;
    char name[name_size] = "VYSLEDOK.TXT";

    // A closed standard descriptor would be the next file opened, and the
    // console's text would go into it.
    if (!open_standard_streams())
        return 1;
    // The result file's writes are checked, and a failed one put back: a
    // size limit must not end the run in the middle of one. The console's
    // are not: a failed one would have nowhere else to be told. The run
    // goes on, and its status says it.
    fail_writes_past_size_limit();
    std::cout << "\nTento program nacita z textoveho suboru matice A a B\n"
                 "a maticu C=A*B vypise na obrazovku a do textoveho suboru.\n\n";
    paths_result paths =
        resolve_paths("MATICE.TXT", input_file, name, output_file, pure_output_path, outputs_made);
    if (paths.outcome != paths_ready)
        refuse_paths(paths);
    load_place place;
    load_outcome outcome = load_pair(input_file, store, place);
    if (outcome != loaded)
        refuse(outcome, store, place);
    multiply(store);
    // A report that does not fit its buffer can be neither shown nor kept.
    int length = compose_report(store, report, report_size);
    if (length < 0)
        refuse_result(result_not_written, name);
    std::cout.write(report, length);
    save_outcome result = save_result(report, length, kept, stored, read_typed, output_file,
                                      pure_output_path, outputs_made, name);
    if (result != saved)
        refuse_result(result, name);
    // A report that could not be shown makes no complete run, though it is
    // saved.
    bool shown = console_written();
    wait_for_key();
    return shown ? 0 : 1;
}
