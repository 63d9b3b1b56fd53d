// The program as a user meets it, one case per line: the input file, the
// result file there before, what is typed, and then the exact console bytes,
// the exit status and the files left in outputs/. No terminal is given, so
// the final wait returns at once. These cases hold on every system.
#include "harness.h"
#include "texts.h"

#include "matrix/matrix.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::asked;
using e2e::banner;
using e2e::input_ended;
using e2e::input_in_utf16;
using e2e::menu;
using e2e::name_prompt;
using e2e::report;
using e2e::saved;
using e2e::volba;
const std::string old = "an older report\n"; // VYSLEDOK.TXT before the run

// The report of a 1 x 1 pair, for inputs other than the example.
const char one_by_one[] = "1 1 2 1 1 3";
const std::string one_by_one_report = "Z textoveho suboru sa nacitali 2 matice.\n\n"
                                      "A:    2.00\n  \n"
                                      "B:    3.00\n  \n"
                                      "Vysledna matica C=A*B je:\n\n"
                                      "      6.00\n";

// A product that shows each step rounding to float: 4097 * 4097 is
// 16785409, stored as 16785408, and the sum is 0.00; a fused multiply-add
// would keep the 1.00.
const char rounded[] = "1 2 -4096 4097 2 1 4098 4097";
const std::string rounded_report = "Z textoveho suboru sa nacitali 2 matice.\n\n"
                                   "A:-4096.00 4097.00\n  \n"
                                   "B: 4098.00\n   4097.00\n  \n"
                                   "Vysledna matica C=A*B je:\n\n"
                                   "      0.00\n";
// inf * 0 is the processor's NaN, its sign as e2e::processor_nan says.
const char infinity_times_zero[] = "1 2 inf -4096 2 1 0 0";
const std::string nan_report = "Z textoveho suboru sa nacitali 2 matice.\n\n"
                               "A:     inf-4096.00\n  \n"
                               "B:    0.00\n      0.00\n  \n"
                               "Vysledna matica C=A*B je:\n\n"
                               "      -nan\n";

// An infinity and a not-a-number as A reads them; inf * 1 + nan * 0 is
// the NaN read, which is positive.
const std::string infinity_nan_report = "Z textoveho suboru sa nacitali 2 matice.\n\n"
                                        "A:     inf     nan\n  \n"
                                        "B:    1.00\n      0.00\n  \n"
                                        "Vysledna matica C=A*B je:\n\n"
                                        "       nan\n";

using files = std::map<std::string, std::string>;

// Why a count or an element that stopped at a comma was not read, and why a
// count with a full stop right after it.
const std::string decimal_comma = ", desatinne cisla sa pisu s bodkou (1.5, nie 1,5).\n";
const std::string decimal_count = ", rozmery sa pisu ako cele cisla (2, nie 2.0).\n";
const std::string utf16_refused =
    "Subor MATICE.TXT je v kodovani UTF-16, ulozte ho ako UTF-8 alebo ANSI.\n";

// The example with Windows line ends as PowerShell 5.1 ("> MATICE.TXT",
// Out-File) and Notepad's "Unicode" save it: UTF-16 with its byte order
// mark, little endian, or big endian.
std::string
utf16(bool little_endian,
      const std::string &text = "2 3\r\n1 2 3\r\n4 5 6\r\n3 2\r\n7 8\r\n9 10\r\n11 12\r\n")
{
    std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (char ch : text)
        bytes += little_endian ? std::string{ch, '\0'} : std::string{'\0', ch};
    return bytes;
}

struct program_case {
    std::string name;                  // a test name: letters, digits and '_'
    std::optional<std::string> input;  // MATICE.TXT; nullopt: no inputs folder
    std::optional<std::string> before; // outputs/VYSLEDOK.TXT before the run
    std::string keys;                  // standard input
    std::string out;                   // standard output
    int status;
    files after; // every entry of outputs/ afterwards
    std::vector<std::string> arguments = {};
};

