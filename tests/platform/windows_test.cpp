// The Windows calls behind platform.h: UTF-8 paths reach the wide calls
// without loss, lengths are counted in UTF-16 units, files are in text mode,
// and devices are never taken for files.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"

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
    const length_case cases[] = {
        {"drive and backslash", "C:\\", 3, 3},
        {"c-caron and a-acute take two bytes, one unit each", "Kov\xc3\xa1\xc4\x8d", 7, 5},
        {"s-caron", "\xc5\xa1i\xc5\xa1ka", 7, 5},
        {"beyond U+FFFF: four bytes, two units", "\xf0\x9f\x98\x80", 4, 2},
        {"only the first bytes count", "ab\\cd", 3, 3},
        {"nothing", "", 0, 0},
    };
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

struct device_case {
    const char *name;
    bool device;
};

// Windows keeps these names for devices, whatever follows the first dot.
TEST(NamesDevice, ByThePartBeforeTheFirstDot)
{
    const device_case cases[] = {
        {"nul", true},
        {"NUL.txt", true},
        {"Nul.x.txt", true},
        {"con.txt", true},
        {"conin$.txt", true},
        {"CONOUT$", true},
        {"prn.txt", true},
        {"aux.txt", true},
        {"com0.txt", true},
        {"COM1", true},
        {"com9.txt", true},
        {"lpt0.txt", true},
        {"LPT9.txt", true},
        {"com\xc2\xb9.txt", true},
        {"COM\xc2\xb2", true},
        {"lpt\xc2\xb3.txt", true},
        {"console.txt", false},
        {"nulx.txt", false},
        {"xnul.txt", false},
        {"conin.txt", false},
        {"com10.txt", false},
        {"com.txt", false},
        {"lpt.txt", false},
        {"comx.txt", false},
        // A superscript 4 and an acute accent are no port numbers.
        {"com\xe2\x81\xb4.txt", false},
        {"com\xc2\xb4.txt", false},
        {"com\xc2\xb9"
         "0.txt",
         false},
        {".nul.txt", false},
        {"", false},
    };
    for (const device_case &c : cases)
        EXPECT_EQ(names_device(c.name), c.device) << c.name;
}

struct open_case {
    const char *path, *mode;
};

// A device that the name check misses still never opens as a file.
TEST(OpenFile, RefusesADevice)
{
    const open_case cases[] = {{"NUL", "w"}, {"nul", "a"}, {"\\\\.\\NUL", "r"}};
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
    EXPECT_EQ(make_folder(folder.c_str()), 0);
    EXPECT_EQ(attributes(folder), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(make_folder(folder.c_str()), EEXIST);
    EXPECT_EQ(make_folder((folder + "\\missing\\outputs\\").c_str()), ENOENT);
    FILE *stream = open_file(file.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fclose(stream), 0);
    // Below a file, as below a missing folder; Linux says ENOTDIR here.
    EXPECT_EQ(make_folder((file + "\\outputs\\").c_str()), ENOENT);
    EXPECT_EQ(make_folder(file.c_str()), EEXIST);
}

TEST_P(Folder, HoldsTextFilesThatCanBeCutAndRemoved)
{
    ASSERT_EQ(make_folder(folder.c_str()), 0);
    EXPECT_FALSE(file_exists(file.c_str()));
    FILE *stream = open_file(file.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    ASSERT_GE(std::fputs("ab\ncd\n", stream), 0);
    ASSERT_EQ(std::fclose(stream), 0);
    EXPECT_NE(attributes(file), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(binary_content(file), "ab\r\ncd\r\n");
    EXPECT_TRUE(file_exists(file.c_str()));

    stream = open_file(file.c_str(), "a");
    ASSERT_NE(stream, nullptr);
    long long length = -1;
    EXPECT_TRUE(file_length(stream, length));
    EXPECT_EQ(length, 8);
    ASSERT_EQ(std::fclose(stream), 0);

    EXPECT_TRUE(cut_file(file.c_str(), 4));
    EXPECT_EQ(binary_content(file), "ab\r\n");
    EXPECT_TRUE(remove_file(file.c_str()));
    EXPECT_FALSE(file_exists(file.c_str()));
    EXPECT_EQ(open_file(file.c_str(), "r"), nullptr);
    EXPECT_FALSE(remove_file(file.c_str()));
    EXPECT_FALSE(cut_file(file.c_str(), 0));
}

TEST_P(Folder, IsNeverOpenedAsAFile)
{
    ASSERT_EQ(make_folder(folder.c_str()), 0);
    EXPECT_EQ(open_file(folder.c_str(), "r"), nullptr);
    EXPECT_FALSE(file_exists(folder.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Names, Folder,
                         testing::Values(folder_case{"Kovac", "Kov\xc3\xa1\xc4\x8d"},
                                         folder_case{"siska", "\xc5\xa1i\xc5\xa1ka"},
                                         folder_case{"plain", "plain"}),
                         [](const testing::TestParamInfo<folder_case> &info) {
                             return std::string(info.param.label);
                         });

} // namespace
