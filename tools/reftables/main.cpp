// make_reftables SOURCE OUT: reads the readable source of the reference
// tables (one text file per table kind) from SOURCE, checks the set and
// writes the table files of the loader into OUT (created when missing).
// Exit code 1 with the mistakes on the error output when the source does not
// read or the set fails its check; 2 for a wrong command line.
#include <iostream>

#include "tools/reftables/RuleSource.h"
#include "tools/reftables/RuleTableCheck.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_reftables SOURCE_FOLDER OUT_FOLDER\n";
    return 2;
  }
  try {
    const q12::reftables::TableSet t = q12::reftables::ReadRuleSource(argv[1]);
    const std::vector<std::string> problems = q12::reftables::CheckRuleTables(t);
    if (!problems.empty()) {
      for (const std::string& p : problems) std::cerr << argv[1] << ": " << p << "\n";
      return 1;
    }
    q12::reftables::writeTables(t, argv[2]);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
