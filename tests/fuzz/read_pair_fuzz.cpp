// Feeds arbitrary bytes to the input reader as the file's content and checks
// what every run must keep: one outcome, counts within the arrays, a product
// and a report that fits its buffer, a refusal that names a real place
// in the file, a byte order mark at the start that changes nothing, UTF-16
// refused by its mark alone, every number a whole word taken exactly when
// strtof (for a count, the grammar of a C integer) uses all of it, but for
// a not-a-number with a payload, and a comma that changes nothing but the
// words.
#include "matrix/matrix.h"
#include "tests/fuzz/require.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

// White space, as fscanf skips it between numbers.
bool white_space(int byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
           byte == '\r';
}

// All of word a C integer as "%i" reads it: a sign, then hexadecimal digits
// after 0x, octal ones after 0, or decimal ones.
bool c_integer(const std::string &word)
{
    size_t i = word[0] == '+' || word[0] == '-' ? 1 : 0;
    const char *digits = "0123456789";
    if (word.compare(i, 2, "0x") == 0 || word.compare(i, 2, "0X") == 0) {
        i += 2;
        digits = "0123456789abcdefABCDEF";
    } else if (word.compare(i, 1, "0") == 0)
        digits = "01234567";
    return i < word.size() && word.find_first_not_of(digits, i) == std::string::npos;
}

// The reading as a model of its own: the bytes cut into words at white
// space, then each number in its order taken or refused as a whole word.
struct model_reading {
    const uint8_t *data;
    size_t size, at;
    load_outcome outcome;
    load_place place;
    long long counts[4];            // m, n, r, s as far as they were taken
    bool counts_in_range[2];        // A's, B's: both taken and within int
    std::vector<float> elements[2]; // A's, B's taken, row by row
    int next;                       // the first byte left unread, or EOF
};

// The next word, taken when it is a number of the kind asked for: a count
// into *count, or else an element onto *elements. next becomes the byte
// past the word, or past its first number_bytes bytes.
bool model_number(model_reading &model, long long *count, std::vector<float> *elements)
{
    while (model.at < model.size && white_space(model.data[model.at]))
        model.at++;
    size_t start = model.at;
    while (model.at < model.size && !white_space(model.data[model.at]))
        model.at++;
    size_t length = model.at - start;
    model.next = model.at < model.size ? model.data[model.at] : EOF;
    if (length > size_t(number_bytes)) {
        model.next = model.data[start + number_bytes];
        return false;
    }
    if (length == 0)
        return false;
    std::string word(reinterpret_cast<const char *>(model.data) + start, length);
    if (count != nullptr) {
        if (!c_integer(word))
            return false;
        *count = std::strtoll(word.c_str(), nullptr, 0);
        return true;
    }
    // A not-a-number with a payload, nan(...), is no number for "%f".
    char *end = nullptr;
    float value = std::strtof(word.c_str(), &end);
    if (end != word.c_str() + length || word.find('(') != std::string::npos)
        return false;
    elements->push_back(value);
    return true;
}

// One matrix's counts and elements (B's after A's); false with outcome and
// place set where the model stops.
bool model_matrix(model_reading &model, size_t b)
{
    model.place = {b != 0 ? 'B' : 'A', 0, 0};
    long long &rows = model.counts[2 * b], &columns = model.counts[2 * b + 1];
    if (!model_number(model, &rows, nullptr) || !model_number(model, &columns, nullptr) ||
        rows < INT_MIN || rows > INT_MAX || columns < INT_MIN || columns > INT_MAX) {
        model.outcome = size_unread;
        return false;
    }
    model.counts_in_range[b] = true;
    if (rows > capacity || columns > capacity) {
        model.outcome = size_too_large;
        return false;
    }
    if (b != 0 && model.counts[1] != rows) {
        model.outcome = not_conformable;
        return false;
    }
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < columns; j++)
            if (!model_number(model, nullptr, &model.elements[b])) {
                model.outcome = element_unread;
                model.place.row = i + 1;
                model.place.column = j + 1;
                return false;
            }
    return true;
}

