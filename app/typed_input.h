// What the user types at the result file dialogue, read through the stream
// library: the choice by extraction of an int, as from std::cin, and the new
// name, cut at 8 characters. The bytes come from a source of typed lines,
// so that the same reading serves standard input, a console and a test.
#pragma once

#include <istream>
#include <streambuf>

// The new name: at most 8 characters, of at most 4 bytes each.
constexpr int name_characters = 8;
constexpr int name_bytes = 4 * name_characters;

// A typed name of up to 8 characters, ".txt" and the terminator.
constexpr int name_size = name_bytes + 4 + 1;

// Bytes of the first characters of text[0, length). A well-formed UTF-8
// sequence is one character; any other byte is one on its own.
int character_bytes(const char *text, int length, int characters);

// length less an unfinished UTF-8 sequence at the end of text, one whose
// bytes so far are well-formed but too few.
int complete_bytes(const char *text, int length);

// Typed bytes as UTF-8, into text of size bytes (typed_utf8_size(length) is
// enough): bytes that are well-formed UTF-8 as they are; others, as a batch
// file's echo writes them, read in the input's code page, or as they are
// where there is none or it cannot read them. Returns the length, not
// terminated.
int typed_as_utf8(const char *bytes, int length, char *text, int size);

// Gives the next bytes typed, up to size of them: 0 at the end of the input.
// last is set when the input ends right after them.
using typed_source = int (*)(char *buffer, int size, bool &last);

// What is done when the typed input starts with a UTF-16 byte order mark;
// should it return, the input counts as ended there.
using utf16_refusal = void (*)();

// Says that the typed input is UTF-16, waits for a key and ends the run
// with status 1.
[[noreturn]] void refuse_utf16_input();

// Typed bytes under a std::istream: each underflow flushes standard output,
// so that the prompt is seen, and takes the next bytes from the source. A
// UTF-8 byte order mark at the very start of the input is passed over, and
// a UTF-16 one there refused (the answers of PowerShell's "2 > file"):
// anywhere else they are typed text. Once the input has ended, the source
// is not asked again.
class typed_streambuf : public std::streambuf {
  public:
    explicit typed_streambuf(typed_source source, utf16_refusal refuse = refuse_utf16_input)
        : source(source), refuse(refuse)
    {
    }

  protected:
    int_type underflow() override;

  private:
    typed_source source;
    utf16_refusal refuse;
    char bytes[256] = {};
    bool started = false, ended = false;
};

enum entry_outcome { entry_number, entry_not_a_number, entry_ended };

// One integer by `input >> number`. A non-number (no digit, or beyond int)
// is cleared and the rest of its line discarded, and number is left alone;
// entry_ended when the input ends first.
entry_outcome read_entry(std::istream &input, int &number);

// The first word typed (blanks and line ends before it skipped), in UTF-8
// and cut at 8 characters, never inside one, zero-terminated into name,
// which holds name_bytes + 1 bytes. Of the word, no more than its first
// name_bytes bytes are read; what follows stays unread. false when the input
// ends before a word.
bool read_name(std::istream &input, char *name);
