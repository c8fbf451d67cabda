#pragma once
// Marks web and e-mail addresses in a text as HTML anchors.
#include <string>
#include <string_view>

namespace lp {

// What the link text of a web address shows; bit values, may be combined.
enum TUrlPart : unsigned {
  upProtocol = 1,
  upHost = 2,
  upPort = 4,
  upPath = 8,
  upFragment = 16,
  upQuery = 32,
};
using TUrlParts = unsigned;

// The patterns as the user-visible behaviour defines them (backtracking-engine syntax).
extern const char* const kUrlPattern;
extern const char* const kEmailPattern;

std::string MarkUrls(std::string_view text, TUrlParts parts);
std::string MarkEmails(std::string_view text);
// Both, as a conversion marks them: MarkEmails(MarkUrls(text, parts)), in one pass.
std::string MarkLinks(std::string_view text, TUrlParts parts);

// The same, appending the marked text to out.
void MarkUrls(std::string_view text, TUrlParts parts, std::string& out);
void MarkEmails(std::string_view text, std::string& out);
void MarkLinks(std::string_view text, TUrlParts parts, std::string& out);

}  // namespace lp
