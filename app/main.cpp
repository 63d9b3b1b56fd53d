// The run: banner, folders, the pair, the product, the report, the result
// file, and a last key.
#include "app/driver.h"
#include "app/save_result.h"
#include "folders/resolve_paths.h"
#include "matrix/matrix.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

// Words a failure to find the folders. A missing parent of the outputs
// folder is the one ending without a pause.
[[noreturn]] void refuse_paths(paths_outcome outcome)
{
    switch (outcome) {
    case exe_no_handle:
        std::cout << "Module handle is NULL.\n" << std::endl;
        wait_for_key();
        std::exit(1);
    case exe_path_unknown:
        fail("Nepodarila sa zistit cesta k exe-suboru.\n");
    case exe_path_too_long:
        fail("Cesta k exe-suboru je prilis dlha.\n");
    case outputs_no_parent:
        // errno still holds the failure of the folder's creation.
        std::perror("_mkdir error");
        break;
    case paths_ready: // never a refusal; listed so that the switch covers every outcome
        break;
    }
    std::exit(1);
}

// Words a refusal of the input file.
[[noreturn]] void refuse(load_outcome outcome, const matrix_store &store, const load_place &place)
{
    // Room for the longest message: both counts at their widest, or an
    // element at 20,20 with the reason of a decimal comma.
    char message[128];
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
        if (place.at_comma)
            (void)std::snprintf(message, sizeof message,
                                "Subor MATICE.TXT: rozmer matice %c sa nepodarilo precitat, "
                                "desatinne cisla sa pisu s bodkou (1.5, nie 1,5).\n",
                                place.matrix);
        else
            (void)std::snprintf(message, sizeof message,
                                "Subor MATICE.TXT: rozmer matice %c sa nepodarilo precitat.\n",
                                place.matrix);
        break;
    case element_unread:
    case loaded: // never a refusal; listed so that the switch covers every outcome
        if (place.at_comma)
            (void)std::snprintf(message, sizeof message,
                                "Subor MATICE.TXT: prvok %c(%d,%d) sa nepodarilo precitat, "
                                "desatinne cisla sa pisu s bodkou (1.5, nie 1,5).\n",
                                place.matrix, place.row, place.column);
        else
            (void)std::snprintf(message, sizeof message,
                                "Subor MATICE.TXT: prvok %c(%d,%d) sa nepodarilo precitat.\n",
                                place.matrix, place.row, place.column);
        break;
    }
    fail(message);
}

} // namespace

int main()
{
    matrix_store store;
    char input_file[path_size], output_file[path_size], pure_output_path[path_size];

    // Every write is checked, and a failed one put back: a size limit must
    // not end the run in the middle of one, on the console or in a file.
    fail_writes_past_size_limit();
    std::cout << "\nTento program nacita z textoveho suboru matice A a B\n"
                 "a maticu C=A*B vypise na obrazovku a do textoveho suboru.\n\n";
    paths_outcome paths =
        resolve_paths("MATICE.TXT", input_file, "VYSLEDOK.TXT", output_file, pure_output_path);
    if (paths != paths_ready)
        refuse_paths(paths);
    load_place place;
    load_outcome outcome = load_pair(input_file, store, place);
    if (outcome != loaded)
        refuse(outcome, store, place);
    multiply(store);
    show_report(store);
    save_result(store, output_file, pure_output_path);
    wait_for_key();
    return 0;
}
