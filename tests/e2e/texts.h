// The program's console texts for a run on the example pair, as the
// end-to-end tests expect them (with "\n"; e2e::native gives the platform's
// line ends). print_texts.cpp prints them for console.py.
#pragma once

#include <string>

namespace e2e {

inline const std::string banner = "\nTento program nacita z textoveho suboru matice A a B\n"
                                  "a maticu C=A*B vypise na obrazovku a do textoveho suboru.\n\n";
inline const std::string report = "Z textoveho suboru sa nacitali 2 matice.\n\n"
                                  "A:    1.00    2.00    3.00\n"
                                  "      4.00    5.00    6.00\n"
                                  "  \n"
                                  "B:    7.00    8.00\n"
                                  "      9.00   10.00\n"
                                  "     11.00   12.00\n"
                                  "  \n"
                                  "Vysledna matica C=A*B je:\n\n"
                                  "     58.00   64.00\n"
                                  "    139.00  154.00\n";
inline const std::string saved = report + "\n"; // the file form
inline const std::string menu = "\nVystupny subor VYSLEDOK.TXT uz existuje.\n\n"
                                "  1. Chcete prepisat tento subor?\n"
                                "  2. Chcete pripisat nove vysledky na koniec tohto suboru?\n"
                                "  3. Chcete zadat novy nazov pre vystupny subor?\n\n";
// The same menu about another file that exists, named as typed.
inline std::string menu_about(const std::string &file)
{
    std::string about = menu;
    return about.replace(about.find("VYSLEDOK.TXT"), 12, file);
}
inline const std::string volba = "Volba=";
inline const std::string name_prompt =
    "\nNapiste novy nazov suboru s maximalne 8 znakmi a bez pripony: ";
inline const std::string input_ended = "\nVstup sa skoncil, vysledok sa neulozil.\n";
inline const std::string input_in_utf16 =
    "\nVstup je v kodovani UTF-16, ulozte ho ako UTF-8 alebo ANSI. Vysledok sa neulozil.\n";
// What a run shows while another program holds the lock of the file.
inline std::string lock_wait(const std::string &file)
{
    return "Subor " + file + " pouziva iny program, cakam, kym ho uvolni.\n";
}
// All that a second run shows before its first "Volba=".
inline const std::string asked = banner + report + menu;

} // namespace e2e
