// What only the Windows build has, run against matice.exe under wine:
// folders named with Slovak letters, paths measured in UTF-16 units as
// Windows shows them (Z: for the Unix root, backslashes), in a new file
// name the Windows separators and the names Windows keeps for devices, a
// console that holds only standard error, and a result file another program
// holds without sharing (MATICE_HOLD_FILE: the hold_file.exe of the Windows
// build).
#include "harness.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <unistd.h>

namespace {

using e2e::asked;
using e2e::banner;
using e2e::name_prompt;
using e2e::native;
using e2e::report;
using e2e::volba;

const std::string too_long = "Cesta k exe-suboru je prilis dlha.\n";

class Windows : public testing::Test {
  protected:
    void SetUp() override
    {
        if (!e2e::windows_build() || native("\n") != "\r\n")
            GTEST_SKIP() << "for the Windows build under wine (MATICE_EMULATOR, MATICE_LINE_END)";
    }
};

// UTF-16 units of UTF-8 text: one for each character, two beyond U+FFFF.
int units(const std::string &text)
{
    int count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80 ? ((c & 0xF8) == 0xF0 ? 2 : 1) : 0;
    return count;
}

// How Windows counts a Unix folder under wine: "Z:" before it, and the
// trailing backslash.
int windows_units(const std::string &folder)
{
    return 2 + units(folder) + 1;
}

// A place below root made of letter, so that root/place as Windows shows it,
// with its trailing backslash, is exactly total units long.
std::string place_of(const std::string &root, int total, const std::string &letter)
{
    std::string place;
    int missing = total - windows_units(root);
    while (missing > 0) {
        // One unit for the separator; a Unix name holds at most 255 bytes.
        int count = std::min(missing - 1, 100);
        std::string part;
        for (int i = 0; i < count; i++)
            part += letter;
        place += (place.empty() ? "" : "/") + part;
        missing -= count + 1;
    }
    return place;
}

// A program folder whose folder is exactly total units long as Windows
// counts it.
e2e::program_folder folder_of_units(int total, const std::string &letter)
{
    e2e::program_folder probe = e2e::make_program_folder(nullptr);
    std::string place = place_of(probe.root, total, letter);
    e2e::program_folder folder = e2e::make_program_folder(e2e::example_input, place);
    EXPECT_EQ(windows_units(folder.home), total) << folder.home;
    return folder;
}

TEST_F(Windows, WorksFullyInFoldersWithSlovakLetters)
{
    for (const char *name : {"Kov\xc3\xa1\xc4\x8d", "\xc5\xa1i\xc5\xa1ka"}) {
        SCOPED_TRACE(name);
        e2e::program_folder folder = e2e::make_program_folder(e2e::example_input, name);
        e2e::run_result first = e2e::run(folder);
        EXPECT_TRUE(first.exited);
        EXPECT_EQ(first.status, 0);
        EXPECT_EQ(first.out, native(banner + report));
        EXPECT_EQ(first.err, "");
        EXPECT_TRUE(e2e::same_entries(
            e2e::output_files(folder),
            (std::map<std::string, std::string>{{"VYSLEDOK.TXT", native(report + "\n")}})));

        // The second run finds the file there and appends to it.
        e2e::run_options options;
        options.input = "2\n";
        e2e::run_result second = e2e::run(folder, options);
        EXPECT_EQ(second.status, 0);
        EXPECT_EQ(second.out, native(asked + volba));
        EXPECT_TRUE(
            e2e::same_entries(e2e::output_files(folder),
                              (std::map<std::string, std::string>{
                                  {"VYSLEDOK.TXT", native(report + "\n" + report + "\n")}})));
    }
}

struct folder_case {
    const char *name;
    int units;          // the folder as Windows shows it, backslash included
    const char *letter; // what the folder's names are made of
    bool works;
};

TEST_F(Windows, RefusesAFolderOfMoreThan234Units)
{
    // The folder, "outputs\" and a 12-character name must fit in 254 units.
    // A c-caron is one unit but two bytes: the limit is not one of bytes.
    // clang-format off
    const folder_case cases[] = {
        {"234 units, 468 bytes", 234, "\xc4\x8d", true},
        {"235 units",            235, "\xc4\x8d", false},
        {"235 units of ASCII",   235, "x",        false},
    };
    // clang-format on
    for (const folder_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = folder_of_units(c.units, c.letter);
        e2e::run_result result = e2e::run(folder);
        if (c.works) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, native(banner + report));
            EXPECT_EQ(e2e::output_files(folder).size(), 1u);
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, native(banner + too_long));
            EXPECT_FALSE(e2e::exists(e2e::outputs(folder)));
        }
    }
}

