// The readable source of the reference tables: one text file per table kind
// (us0.txt .. us8.txt, usp.txt, ust.txt, ud0.txt, ud5.txt, ud6.txt,
// ud9.txt, ud10.txt, ud91.txt, ud92.txt), read into the records of the
// loader's layouts. engine/rules/tables/README.md describes the form.
#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/reftables/RuleTableFiles.h"

namespace q12::reftables {

// A mistake in the source, as "file:line: message".
class SourceError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The files of the source folder that the table set is read from, in order.
inline constexpr const char* SourceFiles[] = {"us0.txt", "us1.txt", "us2.txt", "us3.txt",  "us4.txt",  "us5.txt",
                                              "us6.txt", "us7.txt", "us8.txt", "usp.txt",  "ust.txt",  "ud0.txt",
                                              "ud5.txt", "ud6.txt", "ud9.txt", "ud10.txt", "ud91.txt", "ud92.txt"};

// Reads every file of the source folder into a table set: records numbered
// by their positions (a gap becomes an empty record of that number; a code
// without a record gets the blank phrase " "), work files uss.tmp and
// usd.tmp cleared. A missing file or a mistake throws SourceError.
TableSet ReadRuleSource(const std::filesystem::path& dir);

// Reads the text of one source file (named as in SourceFiles) into t.
void ParseSourceFile(TableSet& t, std::string_view fileName, std::string_view text);

// Fills the gaps of the read tables (records numbered by position, blank
// codes up to 127 and the 52 entries of ud92); ReadRuleSource does it last.
void CompleteTables(TableSet& t);

} // namespace q12::reftables
