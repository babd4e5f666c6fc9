// Test harness over the headless emulated PC: program-start state, queued keys, screen dumps.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

// Program-start state of the machine and of every subsystem (each module's reset).
void test_reset_all(void);

// A new, empty folder of the calling test's own under the system's temporary folder, named
// `prefix` and six random characters (mkdtemp), so two runs of the suite on one machine never
// share a file. The test removes it when done.
std::filesystem::path test_temp_dir(const char* prefix);

// Keys as the keyboard delivers them: codes below 256 are one byte, others 0 and the scan code.
void test_keys(std::initializer_list<int> key_codes);
void test_type(const char* text);  // ordinary characters, one byte each

// Runs `program` on the headless machine until it returns, exits or runs out of keys.
// Running out of keys adds a test failure with the screen dump and returns -1000.
int test_run(const std::function<int()>& program);

// The 80 x 25 text screen as 25 lines of UTF-8 (code page 437 mapped to Unicode, 0 as blank),
// and the attributes as 25 lines of 80 hexadecimal pairs. Each line ends with '\n'.
std::string screen_text(void);
std::string screen_attrs(void);
std::string screen_row(int row);                                      // one line of screen_text, without '\n'
std::string screen_region(int top, int left, int bottom, int right);  // lines joined by '\n'
std::string screen_dump(void);  // both grids side by side, for failure messages

// The code page 437 character `ch` as UTF-8 (the map the terminal front end uses too).
std::string cp437_utf8(unsigned char ch);