struct exe_case {
    const char *name;
    int units; // the executable's full path as Windows shows it
    bool works;
};

TEST_F(Windows, RefusesAnExecutablePathCutAt255Units)
{
    // A long file name in a short folder: the folder itself is well within
    // its limit, so only the cut can refuse these.
    // clang-format off
    const exe_case cases[] = {
        {"254 units fit the 255-unit buffer", 254, true},
        {"255 units are cut", 255, false},
        {"300 units are cut", 300, false},
    };
    // clang-format on
    for (const exe_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder =
            e2e::make_program_folder(e2e::example_input, std::string(60, 'f'));
        std::string name(size_t(c.units - windows_units(folder.home) - 4), 'm');
        e2e::program_folder renamed = folder;
        renamed.exe = folder.home + "/" + name + ".exe";
        EXPECT_EQ(std::rename(folder.exe.c_str(), renamed.exe.c_str()), 0) << renamed.exe;
        e2e::run_result result = e2e::run(renamed);
        if (c.works) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, native(banner + report));
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, native(banner + too_long));
            EXPECT_FALSE(e2e::exists(e2e::outputs(folder)));
        }
    }
}

// Choice 3 with name is refused before anything is opened: its message,
// status 1, and nothing changed.
void expect_name_refused(const char *name)
{
    SCOPED_TRACE(name);
    e2e::program_folder folder = e2e::make_program_folder();
    e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", "old\n");
    std::map<std::string, std::string> before = e2e::snapshot(folder.root);
    e2e::run_options options;
    options.input = std::string("3\n") + name + "\n";
    e2e::run_result result = e2e::run(folder, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, native(asked + volba + name_prompt + "Subor " + name +
                                 ".txt sa nepodarilo otvorit.\n"));
    EXPECT_TRUE(e2e::same_entries(e2e::snapshot(folder.root), before));
}

TEST_F(Windows, RefusesANewNameThatLeadsOutOfTheOutputsFolder)
{
    // Each of these would name a file in another folder, or a stream of one.
    for (const char *name : {"ab\\cd", "..\\hore", "ab/cd", "ab:cd", "C:hore"})
        expect_name_refused(name);
}

// What COM1 of the wine prefix leads to; "" when it cannot be told.
std::string com1_target()
{
    const char *prefix = std::getenv("WINEPREFIX");
    std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    std::string link =
        (prefix != nullptr ? std::string(prefix) : home + "/.wine") + "/dosdevices/com1";
    char target[PATH_MAX];
    ssize_t length = readlink(link.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, size_t(length)) : "";
}

TEST_F(Windows, RefusesANewNameThatIsADevice)
{
    // wine sends COM1, and AUX with it, to a serial port of the machine.
    ASSERT_EQ(com1_target(), "/dev/null")
        << "map COM1 of the wine prefix to /dev/null first, as tests/stages/30-windows.sh does";
    // Under wine with pipes, con fails to open by itself; in a console it
    // is the screen. com¹ is a file under wine, but a device on Windows.
    for (const char *name : {"nul", "aux", "com1", "nul.x", "con", "com\xc2\xb9"})
        expect_name_refused(name);
}

// Names that only begin like a device are files.
TEST_F(Windows, WritesANewNameThatOnlyLooksLikeADevice)
{
    for (const char *name : {"console", "nulx", "com10"}) {
        SCOPED_TRACE(name);
        e2e::program_folder folder = e2e::make_program_folder();
        e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", "old\n");
        e2e::run_options options;
        options.input = std::string("3\n") + name + "\n";
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, native(asked + volba + name_prompt));
        EXPECT_EQ(
            e2e::output_files(folder),
            (std::map<std::string, std::string>{{"VYSLEDOK.TXT", "old\n"},
                                                {std::string(name) + ".txt", native(e2e::saved)}}));
    }
}

// A program started from a terminal that has no Windows console of its own
// (mintty without a pseudo console, an editor's run pane) gets a console
// that nobody sees, with pipes as its standard handles. With standard input
// and output pipes and only standard error on a console, the final wait
// asks for no key and the run ends by itself.
struct hidden_console_case {
    const char *name;
    const char *input;
    bool earlier; // VYSLEDOK.TXT there before
    std::string keys, out;
    int status;
};

