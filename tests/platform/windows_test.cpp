// The Windows calls behind platform.h: UTF-8 paths reach the wide calls
// without loss, lengths are counted in UTF-16 units, files are in text mode,
// and devices are never taken for files.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "app/result_file.h"
#include "app/typed_input.h"
#include "platform/platform.h"
#include "platform/console_text.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

struct length_case {
    const char *name, *text;
    int bytes, units;
};

TEST(PathLength, CountsUtf16UnitsOfTheGivenBytes)
{
    // clang-format off
    const length_case cases[] = {
        {"drive and backslash", "C:\\", 3, 3},
        {"c-caron and a-acute take two bytes, one unit each", "Kov\xc3\xa1\xc4\x8d", 7, 5},
        {"s-caron", "\xc5\xa1i\xc5\xa1ka", 7, 5},
        {"beyond U+FFFF: four bytes, two units", "\xf0\x9f\x98\x80", 4, 2},
        {"only the first bytes count", "ab\\cd", 3, 3},
        {"nothing", "", 0, 0},
    };
    // clang-format on
    for (const length_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path_length(c.text, c.bytes), c.units);
    }
}

TEST(ExecutablePath, GivesTheFullPathAsUtf8)
{
    char path[path_size];
    ASSERT_EQ(executable_path(path, sizeof path), exe_found);
    std::string text = path;
    ASSERT_GT(text.size(), 7u);
    EXPECT_EQ(text.substr(1, 2), ":\\") << text;
    EXPECT_EQ(text.substr(text.size() - 4), ".exe") << text;
    // The path names this very file.
    FILE *self = open_file(path, "rb");
    ASSERT_NE(self, nullptr) << text;
    EXPECT_EQ(std::fclose(self), 0);
}

TEST(ExecutablePath, RefusesABufferTooSmall)
{
    char path[8];
    EXPECT_EQ(executable_path(path, sizeof path), exe_too_long);
}

struct open_case {
    const char *path, *mode;
};

// A device that the name check misses still never opens as a file.
TEST(OpenFile, RefusesADevice)
{
    // clang-format off
    const open_case cases[] = {
        {"NUL",        "w"},
        {"nul",        "a"},
        {"\\\\.\\NUL", "r"},
    };
    // clang-format on
    for (const open_case &c : cases) {
        FILE *stream = open_file(c.path, c.mode);
        EXPECT_EQ(stream, nullptr) << c.path << " opened with " << c.mode;
        if (stream != nullptr)
            (void)std::fclose(stream); // failed above already; only freed here
    }
}

// Reads a whole file in binary mode, so "\r\n" stays visible.
std::string binary_content(const std::string &path)
{
    std::string content;
    FILE *stream = open_file(path.c_str(), "rb");
    if (stream == nullptr)
        return "(not opened)";
    char buffer[256];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        content.append(buffer, got);
    EXPECT_EQ(std::fclose(stream), 0);
    return content;
}

struct folder_case {
    const char *label, *name;
};

void PrintTo(const folder_case &c, std::ostream *os)
{
    *os << c.label;
}

// A scratch folder in the working folder, named in UTF-8 with characters
// that narrowing to bytes or to the ANSI code page would garble.
class Folder : public testing::TestWithParam<folder_case> {
  protected:
    void SetUp() override
    {
        // Tests run side by side: each has a folder of its own.
        std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = test.substr(0, test.find('/')) + "-" + GetParam().name;
        file = folder + "\\f.txt";
        clean();
    }
    void TearDown() override
    {
        clean();
    }
    void clean()
    {
        remove_file(file.c_str());
        RemoveDirectoryW(wide(folder).c_str());
    }
    // What Windows itself sees under the UTF-16 form of a name.
    static DWORD attributes(const std::string &path)
    {
        return GetFileAttributesW(wide(path).c_str());
    }
    static std::wstring wide(const std::string &text)
    {
        wchar_t buffer[path_size];
        if (MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, buffer, path_size) <= 0)
            return L"";
        return buffer;
    }
    std::string folder, file;
};