// The reader against the model, where the file starts as text: the same
// outcome, the same place, the counts and the elements taken as strtoll and
// strtof give them, and the same first byte left unread.
void check_words(const uint8_t *data, size_t size, load_outcome outcome, const matrix_store &store,
                 const load_place &place, int next)
{
    size_t start = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
    if (start == 0 && size > 0 && (data[0] == 0xEF || data[0] == 0xFF || data[0] == 0xFE))
        return;
    model_reading model = {data, size, start, loaded, {}, {}, {false, false}, {}, EOF};
    if (model_matrix(model, 0))
        (void)model_matrix(model, 1);
    require(outcome == model.outcome,
            "a number is taken exactly when all of its word is one, as strtof or %i reads it");
    if (outcome != loaded && outcome != not_conformable)
        require(place.matrix == model.place.matrix && place.row == model.place.row &&
                    place.column == model.place.column,
                "a refusal names the number whose word is refused");
    require(next == model.next, "the reader reads no byte past the word it stops at");
    const int counts[4] = {store.m, store.n, store.r, store.s};
    const float(*matrices[2])[capacity] = {store.A, store.B};
    for (size_t b = 0; b < 2; b++) {
        if (model.counts_in_range[b])
            require(counts[2 * b] == model.counts[2 * b] &&
                        counts[2 * b + 1] == model.counts[2 * b + 1],
                    "the counts are read as strtoll gives them");
        const std::vector<float> &taken = model.elements[b];
        for (size_t k = 0; k < taken.size(); k++) {
            int columns = counts[2 * b + 1];
            uint32_t element, expected;
            std::memcpy(&element, &matrices[b][k / size_t(columns)][k % size_t(columns)],
                        sizeof element);
            std::memcpy(&expected, &taken[k], sizeof expected);
            require(element == expected, "an element is the value strtof gives for its word");
        }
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
    place = {'?', -1, -1, '?', true};
    load_outcome outcome = read_pair(input, store, place);
    next = std::fgetc(input);
    require(std::fclose(input) == 0, "the input stream closes");
    check_words(data, size, outcome, store, place, next);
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
                plain_place.stop == place.stop && plain_place.after_number == place.after_number,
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

// A comma is part of no number: the same bytes with every comma a semicolon
// read alike, refused at the same place, with the semicolon named instead.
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
    require(plain_outcome == outcome && same_place(plain_place, place) &&
                plain_place.after_number == place.after_number,
            "a comma changes no outcome and no place");
    require(plain_place.stop == (place.stop == ',' ? ';' : place.stop),
            "a semicolon stops the reading where a comma does");
    if (outcome == loaded)
        require(same_pair(plain, store), "a comma changes no count or element");
}

// The first count elements of M, row by row, as in N.
bool same_first(const float M[capacity][capacity], const float N[capacity][capacity], int columns,
                int count)
{
    if (count <= 0)
        return true;
    int rows = count / columns, rest = count % columns;
    return same_elements(M, N, rows, columns) &&
           (rest == 0 || std::memcmp(M[rows], N[rows], sizeof(float) * size_t(rest)) == 0);
}

// Where the number of index i of a loaded pair lies, in the order of
// reading: A's two counts, its a elements, B's two counts and its elements.
load_place number_place(int i, int a, const matrix_store &store, load_outcome &outcome)
{
    char matrix = i < 2 + a ? 'A' : 'B';
    int e = matrix == 'A' ? i - 2 : i - 4 - a; // negative for a count
    int columns = matrix == 'A' ? store.n : store.s;
    outcome = e < 0 ? size_unread : element_unread;
    if (e < 0)
        return {matrix, 0, 0};
    return {matrix, e / columns + 1, e % columns + 1};
}

// The numbers before the one of index i read alike in two pairs.
bool same_before(const matrix_store &x, const matrix_store &y, int i, int a)
{
    if (i < 2)
        return true;
    if (x.m != y.m || x.n != y.n || !same_first(x.A, y.A, y.n, i - 2 < a ? i - 2 : a))
        return false;
    return i < 4 + a || (x.r == y.r && x.s == y.s && same_first(x.B, y.B, y.s, i - 4 - a));
}

// A loaded file holds its numbers each as a token of its own, ended by white
// space. A byte that no number holds glued right after any one of them
// refuses the run at that number, the reading of it stopped at that byte
// and every number before it read as it was; glued to the token after the
// last number, it changes nothing.
void check_glued_byte(const uint8_t *data, size_t size, const matrix_store &store)
{
    size_t start = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
    std::vector<size_t> ends; // where each token ends
    unsigned sum = 0;
    for (size_t i = start; i < size; i++) {
        sum += data[i];
        if (!white_space(data[i]) && (i + 1 == size || white_space(data[i + 1])))
            ends.push_back(i + 1);
    }
    int a = store.m > 0 && store.n > 0 ? store.m * store.n : 0;
    int b = store.r > 0 && store.s > 0 ? store.r * store.s : 0;
    size_t numbers = 4 + size_t(a) + size_t(b);
    require(ends.size() >= numbers, "every number of a loaded pair is a token of its own");
    // The token and the byte follow from the content, so that every place is tried.
    size_t t = sum % (ends.size() > numbers ? numbers + 1 : numbers);
    const char glue[] = "q,;#%/*";
    uint8_t byte = uint8_t(glue[(sum / 7) % (sizeof glue - 1)]);
    std::vector<uint8_t> glued(data, data + ends[t]);
    glued.push_back(byte);
    glued.insert(glued.end(), data + ends[t], data + size);

    static matrix_store other;
    load_place place;
    int next;
    load_outcome outcome = read_bytes(glued.data(), glued.size(), other, place, next);
    if (t == numbers) {
        require(outcome == loaded && same_pair(other, store),
                "a byte glued after the last number changes nothing");
        return;
    }
    load_outcome expected;
    load_place where = number_place(int(t), a, store, expected);
    require(outcome == expected && same_place(place, where),
            "a glued byte refuses the run at the count or the element it follows");
    require(place.stop == byte, "the reading of the number stops at the glued byte");
    require(same_before(other, store, int(t), a),
            "the numbers before a glued byte read as they were");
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
    check_semicolons(data, size, outcome, store, place);

    if (outcome == loaded) {
        check_glued_byte(data, size, store);
        check_loaded(store);
    } else
        check_refusal(outcome, store, place);
    return 0;
}