TEST_F(Windows, NoKeyAskedOfAConsoleThatHoldsOnlyStandardError)
{
    // clang-format off
    const hidden_console_case cases[] = {
        {"complete run",  e2e::example_input, false, "",    banner + report,  0},
        {"after a choice", e2e::example_input, true, "2\n", asked + volba,   0},
        {"no input file", nullptr,            false, "",
         banner + "Subor MATICE.TXT sa nepodarilo otvorit.\n", 1},
    };
    // clang-format on
    for (const hidden_console_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder(c.input);
        if (c.earlier)
            e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", native("old\n"));
        e2e::run_options options;
        options.terminal = true;
        options.on_terminal = {2};
        options.input = c.keys;
        // A run that waits for a key is killed here.
        options.timeout = 10;
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_FALSE(result.timed_out) << "it waited for a key that nobody can type";
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, native(c.out));
    }
}

// Starts hold_file.exe (holder) in the program's folder on the file of
// outputs/, with its arguments after the file, and waits until it holds it.
bool start_holding(e2e::process &h, const e2e::program_folder &folder, const char *holder,
                   const std::string &file, std::vector<std::string> more, int timeout)
{
    e2e::program_folder holding = folder;
    holding.exe = holder;
    e2e::run_options hold;
    hold.arguments = {"outputs\\" + file};
    hold.arguments.insert(hold.arguments.end(), more.begin(), more.end());
    hold.working_folder = folder.home;
    hold.keep_input_open = true;
    hold.timeout = timeout;
    e2e::start(h, holding, hold);
    return e2e::wait_for_shown(h, "holding", 20);
}

// VYSLEDOK.TXT held open without sharing by another program, as Excel holds
// the files it has open: it is there, so the menu asks; choices 1 and 2
// cannot open it and leave it as it was, and choice 3 writes the new name.
struct held_case {
    const char *name;
    std::string keys, out;
    int status;
    bool new_name; // vysl.txt written
};

TEST_F(Windows, ResultFileHeldByAnotherProgram)
{
    const char *holder = std::getenv("MATICE_HOLD_FILE");
    if (holder == nullptr || holder[0] == '\0')
        GTEST_SKIP() << "MATICE_HOLD_FILE names no hold_file.exe";
    const std::string not_opened = "Subor VYSLEDOK.TXT sa nepodarilo otvorit.\n";
    // clang-format off
    const held_case cases[] = {
        {"overwrite", "1\n",      asked + volba + not_opened,  1, false},
        {"append",    "2\n",      asked + volba + not_opened,  1, false},
        {"new name",  "3 vysl\n", asked + volba + name_prompt, 0, true},
    };
    // clang-format on
    for (const held_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", native("old\n"));

        // The holder, in the program's folder, until this case ends.
        e2e::process h;
        EXPECT_TRUE(start_holding(h, folder, holder, "VYSLEDOK.TXT", {"30"}, 40))
            << "hold_file.exe did not hold the file: " << h.result.err;

        e2e::run_options options;
        options.input = c.keys;
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, native(c.out));
        EXPECT_EQ(result.err, "");
        std::map<std::string, std::string> expected = {{"VYSLEDOK.TXT", native("old\n")}};
        if (c.new_name)
            expected["vysl.txt"] = native(e2e::saved);
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), expected));
        EXPECT_TRUE(e2e::still_running_after(h, 0)) << "the file was let go before the run ended";
    }
}

// From a pipe, a name that is no UTF-8 was written in the console's input
// code page, or without a console in the OEM one: 437 under wine. Its eight
// characters are counted once it is decoded.
TEST_F(Windows, NameBytesThatAreNoUtf8AreReadInTheOemCodePage)
{
    struct oem_case {
        const char *name;
        std::string typed, file;
    };
    // clang-format off
    const oem_case cases[] = {
        // c-cedilla, a, e-acute; 0xE7 is tau in 437 (s-caron in 852).
        {"437 letters",       "\x87" "a\x82\xe7",    "\xc3\xa7" "a\xc3\xa9\xcf\x84.txt"},
        {"nine letters of one byte keep eight", "\x82\x82\x82\x82\x82\x82\x82\x82\x82",
             "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.txt"},
        {"UTF-8 stays UTF-8", "\xc5\xa1i\xc5\xa1ka", "\xc5\xa1i\xc5\xa1ka.txt"},
    };
    // clang-format on
    for (const oem_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", native("old\n"));
        e2e::run_options options;
        options.input = "3\n" + c.typed + "\n";
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, native(asked + volba + name_prompt));
        std::map<std::string, std::string> expected = {{"VYSLEDOK.TXT", native("old\n")},
                                                       {c.file, native(e2e::saved)}};
        EXPECT_EQ(e2e::output_files(folder), expected);
    }
}

} // namespace
