// Rows of the one benchmark table: figure, measured value, target, verdict.
#pragma once

#include <string>
#include <vector>

struct TableRow {
  std::string figure;
  std::string measured;
  std::string target = "-";
  // "met", "NOT MET", or empty for a figure without a target.
  std::string verdict;
};

// One value through a printf format.
std::string FormatFigure(const char* format, double value);

// The middle value; the mean of the two middle ones for an even count.
double Median(std::vector<double> values);

// Prints the rows to standard output and, when table_path is not empty,
// appends them to that file as tab-separated lines.
bool WriteTableRows(const std::vector<TableRow>& rows, const std::wstring& table_path);
