/*
 * Formats figures, takes medians and writes result rows as aligned columns on screen and, when a
 * path is given, as tab-separated lines in a file.
 */
#include "bench/wine/bench_table.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

std::string FormatFigure(const char* format, double value) {
  char buffer[64];
  // Output beyond 63 characters is cut; format must consume exactly one double.
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Sorts its own copy. {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2;
}

bool WriteTableRows(const std::vector<TableRow>& rows, const std::wstring& table_path) {
  for (const TableRow& row : rows) {
    std::printf("%-64s %16s %12s  %s\n", row.figure.c_str(), row.measured.c_str(),
                row.target.c_str(), row.verdict.c_str());
  }
  std::fflush(stdout);
  if (table_path.empty()) return true;
  // Appending keeps rows that earlier runs collected.
  std::ofstream out(std::filesystem::path(table_path), std::ios::app | std::ios::binary);
  for (const TableRow& row : rows) {
    out << row.figure << '\t' << row.measured << '\t' << row.target << '\t' << row.verdict << '\n';
  }
  // False also when the file could not be opened.
  return static_cast<bool>(out);
}
