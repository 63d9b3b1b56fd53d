// The result file dialogue, driven in-process over typed lines: each choice,
// a new name that exists, the end of the input, a refused name, and files
// that cannot be opened or written.
#include "app/save_result.h"
#include "platform/platform.h"
#include "support/printers.h"
#include "support/scratch_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// The typed lines, handed out a line at a time as standard input gives them.
struct typed_lines {
    std::string text;
    // Index of the first byte not yet handed out; once it equals text.size() the input is used up.
    size_t at = 0;
};
// give_line is passed to save_result as a plain function and gets no context argument, so its
// input and position live here, and save must reset them before each run.
typed_lines typed;

// Hands out one line per call and moves the shared position past it. With "3 vysl\n2\n" the first
// call gives 7 bytes and last false, the second gives 2 bytes and last true.
int give_line(char *buffer, int size, bool &last)
{
    size_t line_end = typed.text.find('\n', typed.at);
    size_t count =
        line_end == std::string::npos ? typed.text.size() - typed.at : line_end + 1 - typed.at;
    // A line longer than the buffer is cut here, and its remainder is what the next call starts
    // with.
    count = std::min(count, size_t(size));
    std::copy_n(typed.text.data() + typed.at, count, buffer);
    typed.at += count;
    // last comes together with the final bytes, not with an empty read after them: "1\n" gives two
    // bytes and last true at once, so the dialogue has to act on the answer before it heeds the
    // end. Empty text gives 0 bytes and last true.
    last = typed.at == typed.text.size();
    return int(count);
}

using files = std::map<std::string, std::string>;

// A folder of the test's own with an outputs folder in it, removed at the
// end. Names are UTF-8, as the program's paths are.
struct outputs_folder {
    std::string folder, outputs;
    outputs_folder()
    {
        const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
        // The name is relative to the current folder and the same for every object made in one
        // test, so one object must be gone before the same test makes the next.
        folder = std::string("scratch-") + test->test_suite_name() + "." + test->name();
        outputs = folder + separator + "outputs" + separator;
        // A run that stopped before its destructor leaves files behind, and held would count them.
        fs::remove_all(fs::u8path(folder));
        fs::create_directories(fs::u8path(outputs));
    }
    ~outputs_folder()
    {
        // With an error code, remove_all reports a failed removal without throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(fs::u8path(folder), ignored);
    }
    // A copy's destructor would remove the folder while the first object still uses it.
    outputs_folder(const outputs_folder &) = delete;
    outputs_folder &operator=(const outputs_folder &) = delete;

    // The files, and the folders where the content is "(folder)".
    void put(const files &put_there) const
    {
        for (const auto &[name, content] : put_there) {
            if (content == "(folder)") {
                fs::create_directory(fs::u8path(outputs + name));
                continue;
            }
            // Text mode, so that an earlier file has the same line ends as the program's own and
            // compares equal when held reads it back.
            FILE *stream = open_file((outputs + name).c_str(), "w");
            // A failed ASSERT returns from put only; the calling test goes on with the files made
            // so far.
            ASSERT_NE(stream, nullptr) << name;
            EXPECT_GE(std::fputs(content.c_str(), stream), 0) << name;
            EXPECT_EQ(std::fclose(stream), 0) << name;
        }
    }

    // Every file in the outputs folder and what it holds, read in text mode.
    files held() const
    {
        files found;
        for (const fs::directory_entry &entry : fs::directory_iterator(fs::u8path(outputs))) {
            std::string name = entry.path().filename().u8string();
            // Folders get the same marker that put takes, so one map describes the state before
            // and after. Comparing whole maps also catches a stray file, and the order in which
            // the folder is listed does not matter.
            found[name] = entry.is_directory() ? "(folder)" : text_content(outputs + name);
        }
        return found;
    }
};

// The console form of a small report; the file keeps it and a line feed.
const std::string report_text = "Vysledna matica C=A*B je:\n\n      5.00\n";
// report_text already ends in a line feed, so the stored report ends in an empty line.
const std::string kept = report_text + "\n";
const std::string old = "an earlier report\n\n";
// It has no empty line at its end, so the expected other + kept shows that appending puts nothing
// between the two reports.
const std::string other = "another file\n";

struct run {
    save_outcome outcome;
    std::string name, output_file, shown;
};

