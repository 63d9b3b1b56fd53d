// Feeds arbitrary bytes to the input reader as the file's content and checks
// what every run must keep: one outcome, counts within the arrays, a product
// and a report that can be written whole, a refusal that names a real place
// in the file, and a byte order mark at the start that changes nothing.
#include "matrix/matrix.h"
#include "tests/fuzz/require.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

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

// read_pair over the bytes as a file's content.
load_outcome read_bytes(const uint8_t *data, size_t size, matrix_store &store, load_place &place)
{
    // fmemopen wants a buffer even for no bytes.
    char empty[1] = {0};
    void *bytes = size == 0 ? static_cast<void *>(empty) : const_cast<uint8_t *>(data);
    FILE *input = fmemopen(bytes, size, "r");
    require(input != nullptr, "fmemopen opens the bytes");
    // Leftovers of the last input must not pass for values of this one.
    std::memset(&store, 0xa5, sizeof store);
    place = {'?', -1, -1};
    load_outcome outcome = read_pair(input, store, place);
    require(std::fclose(input) == 0, "the input stream closes");
    return outcome;
}

bool same_elements(const float M[capacity][capacity], const float N[capacity][capacity], int rows,
                   int columns)
{
    for (int i = 0; i < rows; i++)
        if (columns > 0 && std::memcmp(M[i], N[i], sizeof(float) * size_t(columns)) != 0)
            return false;
    return true;
}

// A file that starts with the byte order mark reads as the same file without
// it; only one mark is passed over, and a byte EF after it is no number.
void check_byte_order_mark(const uint8_t *data, size_t size, load_outcome outcome,
                           const matrix_store &store, const load_place &place)
{
    if (size < 3 || data[0] != 0xEF || data[1] != 0xBB || data[2] != 0xBF)
        return;
    if (size > 3 && data[3] == 0xEF) {
        require(outcome == size_unread && place.matrix == 'A',
                "a second byte order mark is no count");
        return;
    }
    static matrix_store plain;
    load_place plain_place;
    load_outcome plain_outcome = read_bytes(data + 3, size - 3, plain, plain_place);
    require(plain_outcome == outcome && plain_place.matrix == place.matrix &&
                plain_place.row == place.row && plain_place.column == place.column,
            "a byte order mark at the start changes no outcome");
    if (outcome == loaded)
        require(plain.m == store.m && plain.n == store.n && plain.r == store.r &&
                    plain.s == store.s && same_elements(plain.A, store.A, store.m, store.n) &&
                    same_elements(plain.B, store.B, store.r, store.s),
                "a byte order mark at the start changes no count or element");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static matrix_store store;
    load_place place;
    load_outcome outcome = read_bytes(data, size, store, place);
    check_byte_order_mark(data, size, outcome, store, place);

    if (outcome == loaded)
        check_loaded(store);
    else
        check_refusal(outcome, store, place);
    return 0;
}
