// Helpers shared by the test executables.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Q12_ASAN is 1 in a build with AddressSanitizer (gcc says so with
// __SANITIZE_ADDRESS__, clang through __has_feature), else 0.
#if defined(__SANITIZE_ADDRESS__)
#define Q12_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Q12_ASAN 1
#endif
#endif
#ifndef Q12_ASAN
#define Q12_ASAN 0
#endif

namespace testsupport {

// Folder of the real ECG recordings kept beside the project (never copied
// into it), in the order of tools/support/SharedData.h: $Q12_SHARED_DATA,
// the configured folder, ../shared/data beside the source tree,
// /work/shared/data. Empty when none exists.
std::filesystem::path sharedData();

// Skips the calling test (with the reason) when the recordings are not on
// this machine; use at the top of a test body.
#define Q12_REQUIRE_SHARED_DATA() \
  if (::testsupport::sharedData().empty()) GTEST_SKIP() << "shared ECG recordings not found (set Q12_SHARED_DATA)"

// Path of a recording below the shared data folder.
inline std::filesystem::path sharedFile(const std::string& rel) { return sharedData() / rel; }

// A fresh temporary folder, removed with the object.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& bytes);

// Folder of the build (where bin/ and lib/ are).
std::filesystem::path binaryDir();
std::filesystem::path sourceDir();

// Runs a shell command; returns its exit code and fills out with stdout.
int runCommand(const std::string& cmd, std::string* out = nullptr);

// The text of an XPath expression over an XML file as xmllint reads it
// (without the final line break; "" when xmllint finds nothing).
std::string xmllintXPath(const std::filesystem::path& file, const std::string& expr);
// The text with each run of blanks made one blank.
std::string collapseBlanks(std::string_view text);
// The text of an RTF document as an independent reader reads it: unrtf's
// HTML of it, its body's text as xmllint's HTML parser gives it, with runs
// of blanks as one (as HTML shows them); "" when unrtf does not read the
// document.
std::string unrtfText(const std::string& rtf);
// An HTML fragment as independent readers read it: html5lib (the HTML
// parser of the browsers' standard) and xmllint's HTML parser, each on the
// fragment inside a page. A well-formed fragment has no complaints.
struct HtmlFragmentReading {
  std::vector<std::string> complaints;  // html5lib's parse errors, then xmllint's messages
  std::vector<std::string> lines;       // its lines of text as html5lib reads them (blanks collapsed)
};
HtmlFragmentReading readHtmlFragment(const std::string& utf8);
// Success when every part stands in the text, in their order.
::testing::AssertionResult containsInOrder(const std::string& text, const std::vector<std::string>& parts);

} // namespace testsupport
