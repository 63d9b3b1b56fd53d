// Feeds arbitrary typed bytes through the dialogue's reading of the choice
// and the new name, handed out in pieces of a size the first byte picks, and
// checks what every run must keep: the choice is the one the same reading
// gives from all the bytes at once on a std::istringstream (less a byte
// order mark at the very start, which is passed over; a UTF-16 one there
// is refused, and the input ends before any answer), after as many
// prompts and with the same bytes left; the run ends with a choice of 1 to
// 3 or at the end of the input; the name is the typed word's first 8
// characters, never part of one, as a decoder of its own counts them.
#include "app/typed_input.h"
#include "tests/fuzz/require.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

struct typed_bytes {
    const uint8_t *data;
    size_t size, at, piece;
};
typed_bytes typed;

// Refused UTF-16: noted, and the input counts as ended.
bool refused = false;
void note_refusal()
{
    refused = true;
}

int give_typed(char *buffer, int size, bool &last)
{
    require(size > 0, "the reader asks for at least one byte");
    size_t count = typed.size - typed.at;
    if (count > typed.piece)
        count = typed.piece;
    if (count > size_t(size))
        count = size_t(size);
    // A copy of exactly the piece, so that a read beyond it is seen.
    std::memcpy(buffer, typed.data + typed.at, count);
    typed.at += count;
    last = typed.piece % 2 == 1 && typed.at == typed.size;
    return int(count);
}

// The dialogue on any stream: the prompts, the choice (0 at the end of the
// input).
int choose(std::istream &input, int &prompts)
{
    for (;;) {
        require(prompts <= int(typed.size) + 1, "every prompt uses up typed bytes");
        prompts++;
        int number = 0;
        entry_outcome outcome = read_entry(input, number);
        require(outcome == entry_number || outcome == entry_not_a_number || outcome == entry_ended,
                "read_entry gives one of its outcomes");
        if (outcome == entry_ended)
            return 0;
        if (outcome == entry_number && number >= 1 && number <= 3)
            return number;
    }
}

std::string rest_of(std::istream &input)
{
    input.clear();
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

// A decoder of its own: the bytes of the UTF-8 character at text[at], by
// its value, or 1 for a byte that starts none.
size_t character_at(const std::string &text, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    size_t length;
    uint32_t value;
    if (byte(0) < 0x80)
        return 1;
    if ((byte(0) & 0xE0) == 0xC0) {
        length = 2;
        value = byte(0) & 0x1F;
    } else if ((byte(0) & 0xF0) == 0xE0) {
        length = 3;
        value = byte(0) & 0x0F;
    } else if ((byte(0) & 0xF8) == 0xF0) {
        length = 4;
        value = byte(0) & 0x07;
    } else {
        return 1;
    }
    if (at + length > text.size())
        return 1;
    for (size_t i = 1; i < length; i++) {
        if ((byte(i) & 0xC0) != 0x80)
            return 1;
        value = value << 6 | (byte(i) & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 1;
    return length;
}

std::string expected_name(const std::string &rest, bool &found)
{
    const char *blanks = " \t\n\v\f\r";
    size_t start = rest.find_first_not_of(blanks);
    found = start != std::string::npos;
    if (!found)
        return "";
    size_t end = rest.find_first_of(blanks, start);
    std::string word = rest.substr(start, end == std::string::npos ? end : end - start);
    size_t at = 0;
    for (int counted = 0; counted < 8 && at < word.size(); counted++)
        at += character_at(word, at);
    // A zero byte ends the name as a C string.
    std::string name = word.substr(0, at);
    return name.substr(0, name.find('\0'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte: pieces of 1 to 255 bytes, and whether the end comes
    // with the last piece or after it.
    typed = typed_bytes{data + 1, size - 1, 0, size_t(data[0] == 0 ? 1 : data[0])};
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

    int whole_prompts = 0;
    const std::string mark = "\xEF\xBB\xBF";
    bool marked = text.compare(0, mark.size(), mark) == 0;
    bool utf16 = text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0;
    std::istringstream whole(utf16 ? "" : marked ? text.substr(mark.size()) : text);
    int whole_choice = choose(whole, whole_prompts);

    refused = false;
    typed_streambuf buffer(give_typed, note_refusal);
    std::istream input(&buffer);
    int prompts = 0;
    int choice = choose(input, prompts);
    require(refused == utf16, "UTF-16 is refused at the start, and only there");
    require(choice >= 0 && choice <= 3, "the dialogue ends with 1, 2, 3 or the end of input");
    require(choice == whole_choice, "the choice is the one read from all the bytes at once");
    require(prompts == whole_prompts, "as many prompts as from all the bytes at once");
    if (choice == 0)
        return 0;
    std::string rest = rest_of(whole);
    require(rest_of(input) == rest, "what follows the choice is what the whole reading left");

    // The same bytes again, for the name after the choice.
    typed.at = 0;
    typed_streambuf again_buffer(give_typed, note_refusal);
    std::istream again(&again_buffer);
    prompts = 0;
    require(choose(again, prompts) == choice, "the same bytes give the same choice");

    // Exactly the room the program gives the name, so that ASan sees a byte
    // beyond it.
    char *name = static_cast<char *>(std::malloc(name_bytes + 1));
    require(name != nullptr, "the name's buffer is there");
    bool found = false;
    std::string expected = expected_name(rest, found);
    bool read = read_name(again, name);
    require(read == found, "a name is read exactly when a word was typed");
    if (read) {
        require(std::strlen(name) <= size_t(name_bytes), "a name holds at most 32 bytes");
        require(name == expected, "the name is the word's first 8 characters, none cut");
    }
    std::free(name);
    return 0;
}