// save_result over the typed text, as main calls it.
run save(const outputs_folder &folder, const std::string &text, const std::string &report)
{
    typed = typed_lines{text, 0};
    static char buffer[report_size + 1];
    static char replaced[stored_report_size];
    static char stored[stored_report_size];
    std::copy(report.begin(), report.end(), buffer);
    char output_file[path_size], name[name_size] = "VYSLEDOK.TXT";
    std::string path = folder.outputs + name;
    if (path.size() >= sizeof output_file) {
        ADD_FAILURE() << "the scratch folder's path is too long: " << path;
        return {};
    }
    std::copy(path.c_str(), path.c_str() + path.size() + 1, output_file);
    testing::internal::CaptureStdout();
    save_outcome outcome = save_result(buffer, int(report.size()), replaced, stored, give_line,
                                       output_file, folder.outputs.c_str(), false, name);
    std::cout.flush();
    EXPECT_EQ(std::fflush(stdout), 0);
    return {outcome, name, output_file, testing::internal::GetCapturedStdout()};
}

// Counts how often the choice was asked for. The request for a new name is not counted, which is
// why "3\n" followed by the end of the input expects 1.
int prompts(const std::string &shown)
{
    int count = 0;
    for (size_t at = shown.find("Volba="); at != std::string::npos;
         at = shown.find("Volba=", at + 1))
        count++;
    return count;
}

struct dialogue_case {
    const char *name;
    files before;
    std::string typed;
    save_outcome outcome;
    int prompts;
    std::string file; // the name save_result gives
    files after;
};

// Puts the case's files into folder and runs the dialogue over its typed
// lines, with the outcome it expects.
run save_case(outputs_folder &folder, const dialogue_case &c)
{
    folder.put(c.before);
    run result = save(folder, c.typed, report_text);
    EXPECT_EQ(result.outcome, c.outcome);
    return result;
}

const std::string s_caron = "\xc5\xa1";
const std::string siska = s_caron + "i" + s_caron + "ka.txt";

TEST(SaveResult, DialogueOverTypedLines)
{
    // clang-format off
    const dialogue_case cases[] = {
        {"no file yet: no question",          {},                                            "",                  saved,              0, "VYSLEDOK.TXT", {{"VYSLEDOK.TXT", kept}}},
        {"1 overwrites",                      {{"VYSLEDOK.TXT", old}},                       "1\n",               saved,              1, "VYSLEDOK.TXT", {{"VYSLEDOK.TXT", kept}}},
        {"1 over a longer file cuts it",      {{"VYSLEDOK.TXT", old + old + old}},           "1\n",               saved,              1, "VYSLEDOK.TXT", {{"VYSLEDOK.TXT", kept}}},
        {"2 appends",                         {{"VYSLEDOK.TXT", old}},                       "2\n",               saved,              1, "VYSLEDOK.TXT", {{"VYSLEDOK.TXT", old + kept}}},
        {"numbers outside 1 to 3 ask again",  {{"VYSLEDOK.TXT", old}},                       "0\n4\nnie\n2\n",    saved,              4, "VYSLEDOK.TXT", {{"VYSLEDOK.TXT", old + kept}}},
        {"3 and a new name",                  {{"VYSLEDOK.TXT", old}},                       "3 vysl\n",          saved,              1, "vysl.txt",     {{"VYSLEDOK.TXT", old}, {"vysl.txt", kept}}},
        {"a Slovak name on its own line",     {{"VYSLEDOK.TXT", old}},                       "3\n\xc5\xa1i\xc5\xa1ka\n",
                                                                                                                  saved,              1, siska,          {{"VYSLEDOK.TXT", old}, {siska, kept}}},
        {"a new name that exists, then 2",    {{"VYSLEDOK.TXT", old}, {"vysl.txt", other}},  "3 vysl\n2\n",       saved,              2, "vysl.txt",     {{"VYSLEDOK.TXT", old}, {"vysl.txt", other + kept}}},
        {"a new name that exists, then 1",    {{"VYSLEDOK.TXT", old}, {"vysl.txt", other}},  "3 vysl\n1\n",       saved,              2, "vysl.txt",     {{"VYSLEDOK.TXT", old}, {"vysl.txt", kept}}},
        {"a new name that exists, then another",
                                              {{"VYSLEDOK.TXT", old}, {"vysl.txt", other}},  "3 vysl\n3 nove\n",  saved,              2, "nove.txt",     {{"VYSLEDOK.TXT", old}, {"vysl.txt", other}, {"nove.txt", kept}}},
        {"the end at Volba=",                 {{"VYSLEDOK.TXT", old}},                       "",                  input_ended,        1, "VYSLEDOK.TXT", {{"VYSLEDOK.TXT", old}}},
        {"the end after a word",              {{"VYSLEDOK.TXT", old}},                       "nie\n",             input_ended,        2, "VYSLEDOK.TXT", {{"VYSLEDOK.TXT", old}}},
        {"the end at the name",               {{"VYSLEDOK.TXT", old}},                       "3\n",               input_ended,        1, "VYSLEDOK.TXT", {{"VYSLEDOK.TXT", old}}},
        {"the end at a second Volba=",        {{"VYSLEDOK.TXT", old}, {"vysl.txt", other}},  "3 vysl\n",          input_ended,        2, "vysl.txt",     {{"VYSLEDOK.TXT", old}, {"vysl.txt", other}}},
        {"a separator in the name",           {{"VYSLEDOK.TXT", old}},                       "3 a/b\n",           name_refused,       1, "a/b.txt",      {{"VYSLEDOK.TXT", old}}},
        {"a folder where the file would be",  {{"VYSLEDOK.TXT", "(folder)"}},                                        "",                  result_not_opened,  0, "VYSLEDOK.TXT", {{"VYSLEDOK.TXT", "(folder)"}}},
        {"a folder of the new name",          {{"VYSLEDOK.TXT", old}, {"dir.txt", "(folder)"}},                    "3 dir\n",           result_not_opened,  1, "dir.txt",      {{"VYSLEDOK.TXT", old}, {"dir.txt", "(folder)"}}},
    };
    // clang-format on
    for (const dialogue_case &c : cases) {
        SCOPED_TRACE(c.name);
        outputs_folder folder;
        run result = save_case(folder, c);
        EXPECT_EQ(prompts(result.shown), c.prompts);
        EXPECT_EQ(result.name, c.file);
        if (c.outcome == saved || c.outcome == result_not_opened) {
            EXPECT_EQ(result.output_file, folder.outputs + c.file);
        }
        EXPECT_EQ(folder.held(), c.after);
    }
}

