// Feeds arbitrary bytes to the input reader as the file's content and checks
// what every run must keep: one outcome, counts within the arrays, a product
// and a report that fits its buffer, a refusal that names a real place
// in the file, a byte order mark at the start that changes nothing, UTF-16
// refused by its mark alone, and a comma that changes nothing but the words,
// named exactly where a read stopped at it.
#include "matrix/matrix.h"
#include "tests/fuzz/require.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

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
    require(std::strlen(text) == size_t(length), "the report is its length of text");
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
    case input_in_utf16:
        break;
    default:
        require(false, "the reader returns one of its outcomes");
    }
}

// read_pair over the bytes as a file's content; next is the first byte it
// left unread, or EOF.
load_outcome read_bytes(const uint8_t *data, size_t size, matrix_store &store, load_place &place,
                        int &next)
{
    // fmemopen wants a buffer even for no bytes.
    char empty[1] = {0};
    void *bytes = size == 0 ? static_cast<void *>(empty) : const_cast<uint8_t *>(data);
    FILE *input = fmemopen(bytes, size, "r");
    require(input != nullptr, "fmemopen opens the bytes");
    // Leftovers of the last input must not pass for values of this one.
    std::memset(&store, 0xa5, sizeof store);
    place = {'?', -1, -1, true};
    load_outcome outcome = read_pair(input, store, place);
    next = std::fgetc(input);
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

bool same_place(const load_place &a, const load_place &b)
{
    return a.matrix == b.matrix && a.row == b.row && a.column == b.column;
}

// The counts and every element of two loaded pairs.
bool same_pair(const matrix_store &a, const matrix_store &b)
{
    return a.m == b.m && a.n == b.n && a.r == b.r && a.s == b.s &&
           same_elements(a.A, b.A, a.m, a.n) && same_elements(a.B, b.B, a.r, a.s);
}

// A file that starts with the byte order mark reads as the same file without
// it; only one mark is passed over, and a byte EF after it is no number, nor
// is the FF or FE of a UTF-16 mark there.
void check_byte_order_mark(const uint8_t *data, size_t size, load_outcome outcome,
                           const matrix_store &store, const load_place &place)
{
    if (size < 3 || data[0] != 0xEF || data[1] != 0xBB || data[2] != 0xBF)
        return;
    if (size > 3 && (data[3] == 0xEF || data[3] == 0xFF || data[3] == 0xFE)) {
        require(outcome == size_unread && place.matrix == 'A',
                "a second byte order mark is no count");
        return;
    }
    static matrix_store plain;
    load_place plain_place;
    int next;
    load_outcome plain_outcome = read_bytes(data + 3, size - 3, plain, plain_place, next);
    require(plain_outcome == outcome && same_place(plain_place, place) &&
                plain_place.at_comma == place.at_comma,
            "a byte order mark at the start changes no outcome");
    if (outcome == loaded)
        require(same_pair(plain, store),
                "a byte order mark at the start changes no count or element");
}

// The file is refused as UTF-16 exactly when it starts with FF FE or FE FF.
void check_utf16(const uint8_t *data, size_t size, load_outcome outcome)
{
    bool mark =
        size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
    require((outcome == input_in_utf16) == mark, "only a UTF-16 mark at the start is UTF-16");
}

// A comma is named where a count or an element could not be read and the
// comma is the next byte left unread, and where it follows B's last element
// right away; nowhere else. A count refused for its size alone was read, so
// the rule is checked one way there.
void check_comma(load_outcome outcome, const matrix_store &store, const load_place &place, int next)
{
    if (place.at_comma)
        require((outcome == size_unread || outcome == element_unread) && next == ',',
                "a comma is named only before the next unread byte, a comma");
    if (outcome == element_unread)
        require(place.at_comma == (next == ','), "an element refused at a comma names it");
    if (outcome == loaded && store.r > 0 && store.s > 0)
        require(next != ',', "no pair loads with a comma right after B's last element");
}

// A comma is part of no number: the same bytes with every comma a semicolon
// read alike, without the comma named, and a refusal of B's last element for
// the comma right after it loads.
void check_semicolons(const uint8_t *data, size_t size, load_outcome outcome,
                      const matrix_store &store, const load_place &place)
{
    if (size == 0 || std::memchr(data, ',', size) == nullptr)
        return;
    std::vector<uint8_t> other(data, data + size);
    for (uint8_t &byte : other)
        if (byte == ',')
            byte = ';';
    static matrix_store plain;
    load_place plain_place;
    int next;
    load_outcome plain_outcome = read_bytes(other.data(), size, plain, plain_place, next);
    require(!plain_place.at_comma, "a semicolon is no comma");
    if (plain_outcome == loaded && outcome != loaded) {
        require(outcome == element_unread && place.at_comma && place.matrix == 'B' &&
                    place.row == plain.r && place.column == plain.s,
                "a comma refuses a pair that loads only after B's last element");
        require(same_pair(plain, store), "the refused pair read B whole");
        return;
    }
    require(plain_outcome == outcome && same_place(plain_place, place),
            "a comma changes no outcome and no place");
    if (outcome == loaded)
        require(same_pair(plain, store), "a comma changes no count or element");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static matrix_store store;
    load_place place;
    int next;
    load_outcome outcome = read_bytes(data, size, store, place, next);
    check_byte_order_mark(data, size, outcome, store, place);
    check_utf16(data, size, outcome);
    check_comma(outcome, store, place, next);
    check_semicolons(data, size, outcome, store, place);

    if (outcome == loaded)
        check_loaded(store);
    else
        check_refusal(outcome, store, place);
    return 0;
}
