// How a closing player hands the items it took and did not send to a new
// player: as that player's command line, as far as one line holds them, and
// the rest as requests to the primary. Pure code over UTF-16 strings, no
// Windows types; builds in every tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The most units a command line may have, its terminating NUL not counted.
inline constexpr std::size_t kMaxCommandLineUnits = 32766;

// The argument as the system's splitting of a command line gives it back
// (CommandLineToArgvW): quoted, with quotes and the backslashes before them
// escaped.
std::u16string QuotedArgument(std::u16string_view argument);

// Appends to `command_line` (the program's part, already there) the items
// from `first` on, each quoted and after one space, as long as the line
// stays within kMaxCommandLineUnits; returns how many it appended.
std::size_t AppendItemsThatFit(std::u16string& command_line,
                               const std::vector<std::u16string>& items, std::size_t first);

// How many items from `first` on make one request within its limits (see
// forwarding_protocol.h); 0 only when `first` is past the end or its item
// fits no request.
std::size_t ItemsForOneRequest(const std::vector<std::u16string>& items, std::size_t first);