// A report as long as its buffer holds leaves whole, with its line feed.
TEST(SaveResult, KeepsTheLongestReportWhole)
{
    std::string text;
    while (text.size() + 64 < size_t(report_size))
        text += std::string(63, 'x') + "\n";
    text += std::string(size_t(report_size) - 1 - text.size(), 'y');
    outputs_folder folder;
    run result = save(folder, "", text);
    EXPECT_EQ(result.outcome, saved);
    EXPECT_EQ(folder.held(), (files{{"VYSLEDOK.TXT", text + "\n"}}));
}

// The file's bytes as they are, whatever the system's line ends.
std::string stored_content(const std::string &path)
{
    std::ifstream stream(fs::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// text as the system's text files keep it.
std::string as_stored(const std::string &text)
{
    std::string stored;
    for (char c : text)
        stored += c == '\n' && crlf_line_ends ? std::string("\r\n") : std::string(1, c);
    return stored;
}

// Each way into the file stores the report's line ends as a text-mode write
// of the system would, so that the old bytes and the new read alike.
TEST(SaveResult, StoresLineEndsAsTheSystemsTextFiles)
{
    // clang-format off
    const dialogue_case cases[] = {
        {"a new file",               {},                                  "",   saved, 0, "VYSLEDOK.TXT", {{"VYSLEDOK.TXT", kept}}},
        {"1 over a shorter file",    {{"VYSLEDOK.TXT", "x\n"}},           "1\n", saved, 1, "VYSLEDOK.TXT", {{"VYSLEDOK.TXT", kept}}},
        {"1 over a longer file",     {{"VYSLEDOK.TXT", old + old + old}}, "1\n", saved, 1, "VYSLEDOK.TXT", {{"VYSLEDOK.TXT", kept}}},
        {"2 after the old bytes",    {{"VYSLEDOK.TXT", old}},             "2\n", saved, 1, "VYSLEDOK.TXT", {{"VYSLEDOK.TXT", old + kept}}},
    };
    // clang-format on
    for (const dialogue_case &c : cases) {
        SCOPED_TRACE(c.name);
        outputs_folder folder;
        (void)save_case(folder, c);
        for (const auto &[name, content] : c.after)
            EXPECT_EQ(stored_content(folder.outputs + name), as_stored(content)) << name;
    }
}

#ifdef MATICE_FULL_DEVICE
// A result file that takes no byte: the write fails, and a file that was
// there stays.
TEST(SaveResult, AFailedWriteIsNotSaved)
{
    outputs_folder folder;
    fs::create_symlink(MATICE_FULL_DEVICE, fs::u8path(folder.outputs + "VYSLEDOK.TXT"));
    for (const char *choice : {"1\n", "2\n"}) {
        SCOPED_TRACE(choice);
        run result = save(folder, choice, report_text);
        EXPECT_EQ(result.outcome, result_not_written);
        EXPECT_EQ(result.name, "VYSLEDOK.TXT");
        EXPECT_TRUE(fs::is_symlink(fs::u8path(folder.outputs + "VYSLEDOK.TXT")));
    }
}
#endif

} // namespace
