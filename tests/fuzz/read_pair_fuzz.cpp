// Feeds arbitrary bytes to the input reader as the file's content and checks
// what every run must keep: one outcome, counts within the arrays, a product
// and a report that can be written whole, and a refusal that names a real
// place in the file.
#include "matrix/matrix.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A broken property is a finding: say which and abort, so libFuzzer keeps
// the input.
void require(bool holds, const char *property)
{
    if (holds)
        return;
    // The abort is the finding; the message only says which.
    (void)std::fprintf(stderr, "broken property: %s\n", property);
    std::abort();
}

void check_loaded(matrix_store &store)
{
    require(store.m <= capacity && store.n <= capacity && store.r <= capacity &&
                store.s <= capacity,
            "every count of a loaded pair is at most 20");
    require(store.n == store.r, "a loaded pair is conformable");

    multiply(store);

    static char text[report_size];
    int length = compose_report(store, text, sizeof text);
    require(length >= 0, "the report of a loaded pair fits its buffer");

    char *written = nullptr;
    size_t written_size = 0;
    FILE *stream = open_memstream(&written, &written_size);
    require(stream != nullptr, "a memory stream opens");
    bool whole = write_report(store, stream);
    require(std::fclose(stream) == 0, "the memory stream closes");
    require(whole, "write_report writes the whole report");
    require(written_size == size_t(length) + 1 && std::memcmp(written, text, length) == 0 &&
                written[length] == '\n',
            "the file form is the console form and one line feed");
    std::free(written);
}

void check_refusal(load_outcome outcome, const matrix_store &store, const load_place &place)
{
    require(place.matrix == 'A' || place.matrix == 'B', "a refusal names matrix A or B");
    int rows = place.matrix == 'A' ? store.m : store.r;
    int columns = place.matrix == 'A' ? store.n : store.s;
    switch (outcome) {
    case size_too_large:
        require(rows > capacity || columns > capacity, "a count too large is above 20");
        break;
    case not_conformable:
        require(place.matrix == 'B' && store.n != store.r,
                "a pair refused as not conformable has n != r");
        require(store.m <= capacity && store.n <= capacity && store.r <= capacity &&
                    store.s <= capacity,
                "the counts of a pair refused as not conformable are within 20");
        break;
    case element_unread:
        require(rows <= capacity && columns <= capacity, "elements are read only within 20");
        require(place.row >= 1 && place.row <= rows && place.column >= 1 && place.column <= columns,
                "an unread element lies within its matrix");
        break;
    case size_unread:
        break;
    default:
        require(false, "the reader returns one of its outcomes");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // fmemopen wants a buffer even for no bytes.
    char empty[1] = {0};
    void *bytes = size == 0 ? static_cast<void *>(empty) : const_cast<uint8_t *>(data);
    FILE *input = fmemopen(bytes, size, "r");
    require(input != nullptr, "fmemopen opens the bytes");

    static matrix_store store;
    // Leftovers of the last input must not pass for values of this one.
    std::memset(&store, 0xa5, sizeof store);
    load_place place = {'?', -1, -1};
    load_outcome outcome = read_pair(input, store, place);
    require(std::fclose(input) == 0, "the input stream closes");

    if (outcome == loaded)
        check_loaded(store);
    else
        check_refusal(outcome, store, place);
    return 0;
}
