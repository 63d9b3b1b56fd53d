// Scratch files for the unit tests.
#include "support/scratch_file.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// Tests run side by side in one folder, each in a process of its own: the
// test's name keeps their files apart.
std::string scratch_path()
{
    static int count = 0;
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        test == nullptr ? "none" : std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '-');
    return "scratch-" + name + "-" + std::to_string(++count) + ".txt";
}

} // namespace

scratch_file::scratch_file(const std::string &content) : path(scratch_path())
{
    FILE *stream = open_file(path.c_str(), "wb");
    if (stream == nullptr) {
        ADD_FAILURE() << "cannot make " << path;
        return;
    }
    if (std::fwrite(content.data(), 1, content.size(), stream) != content.size())
        ADD_FAILURE() << "cannot write " << path;
    if (std::fclose(stream) != 0)
        ADD_FAILURE() << "cannot close " << path;
}

scratch_file::~scratch_file()
{
    remove_file(path.c_str());
}

std::string text_content(const std::string &path)
{
    std::string content;
    FILE *stream = open_file(path.c_str(), "r");
    if (stream == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return content;
    }
    for (int c; (c = std::fgetc(stream)) != EOF;)
        content += char(c);
    EXPECT_EQ(std::fclose(stream), 0);
    return content;
}
