// The changes an install may make, read from packaging/allowed_changes.txt
// (its header says how the file is written), and the check of a snapshot
// comparison against them.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/packaging/system_snapshot.h"

namespace velunor_test {

// What the test knows of the install under test, by placeholder name: one
// text for most, several for a list (a line using it is read once for each).
using AllowedChangeFacts = std::map<std::wstring, std::vector<std::wstring>>;

class AllowedChanges {
 public:
  // Reads the list's text; a line it cannot read, or a placeholder neither
  // the facts nor the list's own "set" lines give, is an error.
  static AllowedChanges Parse(const std::string& utf8_text, const AllowedChangeFacts& facts);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The changes no line allows. A folder or key is allowed too when an
  // allowed change lies in it.
  std::vector<SnapshotChange> Disallowed(const std::vector<SnapshotChange>& changes) const;

 private:
  struct Rule {
    SnapshotItem::Kind kind;
    std::wregex path, name, data;
  };

  bool Allows(const SnapshotItem& item) const;

  std::vector<Rule> rules_;
  std::string error_;
};

}  // namespace velunor_test