// clang-format off
const program_case cases[] = {
    // The first run: no menu, a new result file.
    {"first_run",           e2e::example_input, std::nullopt, "",    banner + report, 0, {{"VYSLEDOK.TXT", saved}}},
    {"arguments_are_ignored", e2e::example_input, std::nullopt, "",
         banner + report, 0, {{"VYSLEDOK.TXT", saved}}, {"--help", "-h", "/?", "MATICE.TXT"}},
    {"other_input", one_by_one, std::nullopt, "",
         banner + one_by_one_report, 0, {{"VYSLEDOK.TXT", one_by_one_report + "\n"}}},
    {"every_step_rounds_to_float", rounded, std::nullopt, "",
         banner + rounded_report, 0, {{"VYSLEDOK.TXT", rounded_report + "\n"}}},
    // The NaN's sign is the processor's.
    {"infinity_times_zero", infinity_times_zero, std::nullopt, "",
         banner + nan_report, 0, {{"VYSLEDOK.TXT", nan_report + "\n"}}},
    // The dialogue when the result file exists.
    {"choice_1_overwrites", e2e::example_input, old,          "1\n", asked + volba, 0, {{"VYSLEDOK.TXT", saved}}},
    {"choice_1_over_a_longer_file_cuts_it", e2e::example_input, std::string(2000, 'o') + "\n", "1\n",
         asked + volba, 0, {{"VYSLEDOK.TXT", saved}}},
    {"choice_2_appends",    e2e::example_input, old, "2\n", asked + volba, 0, {{"VYSLEDOK.TXT", old + saved}}},
    {"choice_2_twice_keeps_the_empty_line", e2e::example_input, saved, "2\n",
         asked + volba, 0, {{"VYSLEDOK.TXT", saved + saved}}},
    {"choice_3_new_name", e2e::example_input, old, "3\nvysl\n",
         asked + volba + name_prompt, 0, {{"VYSLEDOK.TXT", old}, {"vysl.txt", saved}}},
    {"choice_3_name_on_the_choice_line", e2e::example_input, old, "3 vysl\n",
         asked + volba + name_prompt, 0, {{"VYSLEDOK.TXT", old}, {"vysl.txt", saved}}},
    {"choice_3_ten_letters_keep_eight", e2e::example_input, old, "3\nabcdefghij\n",
         asked + volba + name_prompt, 0, {{"VYSLEDOK.TXT", old}, {"abcdefgh.txt", saved}}},
    {"choice_3_case_kept_after_blanks", e2e::example_input, old, "3\n\n  \tVysl-2_x\n",
         asked + volba + name_prompt, 0, {{"VYSLEDOK.TXT", old}, {"Vysl-2_x.txt", saved}}},
    {"choice_3_without_a_final_line_end", e2e::example_input, old, "3 q",
         asked + volba + name_prompt, 0, {{"VYSLEDOK.TXT", old}, {"q.txt", saved}}},
    // Answers saved on Windows end their lines in CR LF, on Linux too.
    {"choice_3_name_ended_by_cr_lf", e2e::example_input, old, "3\r\nvysl\r\n",
         asked + volba + name_prompt, 0, {{"VYSLEDOK.TXT", old}, {"vysl.txt", saved}}},
    // Eight characters, never a part of one: a letter may take several bytes.
    {"choice_3_slovak_letters_kept", e2e::example_input, old, "3\n\xc5\xa1i\xc5\xa1ka\n",
         asked + volba + name_prompt, 0, {{"VYSLEDOK.TXT", old}, {"\xc5\xa1i\xc5\xa1ka.txt", saved}}},
    {"choice_3_eight_letters_of_nine_bytes", e2e::example_input, old, "3\nv\xc3\xbdsledok\n",
         asked + volba + name_prompt, 0, {{"VYSLEDOK.TXT", old}, {"v\xc3\xbdsledok.txt", saved}}},
    {"choice_3_two_byte_letters_stay_whole", e2e::example_input, old, "3\na\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\n",
         asked + volba + name_prompt, 0, {{"VYSLEDOK.TXT", old}, {"a\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d.txt", saved}}},
    {"choice_3_nine_letters_of_two_bytes_keep_eight", e2e::example_input, old, "3 a\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\n",
         asked + volba + name_prompt,
         0, {{"VYSLEDOK.TXT", old}, {"a\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d.txt", saved}}},
    {"choice_3_a_character_beyond_U_FFFF_counts_one", e2e::example_input, old, "3\nab\xf0\x9f\x98\x80xyzuvw\n",
         asked + volba + name_prompt, 0, {{"VYSLEDOK.TXT", old}, {"ab\xf0\x9f\x98\x80xyzuv.txt", saved}}},
    {"numbers_outside_1_to_3_ask_again", e2e::example_input, old, "0\n4\n-1\n2\n",
         asked + volba + volba + volba + volba, 0, {{"VYSLEDOK.TXT", old + saved}}},
    {"several_entries_on_one_line", e2e::example_input, old, "7 0 1\n",
         asked + volba + volba + volba, 0, {{"VYSLEDOK.TXT", saved}}},
    // A word discards the rest of its line: the 3 after it is not taken.
    {"word_asks_again_and_drops_its_line", e2e::example_input, old, "abc 3\n1\n",
         asked + volba + volba, 0, {{"VYSLEDOK.TXT", saved}}},
    {"huge_number_asks_again", e2e::example_input, old, "99999999999999999999\n4294967298\n2\n",
         asked + volba + volba + volba, 0, {{"VYSLEDOK.TXT", old + saved}}},
    // Answers saved by Notepad as "UTF-8 with BOM": the mark at the start is
    // passed over; on a later line it is no number, and its line is dropped.
    {"byte_order_mark_before_the_choice", e2e::example_input, old, "\xEF\xBB\xBF" "2\n",
         asked + volba, 0, {{"VYSLEDOK.TXT", old + saved}}},
    {"byte_order_mark_before_3_and_the_name", e2e::example_input, old, "\xEF\xBB\xBF" "3\nvysl\n",
         asked + volba + name_prompt, 0, {{"VYSLEDOK.TXT", old}, {"vysl.txt", saved}}},
    {"byte_order_mark_on_a_later_line_is_no_number", e2e::example_input, old, "5\n\xEF\xBB\xBF" "2\n1\n",
         asked + volba + volba + volba, 0, {{"VYSLEDOK.TXT", saved}}},
    // Answers saved by PowerShell 5.1 ("2" > odpovede.txt) are UTF-16: told
    // at the first answer, and nothing is touched. Its marks later in a
    // line are typed text.
    {"utf16_answers_little_endian", e2e::example_input, old, utf16(true, "2\r\n"),
         asked + volba + input_in_utf16, 1, {{"VYSLEDOK.TXT", old}}},
    {"utf16_answers_big_endian", e2e::example_input, old, utf16(false, "3\r\nvysl\r\n"),
         asked + volba + input_in_utf16, 1, {{"VYSLEDOK.TXT", old}}},
    {"utf16_marks_later_in_a_line_are_text", e2e::example_input, old, "5\xFF\xFE\n\xFE\xFF" "1\n2\n",
         asked + volba + volba + volba + volba, 0, {{"VYSLEDOK.TXT", old + saved}}},
    // The end of standard input.
    {"input_ends_at_volba", e2e::example_input, old, "",    asked + volba + input_ended, 1, {{"VYSLEDOK.TXT", old}}},
    {"input_ends_after_a_wrong_number", e2e::example_input, old, "5\n",
         asked + volba + volba + input_ended, 1, {{"VYSLEDOK.TXT", old}}},
    {"input_ends_after_a_word", e2e::example_input, old, "nie",
         asked + volba + input_ended, 1, {{"VYSLEDOK.TXT", old}}},
    {"input_ends_at_the_name", e2e::example_input, old, "3\n  \n",
         asked + volba + name_prompt + input_ended, 1, {{"VYSLEDOK.TXT", old}}},
    // A name that would leave the outputs folder.
    {"choice_3_name_with_a_separator", e2e::example_input, old, "3\n../x\n",
         asked + volba + name_prompt + "Subor ../x.txt sa nepodarilo otvorit.\n", 1, {{"VYSLEDOK.TXT", old}}},
    {"choice_3_refused_name_shows_its_letters", e2e::example_input, old, "3\n\xc5\xa1i\xc5\xa1ka/x\n",
         asked + volba + name_prompt + "Subor \xc5\xa1i\xc5\xa1ka/x.txt sa nepodarilo otvorit.\n",
         1, {{"VYSLEDOK.TXT", old}}},
    // The input file refused.
    {"no_input_file", std::nullopt, std::nullopt, "",    banner + "Subor MATICE.TXT sa nepodarilo otvorit.\n", 1, {}},
    {"not_conformable", "2 3 1 2 3 4 5 6 2 3 7 8 9 10 11 12", std::nullopt, "",
         banner + "Matice sa nedaju nasobit!", 1, {}},
    {"not_conformable_leaves_the_result_file", "1 2 5 6 1 1 7", old, "1\n",
         banner + "Matice sa nedaju nasobit!", 1, {{"VYSLEDOK.TXT", old}}},
    {"count_above_20_in_A", "25 3 1 2 3", std::nullopt, "",
         banner + "Subor MATICE.TXT: matica A ma rozmer 25 x 3, najviac je mozne 20 x 20.\n", 1, {}},
    {"count_above_20_in_B", "1 1 5 0x15 -2 1", std::nullopt, "",
         banner + "Subor MATICE.TXT: matica B ma rozmer 21 x -2, najviac je mozne 20 x 20.\n", 1, {}},
    {"count_above_20_in_B_before_conformability", "2 2 1 2 3 4 3 21", std::nullopt, "",
         banner + "Subor MATICE.TXT: matica B ma rozmer 3 x 21, najviac je mozne 20 x 20.\n", 1, {}},
    {"size_of_A_a_word", "dva tri", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice A sa nepodarilo precitat.\n", 1, {}},
    {"size_of_A_beyond_int", "4294967298 1 1 2", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice A sa nepodarilo precitat.\n", 1, {}},
    {"empty_input_file", "", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice A sa nepodarilo precitat.\n", 1, {}},
    {"size_of_B_missing", "1 1 5\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice B sa nepodarilo precitat.\n", 1, {}},
    {"size_of_B_beyond_int", "1 1 5 1 99999999999999999999 7", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice B sa nepodarilo precitat.\n", 1, {}},
    {"element_of_A_a_word", "2 3 1 2 3 4 5 x 3 1 1 1 1", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok A(2,3) sa nepodarilo precitat.\n", 1, {}},
    {"element_of_B_missing", "1 2 5 6 2 3 7 8 9 10", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok B(2,2) sa nepodarilo precitat.\n", 1, {}},
    // Notepad's "UTF-8 with BOM": the mark at the start is passed over.
    {"byte_order_mark_at_the_start", "\xEF\xBB\xBF" "2 3\r\n1 2 3\r\n4 5 6\r\n3 2\r\n7 8\r\n9 10\r\n11 12\r\n", std::nullopt, "",
         banner + report,
         0, {{"VYSLEDOK.TXT", saved}}},
    {"byte_order_mark_elsewhere_is_no_number", "1 1 5\xEF\xBB\xBF" "1 1 7", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok A(1,1) sa nepodarilo precitat.\n", 1, {}},
    // A number ends at white space or at the end of the file; one that the
    // reading would cut short is refused as itself, before anything is
    // shown or touched.
    {"element_with_two_full_stops", "1 2\n3.5.2\n2 1\n1\n1\n", old, "1\n",
         banner + "Subor MATICE.TXT: prvok A(1,1) sa nepodarilo precitat.\n", 1, {{"VYSLEDOK.TXT", old}}},
    {"minus_inside_an_element", "1 2\n1-2\n2 1\n1\n1\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok A(1,1) sa nepodarilo precitat.\n", 1, {}},
    {"counts_of_A_as_decimals", "2.0 3.0\n1 2 3\n4 5 6\n3 2\n7 8\n9 10\n11 12\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice A sa nepodarilo precitat" + decimal_count, 1, {}},
    {"a_count_of_B_as_a_decimal", "1 2\n1 2\n2 1.0\n3\n4\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice B sa nepodarilo precitat" + decimal_count, 1, {}},
    {"counts_as_numpy_savetxt_writes_them", "2.000000000000000000e+00 3.000000000000000000e+00\n"
         "1.000000000000000000e+00 2.000000000000000000e+00 3.000000000000000000e+00\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice A sa nepodarilo precitat" + decimal_count, 1, {}},
    {"a_count_that_starts_with_a_full_stop", ".5 1 1 1 1 1", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice A sa nepodarilo precitat.\n", 1, {}},
    {"octal_count_with_an_8", "08 1\n1 1 1 1 1 1 1 1\n1 1\n1\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice A sa nepodarilo precitat.\n", 1, {}},
    {"counts_in_a_CSV_line", "2,3,\n1,2,3,\n4,5,6,\n3,2,\n7,8,\n9,10,\n11,12,\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice A sa nepodarilo precitat" + decimal_comma, 1, {}},
    {"semicolon_right_after_the_last_element_of_B", "2 3\n1 2 3\n4 5 6\n3 2\n7 8\n9 10\n11 12;\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok B(3,2) sa nepodarilo precitat.\n", 1, {}},
    {"semicolon_after_a_blank_after_B_is_not_read", "2 3\n1 2 3\n4 5 6\n3 2\n7 8\n9 10\n11 12 ;x\n", std::nullopt, "",
         banner + report, 0, {{"VYSLEDOK.TXT", saved}}},
    // A decimal comma, as Excel and LibreOffice save text under Slovak
    // settings: "1,5" reads 1, and the comma stops the next read.
    {"decimal_comma_last_in_B", "1 1 2 1 1 0,5", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok B(1,1) sa nepodarilo precitat" + decimal_comma, 1, {}},
    {"decimal_comma_last_in_B_refused_before_the_menu", "1 1 2 1 1 0,5", old, "1\n",
         banner + "Subor MATICE.TXT: prvok B(1,1) sa nepodarilo precitat" + decimal_comma, 1, {{"VYSLEDOK.TXT", old}}},
    {"decimal_commas_tab_separated", "2\t2\r\n1,5\t2\r\n3\t4,25\r\n2\t2\r\n1\t0\r\n0\t1\r\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok A(1,1) sa nepodarilo precitat" + decimal_comma, 1, {}},
    {"decimal_comma_first_in_an_element", "1 1\n,5\n1 1\n3\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok A(1,1) sa nepodarilo precitat" + decimal_comma, 1, {}},
    {"decimal_comma_between_the_counts", "2,2 1 2 3 4 2 2 1 0 0 1", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice A sa nepodarilo precitat" + decimal_comma, 1, {}},
    {"decimal_comma_right_after_A", "1 1 2,5 1 1 3", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok A(1,1) sa nepodarilo precitat" + decimal_comma, 1, {}},
    {"decimal_comma_in_a_count_of_B", "1 1 2 1,0 1 3", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice B sa nepodarilo precitat" + decimal_comma, 1, {}},
    {"comma_after_a_blank_after_B_is_not_read", "1 1 2 1 1 3 ,5", std::nullopt, "",
         banner + one_by_one_report, 0, {{"VYSLEDOK.TXT", one_by_one_report + "\n"}}},
    {"semicolon_is_no_comma", "1 2 1.5;2 2 1 1 1", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok A(1,1) sa nepodarilo precitat.\n", 1, {}},
    // A number is all of its word or refused: an exponent or a hexadecimal
    // prefix with nothing after it is no number, wherever it stands, also
    // as B's last element at the end of the file.
    {"dangling_exponent_in_A", "1 1\n1e\n1 1\n2\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok A(1,1) sa nepodarilo precitat.\n", 1, {}},
    {"dangling_capital_exponent_in_A", "1 2 1 1E 2 1 1 1", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok A(1,2) sa nepodarilo precitat.\n", 1, {}},
    {"dangling_exponent_sign_in_B", "1 1 2 1 2 1e+ 3", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok B(1,1) sa nepodarilo precitat.\n", 1, {}},
    {"dangling_exponent_last_in_B_at_the_end", "1 1 2 1 1 1e-", old, "1\n",
         banner + "Subor MATICE.TXT: prvok B(1,1) sa nepodarilo precitat.\n", 1, {{"VYSLEDOK.TXT", old}}},
    {"dangling_exponent_last_in_B_with_a_line_end", "1 1 2 1 1 1.5e\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok B(1,1) sa nepodarilo precitat.\n", 1, {}},
    {"dangling_exponent_after_a_full_stop", "1 1\r\n.5e+\r\n1 1\r\n2\r\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok A(1,1) sa nepodarilo precitat.\n", 1, {}},
    {"dangling_binary_exponent_in_A", "2 1 1 0x1p+ 1 1 3", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok A(2,1) sa nepodarilo precitat.\n", 1, {}},
    {"dangling_binary_exponent_last_in_B", "1 2 1 1 2 1 3 0x1p", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok B(2,1) sa nepodarilo precitat.\n", 1, {}},
    {"dangling_binary_exponent_after_a_full_stop", "1 1 2 1 1 0x1.p\r\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok B(1,1) sa nepodarilo precitat.\n", 1, {}},
    {"dangling_binary_exponent_after_a_fraction", "1 1 0x1.8p 1 1 2", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok A(1,1) sa nepodarilo precitat.\n", 1, {}},
    {"hex_prefix_as_a_count_of_A", "2 0x\n0 2\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice A sa nepodarilo precitat.\n", 1, {}},
    {"hex_prefix_as_the_first_count", "0x 1\n5\n1 1\n2\n", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice A sa nepodarilo precitat.\n", 1, {}},
    {"signed_hex_prefix_as_a_count_of_B", "1 1 5 -0x 1 7", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice B sa nepodarilo precitat.\n", 1, {}},
    {"hex_prefix_as_the_last_count_at_the_end", "1 0 0 0X", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice B sa nepodarilo precitat.\n", 1, {}},
    // The forms a number may take, counts and elements.
    {"number_forms_are_read", "+1 010\n1e5 0x1p3 .5 5. +1 -0x10 1E-2 010\n010 1\n1 1 1 1 1 1 1 1\n",
         std::nullopt, "",
         banner + "Z textoveho suboru sa nacitali 2 matice.\n\n"
                  "A:100000.00    8.00    0.50    5.00    1.00  -16.00    0.01   10.00\n  \n"
                  "B:    1.00\n      1.00\n      1.00\n      1.00\n      1.00\n      1.00\n      1.00\n      1.00\n  \n"
                  "Vysledna matica C=A*B je:\n\n"
                  "  100008.51\n",
         0, {{"VYSLEDOK.TXT", "Z textoveho suboru sa nacitali 2 matice.\n\n"
                              "A:100000.00    8.00    0.50    5.00    1.00  -16.00    0.01   10.00\n  \n"
                              "B:    1.00\n      1.00\n      1.00\n      1.00\n      1.00\n      1.00\n      1.00\n      1.00\n  \n"
                              "Vysledna matica C=A*B je:\n\n"
                              "  100008.51\n\n"}}},
    {"infinity_and_not_a_number_are_read", "1 2 INF nan 2 1 1 0", std::nullopt, "",
         banner + infinity_nan_report, 0, {{"VYSLEDOK.TXT", infinity_nan_report + "\n"}}},
    // A word of up to 4,096 bytes is read; a longer one is refused at once.
    {"element_of_4096_bytes", "1 1 " + std::string(4095, '0') + "2 1 1 3", std::nullopt, "",
         banner + one_by_one_report, 0, {{"VYSLEDOK.TXT", one_by_one_report + "\n"}}},
    {"element_of_4097_bytes", "1 1 " + std::string(4096, '0') + "2 1 1 3", std::nullopt, "",
         banner + "Subor MATICE.TXT: prvok A(1,1) sa nepodarilo precitat.\n", 1, {}},
    {"count_of_4096_bytes", std::string(4095, '0') + "1 1 2 1 1 3", std::nullopt, "",
         banner + one_by_one_report, 0, {{"VYSLEDOK.TXT", one_by_one_report + "\n"}}},
    {"count_of_4097_bytes", "1 1 2 " + std::string(4096, '0') + "1 1 3", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice B sa nepodarilo precitat.\n", 1, {}},
    // PowerShell 5.1 and Notepad's "Unicode" save UTF-16; only a byte order
    // mark at the very start says so.
    {"utf16_little_endian", utf16(true),        std::nullopt, "",    banner + utf16_refused, 1, {}},
    {"utf16_big_endian",    utf16(false),       std::nullopt, "",    banner + utf16_refused, 1, {}},
    {"lone_FF_is_no_number", "\xFF" "1 1 2 1 1 3", std::nullopt, "",
         banner + "Subor MATICE.TXT: rozmer matice A sa nepodarilo precitat.\n", 1, {}},
    {"text_after_B_is_not_read", "1 1 2 1 1 3 this is not read 1 2", std::nullopt, "",
         banner + one_by_one_report, 0, {{"VYSLEDOK.TXT", one_by_one_report + "\n"}}},
};
// clang-format on

// Names the case in the test's listing instead of its bytes.
void PrintTo(const program_case &c, std::ostream *os)
{
    *os << c.name;
}

class Program : public testing::TestWithParam<program_case> {};

// Runs c with the files of others in outputs/ beside the result file, and
// checks all that the run shows and leaves.
void expect_case(const program_case &c, const files &others = {})
{
    // Written apart, since a file saved as UTF-16 holds zero bytes.
    e2e::program_folder folder = e2e::make_program_folder(nullptr);
    if (c.input)
        e2e::write_file(folder.home + "/inputs/MATICE.TXT", *c.input);
    if (c.before)
        e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", e2e::native(*c.before));
    for (const auto &file : others)
        e2e::write_file(e2e::outputs(folder) + "/" + file.first, e2e::native(file.second));
    // The working folder holds a decoy pair that must not be read or written.
    std::string working = e2e::make_folder();
    e2e::write_file(working + "/inputs/MATICE.TXT", "1 1 9 1 1 9");
    auto folder_before = e2e::snapshot(folder.root, e2e::outputs(folder));
    auto working_before = e2e::snapshot(working);

    e2e::run_options options;
    options.input = c.keys;
    options.arguments = c.arguments;
    options.working_folder = working;
    e2e::run_result result = e2e::run(folder, options);

    EXPECT_FALSE(result.timed_out);
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.out, e2e::native(e2e::processor_nan(c.out)));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, c.status);
    files expected;
    for (const auto &file : c.after)
        expected[file.first] = e2e::native(e2e::processor_nan(file.second));
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), expected));
    // The outputs folder is made whenever the folders are found.
    EXPECT_TRUE(e2e::exists(e2e::outputs(folder)));
    EXPECT_TRUE(e2e::same_entries(e2e::snapshot(folder.root, e2e::outputs(folder)), folder_before));
    EXPECT_TRUE(e2e::same_entries(e2e::snapshot(working), working_before));
}

TEST_P(Program, Case)
{
    expect_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, Program, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<program_case> &info) {
                             return info.param.name;
                         });

// A new name of choice 3 that names an existing file: the same menu about
// it, naming it as typed. Whether a name in another case is that file
// depends on the system, so such a case has a row for each.
enum names { any_names, case_kept, case_ignored };

struct taken_name_case {
    std::string name;
    names where;
    files others; // in outputs/ before the run, beside VYSLEDOK.TXT with old
    std::string keys;
    std::string out;
    int status;
    files after;
};

const std::string other = "another report\n";
const std::string vysl_asked = asked + volba + name_prompt + e2e::menu_about("vysl.txt") + volba;

// clang-format off
const taken_name_case taken_name_cases[] = {
    {"choice_1_overwrites_it", any_names, {{"vysl.txt", other}}, "3\nvysl\n1\n",
     vysl_asked, 0, {{"VYSLEDOK.TXT", old}, {"vysl.txt", saved}}},
    {"choice_2_appends_after_a_wrong_number", any_names, {{"vysl.txt", other}}, "3 vysl\n9\n2\n",
     vysl_asked + volba, 0, {{"VYSLEDOK.TXT", old}, {"vysl.txt", other + saved}}},
    {"choice_3_asks_until_a_name_is_free", any_names,
     {{"vysl.txt", other}, {"vysl2.txt", other}}, "3 vysl\n3 vysl2\n3 novy\n",
     vysl_asked + name_prompt + e2e::menu_about("vysl2.txt") + volba + name_prompt, 0,
     {{"VYSLEDOK.TXT", old}, {"vysl.txt", other}, {"vysl2.txt", other}, {"novy.txt", saved}}},
    {"input_ends_at_its_menu", any_names, {{"vysl.txt", other}}, "3 vysl\n",
     vysl_asked + input_ended, 1, {{"VYSLEDOK.TXT", old}, {"vysl.txt", other}}},
    {"slovak_letters_named_as_typed", any_names, {{"\xc5\xa1i\xc5\xa1ka.txt", other}}, "3 \xc5\xa1i\xc5\xa1ka\n2\n",
     asked + volba + name_prompt + e2e::menu_about("\xc5\xa1i\xc5\xa1ka.txt") + volba, 0,
     {{"VYSLEDOK.TXT", old}, {"\xc5\xa1i\xc5\xa1ka.txt", other + saved}}},
    // vysledok.txt is cut to vysledok, and Vysledok1 to Vysledok.
    {"lower_case_result_name_is_another_file", case_kept, {}, "3 vysledok.txt\n1\n",
     asked + volba + name_prompt, 0, {{"VYSLEDOK.TXT", old}, {"vysledok.txt", saved}}},
    {"lower_case_result_name_is_the_result_file", case_ignored, {}, "3 vysledok.txt\n1\n",
     asked + volba + name_prompt + e2e::menu_about("vysledok.txt") + volba, 0, {{"VYSLEDOK.TXT", saved}}},
    {"mixed_case_result_name_is_another_file", case_kept, {}, "3 Vysledok1\n2\n",
     asked + volba + name_prompt, 0, {{"VYSLEDOK.TXT", old}, {"Vysledok.txt", saved}}},
    {"mixed_case_result_name_is_the_result_file", case_ignored, {}, "3 Vysledok1\n2\n",
     asked + volba + name_prompt + e2e::menu_about("Vysledok.txt") + volba, 0, {{"VYSLEDOK.TXT", old + saved}}},
    {"upper_case_name_is_another_file", case_kept, {{"vysl.txt", other}}, "3 VYSL\n3 novy\n",
     asked + volba + name_prompt, 0, {{"VYSLEDOK.TXT", old}, {"vysl.txt", other}, {"VYSL.txt", saved}}},
    {"upper_case_name_is_the_same_file", case_ignored, {{"vysl.txt", other}}, "3 VYSL\n3 novy\n",
     asked + volba + name_prompt + e2e::menu_about("VYSL.txt") + volba + name_prompt, 0,
     {{"VYSLEDOK.TXT", old}, {"vysl.txt", other}, {"novy.txt", saved}}},
};
// clang-format on

void PrintTo(const taken_name_case &c, std::ostream *os)
{
    *os << c.name;
}

class TakenName : public testing::TestWithParam<taken_name_case> {};

TEST_P(TakenName, Case)
{
    const taken_name_case &c = GetParam();
    if (c.where != any_names && (c.where == case_ignored) != e2e::names_ignore_case())
        GTEST_SKIP() << (c.where == case_ignored ? "for names that ignore case (Windows)"
                                                 : "for names that keep case apart (Linux)");
    expect_case({c.name, e2e::example_input, old, c.keys, c.out, c.status, c.after}, c.others);
}

INSTANTIATE_TEST_SUITE_P(Table, TakenName, testing::ValuesIn(taken_name_cases),
                         [](const testing::TestParamInfo<taken_name_case> &info) {
                             return info.param.name;
                         });

// A second run finds its outputs folder and its result file: the state one
// run leaves is what the next one reads.
TEST(ProgramRuns, SecondRunAppends)
{
    e2e::program_folder folder = e2e::make_program_folder();
    e2e::run_result first = e2e::run(folder);
    EXPECT_EQ(first.status, 0);
    e2e::run_options options;
    options.input = "2\n";
    e2e::run_result second = e2e::run(folder, options);
    EXPECT_EQ(second.out, e2e::native(asked + volba));
    EXPECT_EQ(second.status, 0);
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder),
                                  (files{{"VYSLEDOK.TXT", e2e::native(saved + saved)}})));
}

// A Ctrl+Z right after the last element, as old DOS tools end a text file:
// the Windows build reads in text mode, which ends the file there; on Linux
// it is a byte like any other, and no white space.
TEST(ProgramRuns, CtrlZRightAfterTheLastElement)
{
    e2e::program_folder folder = e2e::make_program_folder("1 1 2 1 1 3\x1a");
    e2e::run_result result = e2e::run(folder);
    EXPECT_EQ(result.err, "");
    if (e2e::windows_build()) {
        EXPECT_EQ(result.out, e2e::native(banner + one_by_one_report));
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder),
                                      {{"VYSLEDOK.TXT", e2e::native(one_by_one_report + "\n")}}));
    } else {
        EXPECT_EQ(result.out, banner + "Subor MATICE.TXT: prvok B(1,1) sa nepodarilo precitat.\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), files{}));
    }
}

// The console form and the file form differ by the file's closing line feed.
TEST(ProgramRuns, ConsoleAndFileForms)
{
    e2e::program_folder folder = e2e::make_program_folder("3 2 -2.5 0.1 1e6 1 .25 -0 2 1 4 0x10");
    e2e::run_result result = e2e::run(folder);
    EXPECT_EQ(result.status, 0);
    std::string file;
    ASSERT_TRUE(e2e::read_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", file));
    const std::string shown = banner + "Z textoveho suboru sa nacitali 2 matice.\n\n"
                                       "A:   -2.50    0.10\n"
                                       "  1000000.00    1.00\n"
                                       "      0.25   -0.00\n"
                                       "  \n"
                                       "B:    4.00\n"
                                       "     16.00\n"
                                       "  \n"
                                       "Vysledna matica C=A*B je:\n\n"
                                       "     -8.40\n"
                                       "  4000016.00\n"
                                       "      1.00\n";
    EXPECT_EQ(result.out, e2e::native(shown));
    EXPECT_EQ(file, result.out.substr(e2e::native(banner).size()) + e2e::native("\n"));
}

// The widest report: a pair at the capacity, of numbers of up to 41
// characters, most of them negative, times halves and small integers, and
// C of up to 42 characters a number. fixtures/make_wide.py writes the pair
// and works out the expected report apart from the program, in exact
// integers: every A(i,k) is a multiple of 2^105 below 2^122, so every
// product and partial sum is a multiple of 2^104 below 2^128 and exact in
// float, and "%8.2f" of such a float is its integer digits and ".00".
TEST(ProgramRuns, WidestReport)
{
    const std::string input = e2e::fixture("wide-pair.txt");
    const std::string expected = e2e::fixture("wide-report.txt");
    // Both matrices at the capacity, each count line before its rows.
    const std::string counts = std::to_string(capacity) + " " + std::to_string(capacity);
    std::vector<std::string> lines;
    std::istringstream text(input);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    ASSERT_TRUE(lines.size() == size_t(2 * capacity + 2) && lines[0] == counts &&
                lines[size_t(capacity) + 1] == counts)
        << "wide-pair.txt is not at the capacity of " << capacity
        << ": run tests/e2e/fixtures/make_wide.py";
    e2e::program_folder folder = e2e::make_program_folder(input.c_str());
    e2e::run_result result = e2e::run(folder);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(e2e::same_entries({{"console", result.out}},
                                  {{"console", e2e::native(banner + expected)}}));
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder),
                                  {{"VYSLEDOK.TXT", e2e::native(expected + "\n")}}));
}

// A file where the outputs folder belongs: the folder cannot be made, and
// the result file cannot be opened.
TEST(ProgramRuns, OutputsIsAPlainFile)
{
    e2e::program_folder folder = e2e::make_program_folder();
    e2e::write_file(e2e::outputs(folder), "not a folder\n");
    auto before = e2e::snapshot(folder.root);
    e2e::run_result result = e2e::run(folder);
    EXPECT_EQ(result.out,
              e2e::native(banner + report + "Subor VYSLEDOK.TXT sa nepodarilo otvorit.\n"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(e2e::same_entries(e2e::snapshot(folder.root), before));
}

// A folder where the input file belongs cannot be opened as the file.
TEST(ProgramRuns, InputIsAFolder)
{
    e2e::program_folder folder = e2e::make_program_folder(nullptr);
    e2e::write_file(folder.home + "/inputs/MATICE.TXT/inside", "1 1 1 1 1 1");
    e2e::run_result result = e2e::run(folder);
    EXPECT_EQ(result.out, e2e::native(banner + "Subor MATICE.TXT sa nepodarilo otvorit.\n"));
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), files{}));
}

// Of a word at the name prompt only its first 32 bytes are read: with
// 100,000 bytes typed, no end to the word and the input left open, the run
// ends at once with the name's eight letters. A reader that takes the whole
// word would wait for its end until the run is killed.
TEST(ProgramRuns, ALongNameIsReadOnlyToItsEighthLetter)
{
    e2e::program_folder folder = e2e::make_program_folder();
    e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", e2e::native(old));
    e2e::run_options options;
    options.input = "3 " + std::string(100000, 'a');
    options.keep_input_open = true;
    options.timeout = 10;
    e2e::run_result result = e2e::run(folder, options);
    EXPECT_FALSE(result.timed_out) << "it read on past the name's first 32 bytes";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, e2e::native(asked + volba + name_prompt));
    EXPECT_TRUE(e2e::same_entries(
        e2e::output_files(folder),
        (files{{"VYSLEDOK.TXT", e2e::native(old)}, {"aaaaaaaa.txt", e2e::native(saved)}})));
}

// A console that cannot take the text (standard output on a full disk) makes
// no complete run: the report is saved all the same, and the status says 1.
TEST(ProgramRuns, AConsoleThatCannotBeWrittenIsNoSuccess)
{
    if (!e2e::exists("/dev/full"))
        E2E_MISSING("/dev/full is not there");
    e2e::program_folder folder = e2e::make_program_folder();
    e2e::run_options options;
    options.prefix = {"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh"};
    e2e::run_result result = e2e::run(folder, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder),
                                  (files{{"VYSLEDOK.TXT", e2e::native(saved)}})));
}

// Standard input and output both pipes, as in an editor's run pane or a
// script that answers what it reads: each prompt is on the pipe before the
// program waits for its answer, which is written only once the prompt has
// come. A prompt left in a buffer would leave both sides waiting.
TEST(ProgramRuns, AnswersWrittenOnlyAfterEachPromptCame)
{
    e2e::program_folder folder = e2e::make_program_folder();
    e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", e2e::native(old));
    e2e::run_options options;
    options.keep_input_open = true;
    options.timeout = 20;
    e2e::process p;
    e2e::start(p, folder, options);
    ASSERT_TRUE(e2e::wait_for_shown(p, e2e::native(asked + volba), 10))
        << "no Volba= on the pipe; it shows:\n"
        << p.result.out;
    e2e::answer(p, "3\n", false);
    ASSERT_TRUE(e2e::wait_for_shown(p, e2e::native(name_prompt), 10))
        << "no name prompt on the pipe; it shows:\n"
        << p.result.out;
    e2e::answer(p, "vysl\n", true);
    e2e::run_result result = e2e::finish(p);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, e2e::native(asked + volba + name_prompt));
    EXPECT_TRUE(e2e::same_entries(
        e2e::output_files(folder),
        (files{{"VYSLEDOK.TXT", e2e::native(old)}, {"vysl.txt", e2e::native(saved)}})));
}

} // namespace