TEST_P(Folder, IsMadeOnceAndNeedsItsParent)
{
    EXPECT_EQ(create_folder(folder.c_str()), 0);
    EXPECT_EQ(attributes(folder), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(create_folder(folder.c_str()), EEXIST);
    EXPECT_EQ(create_folder((folder + "\\missing\\outputs\\").c_str()), ENOENT);
    FILE *stream = open_file(file.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fclose(stream), 0);
    // Below a file, as below a missing folder; Linux says ENOTDIR here.
    EXPECT_EQ(create_folder((file + "\\outputs\\").c_str()), ENOENT);
    EXPECT_EQ(create_folder(file.c_str()), EEXIST);
}

TEST_P(Folder, HoldsTextFilesThatCanBeCutAndRemoved)
{
    ASSERT_EQ(create_folder(folder.c_str()), 0);
    EXPECT_FALSE(file_exists(file.c_str()));
    FILE *stream = open_file(file.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    ASSERT_GE(std::fputs("ab\ncd\n", stream), 0);
    ASSERT_EQ(std::fclose(stream), 0);
    EXPECT_NE(attributes(file), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(binary_content(file), "ab\r\ncd\r\n");
    EXPECT_TRUE(file_exists(file.c_str()));

    // The result file: opened without emptying, locked, measured, and
    // written with its line ends as the text mode stores them, read back,
    // and cut.
    EXPECT_TRUE(crlf_line_ends);
    result_file held;
    ASSERT_EQ(open_result(file.c_str(), held), file_opened);
    EXPECT_FALSE(held.created);
    EXPECT_EQ(try_lock(held), lock_taken);
    file_facts facts;
    EXPECT_TRUE(look_at(held, facts));
    EXPECT_EQ(facts.length, 8);
    EXPECT_TRUE(held.readable);
    EXPECT_TRUE(write_bytes(held, "x\r\n", 3, 4));
    EXPECT_TRUE(cut_file(held, 7));
    EXPECT_TRUE(flush_file(held));
    char bytes[4] = {};
    EXPECT_TRUE(read_bytes(held, bytes, 3, 1));
    EXPECT_EQ(std::string(bytes), "b\r\n");
    EXPECT_TRUE(close_result(held));
    EXPECT_EQ(binary_content(file), "ab\r\nx\r\n");
    ASSERT_EQ(open_result(file.c_str(), held), file_opened);
    // The part past the old end alone, then the rest.
    const char stored[] = "a longer\r\ntext\r\n";
    EXPECT_TRUE(write_bytes(held, stored + 7, 9, 7));
    EXPECT_TRUE(write_bytes(held, stored, 7, 0));
    EXPECT_TRUE(write_bytes(held, "A", 1, 0));
    EXPECT_TRUE(close_result(held));
    EXPECT_EQ(binary_content(file), "A longer\r\ntext\r\n");

    EXPECT_TRUE(remove_file(file.c_str()));
    EXPECT_FALSE(file_exists(file.c_str()));
    EXPECT_EQ(open_file(file.c_str(), "r"), nullptr);
    EXPECT_FALSE(remove_file(file.c_str()));
}

TEST_P(Folder, IsNeverOpenedAsAFile)
{
    ASSERT_EQ(create_folder(folder.c_str()), 0);
    EXPECT_EQ(open_file(folder.c_str(), "r"), nullptr);
    result_file held;
    EXPECT_EQ(open_result(folder.c_str(), held), file_not_opened);
    EXPECT_FALSE(file_exists(folder.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Names, Folder,
                         testing::Values(folder_case{"Kovac", "Kov\xc3\xa1\xc4\x8d"},
                                         folder_case{"siska", "\xc5\xa1i\xc5\xa1ka"},
                                         folder_case{"plain", "plain"}),
                         [](const testing::TestParamInfo<folder_case> &info) {
                             return std::string(info.param.label);
                         });

struct console_text_case {
    const char *name;
    std::wstring units; // as the console gives them
    std::string bytes;
};

TEST(ConsoleText, GivesEachCharacterAsUtf8)
{
    // clang-format off
    const console_text_case cases[] = {
        {"s-caron and a-acute", L"\x0161i\x0161ka \x00e1\r\n", "\xc5\xa1i\xc5\xa1ka \xc3\xa1\r\n"},
        {"a pair of units is one character", L"\xd83d\xde00\r\n", "\xf0\x9f\x98\x80\r\n"},
        {"a lone half of a pair", L"a\xd83d", "a\xef\xbf\xbd"},
        {"nothing", L"", ""},
    };
    // clang-format on
    for (const console_text_case &c : cases) {
        SCOPED_TRACE(c.name);
        char text[64];
        int bytes = console_text(c.units.data(), int(c.units.size()), text, sizeof text);
        EXPECT_EQ(std::string(text, size_t(bytes)), c.bytes);
    }
    // Bytes that do not fit give none.
    char small[3];
    EXPECT_EQ(console_text(L"\xd83d\xde00", 2, small, sizeof small), 0);
}

struct code_page_case {
    const char *name;
    std::string typed, text;
};

// Without a console, as here, bytes that are no UTF-8 are read in the OEM
// code page: 437 under wine.
TEST(TypedText, KeepsUtf8AndReadsOtherBytesInTheOemCodePage)
{
    ASSERT_EQ(GetConsoleCP(), 0u) << "the tests run without a console";
    ASSERT_EQ(GetOEMCP(), 437u);
    // clang-format off
    const code_page_case cases[] = {
        {"ASCII", "vysl", "vysl"},
        {"UTF-8 s-caron-i-s-caron-k-a", "\xc5\xa1i\xc5\xa1ka", "\xc5\xa1i\xc5\xa1ka"},
        {"UTF-8 beyond U+FFFF", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"437: c-cedilla, a-acute, e-acute", "\x87\xa0\x82", "\xc3\xa7\xc3\xa1\xc3\xa9"},
        {"852's s-caron is 437's tau", "\xe7i\xe7ka", "\xcf\x84i\xcf\x84ka"},
        {"half a UTF-8 letter makes it all 437", "a\xc4\x8d\xc4", "a\xe2\x94\x80\xc3\xac\xe2\x94\x80"},
        {"box drawing at the top of 437", "\xdb\xff", "\xe2\x96\x88\xc2\xa0"},
    };
    // clang-format on
    for (const code_page_case &c : cases) {
        SCOPED_TRACE(c.name);
        char text[typed_utf8_size(16)];
        int length = typed_as_utf8(c.typed.data(), int(c.typed.size()), text, int(sizeof text));
        EXPECT_EQ(std::string(text, size_t(length > 0 ? length : 0)), c.text);
    }
}

// What reaches standard output when it is no console: the UTF-8 bytes.
TEST(WriteText, WritesTheBytesWhenOutputIsNoConsole)
{
    ASSERT_EQ(GetConsoleCP(), 0u) << "the tests run without a console";
    testing::internal::CaptureStdout();
    bool written = write_text("Subor \xc5\xa1i\xc5\xa1ka.txt sa nepodarilo otvorit.\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(written);
    EXPECT_EQ(out, "Subor \xc5\xa1i\xc5\xa1ka.txt sa nepodarilo otvorit.\n");
}

} // namespace
