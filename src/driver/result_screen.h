// The results screen on the 80x25 colour text console: a banner with the
// product name and a box with one row per handled request (conference,
// caller, file, whether a password came with it, result). The box has room
// for ten rows; further rows scroll its inner window up.
//
//   rows 1-9    banner: "Bramblefish v1.0" in light red at column 33 of row 2
//   rows 10-23  the box, columns 5-75, frame in yellow, head texts in white
//   rows 13-22  the results window, columns 6-74 (69 columns)
//   row 25      status texts of the other steps
//
// The row texts fill these window columns: 1-4 a blank and the conference
// (1000 takes a column more and shifts the rest of its row right), 5-7
// separator, 8-32 caller, 33-35 separator, 36-47 file; a granted row then
// has 48-50 separator, 51-54 the password mark, 55 separator and " Okay "
// from 56; a refused row 48-56 separators and its result word from 57.
// Colours: 1 blue background everywhere, 12 light red, 14 yellow, 15 white.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "driver/request_result.h"

namespace bf::driver {

struct RunState;
struct Request;

// The Result column's word (shown in light red): 11 characters, "Not found   "
// 12.
std::string_view ScreenWord(RequestResult result);

// s followed by blanks up to n characters, or its first n characters when it
// is longer.
std::string PadToWidth(std::string_view s, std::size_t n);

// Sets the 80x25 colour mode with a blue background and draws the banner and
// the empty box; leaves the colour white and the cursor after the box's last
// line (column 76, row 23).
void DrawResultScreen(RunState& run);

// Each row is also a line of the run's account (platform::Console::Account):
// the row's text as the results window shows it, trailing blanks dropped.
//
// The row of a granted request at run.resultRow, and its log line
// (LogGranted; none for a help request without a password, which the
// evaluation logged). Then the advance, and output is given back to the
// whole screen.
void ShowGrantedRow(RunState& run, const Request& request);

// The row of a refused request with the word of its result, the advance,
// and its log line (LogRefused).
void ShowRefusedRow(RunState& run, const Request& request);

}  // namespace bf::driver
