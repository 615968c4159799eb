/*
 * Backs the shared test helpers with plain file access and shell commands. Whole files go through
 * readFile and writeFile, and a TempDir holds scratch input until its object dies. The document
 * readers share one path: they write the text into a TempDir, run an outside program through
 * runCommand and take what it prints as the reading. The single quotes around paths and
 * expressions in those commands mean that neither may hold a single quote itself.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

#include "platform/Json.h"
#include "tools/support/SharedData.h"

namespace fs = std::filesystem;

namespace testsupport {

fs::path sharedData() { return findSharedData(Q12_SHARED_DATA, Q12_SOURCE_DIR); }

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto p = fs::temp_directory_path() / ("q12test-" + std::to_string(rd()));
    // create_directory returns false when the name is already taken, so the loop draws another
    // number; other failures throw at once.
    if (fs::create_directory(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor, which would
  // end the test program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check covers the open as well, since writing to a stream that failed to open leaves it
  // failed.
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

fs::path binaryDir() { return Q12_BINARY_DIR; }
fs::path sourceDir() { return Q12_SOURCE_DIR; }

int runCommand(const std::string& cmd, std::string* out) {
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buf{};
  std::string text;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) text.append(buf.data(), n);
  // The pipe has been read to its end by now, so a command with much output cannot block on a full
  // pipe while it is waited for.
  const int status = pclose(pipe);
  if (out) *out = text;
  // -1 stands both for a shell that did not start and for one ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string xmllintXPath(const std::filesystem::path& file, const std::string& expr) {
  std::string text;
  runCommand("xmllint --xpath '" + expr + "' '" + file.string() + "' 2>/dev/null", &text);
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

std::string collapseBlanks(std::string_view text) {
  std::string out;
  // Only the blank character counts: "a   b" becomes "a b", a leading run keeps one blank, and
  // tabs and line breaks stay.
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

std::string unrtfText(const std::string& rtf) {
  const TempDir dir;
  writeFile(dir / "d.rtf", rtf);
  if (runCommand("unrtf --html '" + (dir / "d.rtf").string() + "' > '" + (dir / "d.html").string() + "' 2>/dev/null") !=
      0)
    return {};
  std::string text;
  runCommand("xmllint --html --xpath 'string(//body)' '" + (dir / "d.html").string() + "' 2>/dev/null", &text);
  return collapseBlanks(text);
}

HtmlFragmentReading readHtmlFragment(const std::string& utf8) {
  HtmlFragmentReading r;
  const TempDir dir;
  writeFile(dir / "f.html", utf8);
  std::string out;
  // Debian's Python, which has html5lib.
  if (runCommand("/usr/bin/python3 '" + (sourceDir() / "tests/support/html_fragment.py").string() + "' '" +
                     (dir / "f.html").string() + "' 2>&1",
                 &out) != 0) {
    // The script's error text was merged into out, so it becomes the complaint; lines stay empty.
    r.complaints.push_back("html5lib did not read the fragment: " + out);
    return r;
  }
  const auto j = plat::parseJson(out);
  for (const auto& e : j["errors"]) r.complaints.push_back("html5lib: " + e.get<std::string>());
  for (const auto& l : j["lines"]) r.lines.push_back(l.get<std::string>());
  writeFile(dir / "page.html", "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head><body>" +
                                   utf8 + "</body></html>");
  std::string lint;
  runCommand("xmllint --html --noout '" + (dir / "page.html").string() + "' 2>&1", &lint);
  if (!lint.empty()) r.complaints.push_back("xmllint: " + lint);
  return r;
}

::testing::AssertionResult containsInOrder(const std::string& text, const std::vector<std::string>& parts) {
  // The search resumes behind each hit, so parts cannot overlap and a part listed twice must occur
  // twice.
  std::size_t at = 0;
  for (const std::string& p : parts) {
    const std::size_t hit = text.find(p, at);
    if (hit == std::string::npos)
      return ::testing::AssertionFailure() << "'" << p << "' is not found in its order in\n" << text;
    at = hit + p.size();
  }
  return ::testing::AssertionSuccess();
}

} // namespace testsupport
