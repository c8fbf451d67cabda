#include "convert/hyperlinks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace lp {
namespace {

std::string Web(const std::string& href, const std::string& link) {
  return "<a href=\"" + href + "\">" + link + "</a>";
}
std::string Mail(const std::string& address) {
  return "<a href=\"mailto:" + address + "\">" + address + "</a>";
}
std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Cyrillic words in windows-1251.
const std::string kPrimer = "\xEF\xF0\xE8\xEC\xE5\xF0";                 // "пример"
const std::string kIspytanie = "\xE8\xF1\xEF\xFB\xF2\xE0\xED\xE8\xE5";  // "испытание"
const std::string kPut = "\xEF\xF3\xF2\xFC";                            // "путь"

struct UrlCase {
  std::string text;
  TUrlParts parts;
  std::string expected;
};

TEST(MarkUrls, Cases) {
  const TUrlParts run = upHost | upPath;  // what a conversion uses
  const std::vector<UrlCase> cases = {
      {"", run, ""},
      {"plain text, no address: a.b c@d", run, "plain text, no address: a.b c@d"},
      {"Visit www.example.com.", run,
       "Visit " + Web("http://www.example.com", "www.example.com") + "."},
      {"See http://example.com/docs/index.html.", run,
       "See " + Web("http://example.com/docs/index.html.", "example.com/docs/index.html.")},
      {"https://secure.example.com/x", run, "https://secure.example.com/x"},
      {"https://www.example.com/x", run,
       "https://" + Web("http://www.example.com/x", "www.example.com/x")},
      {"abcwww.example.com", run, "abc" + Web("http://www.example.com", "www.example.com")},
      {"xhttp://a.example.com", run, "x" + Web("http://a.example.com", "a.example.com")},
      {"WWW.EXAMPLE.COM", run, Web("http://WWW.EXAMPLE.COM", "WWW.EXAMPLE.COM")},
      {"FTP://Files.Example.org/Pub", run,
       Web("FTP://Files.Example.org/Pub", "Files.Example.org/Pub")},
      {"http://localhost/x", run, "http://localhost/x"},
      {"http://example.com:8080/a?b=c#top", run,
       Web("http://example.com:8080/a?b=c#top", "example.com/a")},
      {"http://example.com:123456/x", run, Web("http://example.com:12345", "example.com") + "6/x"},
      {"http://example.com/~user/page", run,
       Web("http://example.com/", "example.com/") + "~user/page"},
      {"http://example.com/p?abc", run, Web("http://example.com/p", "example.com/p") + "?abc"},
      {"http://example.com/p?a=1&b=2&c", run,
       Web("http://example.com/p?a=1&b=2", "example.com/p") + "&c"},
      {"www." + kPrimer + "." + kIspytanie, run, "www." + kPrimer + "." + kIspytanie},
      {"www.example.com/" + kPut, run, Web("http://www.example.com/", "www.example.com/") + kPut},
      // The link parts, each alone and all together.
      {"www.example.com:81/a#b", 63,
       Web("http://www.example.com:81/a#b", "http://www.example.com:81/a#b")},
      {"http://example.com/a", upProtocol, Web("http://example.com/a", "http://")},
      {"fTp://a.b/c", upProtocol, Web("fTp://a.b/c", "fTp://")},
      {"wWw.a.b/c", upProtocol | upHost, Web("http://wWw.a.b/c", "http://wWw.a.b")},
      {"http://example.com/a", 0, Web("http://example.com/a", "")},
      {"http://example.com:8080/a", upPort, Web("http://example.com:8080/a", ":8080")},
      {"http://e.com/p#frag", upFragment, Web("http://e.com/p#frag", "#frag")},
      {"http://e.com/p?a=1&b=2 x", upQuery, Web("http://e.com/p?a=1&b=2", "?a=1&b=2") + " x"},
      // A "#" after a query belongs to its last value: the fragment stays empty.
      {"http://example.com/p?a=1#top", upQuery | upFragment,
       Web("http://example.com/p?a=1#top", "?a=1#top")},
      {"http://example.com/p?a=1#top", upFragment, Web("http://example.com/p?a=1#top", "")},
      // Blanks are exactly space, tab, LF, CR and FF; VT, no-break space and NUL are not.
      {"http://e.com/?a=b\x0B"
       "c\xA0"
       "d e",
       upQuery,
       Web("http://e.com/?a=b\x0B"
           "c\xA0"
           "d",
           "?a=b\x0B"
           "c\xA0"
           "d") +
           " e"},
      {std::string("http://e.com/?a=b\0c\fd", 21), upQuery,
       Web(std::string("http://e.com/?a=b\0c", 19), std::string("?a=b\0c", 6)) + "\fd"},
      {"http://e.com/?a=" + kPut, upQuery, Web("http://e.com/?a=" + kPut, "?a=" + kPut)},
      // Matches never overlap: a later start inside a match is not looked at again.
      {"www.a.bwww.c.d", run, Web("http://www.a.bwww.c.d", "www.a.bwww.c.d")},
      {"http://a.b#www.c.d", run, Web("http://a.b#www", "a.b") + ".c.d"},
      {"http://a.b#http://c.d", run, Web("http://a.b#http", "a.b") + "://c.d"},
      {"http://a.b#ftp://c.d", run, Web("http://a.b#ftp", "a.b") + "://c.d"},
      {"www.a.b?www.c.d?y=z", run, Web("http://www.a.b?www.c.d?y=z", "www.a.b")},
      {"www.a.b?x www.c.d?y=z", upQuery,
       Web("http://www.a.b", "") + "?x " + Web("http://www.c.d?y=z", "?y=z")},
      // A failed start does not hide the next one.
      {"http://x:80 wwww.a.b", run, "http://x:80 w" + Web("http://www.a.b", "www.a.b")},
      {"www.a\r\nwww.b.c\rftp://d.e\nz", run,
       "www.a\r\n" + Web("http://www.b.c", "www.b.c") + "\r" + Web("ftp://d.e", "d.e") + "\nz"},
      {"http:/a.b ftp:/c.d www,e.f", run, "http:/a.b ftp:/c.d www,e.f"},
      // A part that cannot finish gives back only itself.
      {"http://e.com:/p", run, Web("http://e.com", "e.com") + ":/p"},
      {"http://a.b.:8/x", run, Web("http://a.b", "a.b") + ".:8/x"},
      {"http://e.com/p?a=b&c= x", upQuery, Web("http://e.com/p?a=b", "?a=b") + "&c= x"},
      {"http://e.com/p?=b&a=b", upQuery, Web("http://e.com/p", "") + "?=b&a=b"},
      {"http://e.com/p?x#y", upFragment, Web("http://e.com/p", "") + "?x#y"},
      {"http://e.com/p?a=b?c&d=e=f", upQuery, Web("http://e.com/p?a=b?c&d=e", "?a=b?c&d=e") + "=f"},
      {"http://a.b:8/x/y.z/#f-1%+ z", upPort | upPath | upFragment,
       Web("http://a.b:8/x/y.z/#f-1%+", ":8/x/y.z/#f-1%+") + " z"},
      // Longer hosts, and a query name that never meets its "=" before the blank.
      {"www.abcdefghijkl.com x", run,
       Web("http://www.abcdefghijkl.com", "www.abcdefghijkl.com") + " x"},
      {"HTTP://abcdefghijklm.com x", run,
       Web("HTTP://abcdefghijklm.com", "abcdefghijklm.com") + " x"},
      {"ftp://abcdefghij.com/p?q x", run,
       Web("ftp://abcdefghij.com/p", "abcdefghij.com/p") + "?q x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MarkUrls(c.text, c.parts), c.expected) << "text: " << c.text;
}

struct MailCase {
  std::string text;
  std::string expected;
};

TEST(MarkEmails, Cases) {
  const std::vector<MailCase> cases = {
      {"", ""},
      {"no address here, only a@ and @b.c", "no address here, only a@ and @b.c"},
      {"info.desk@mail.example.org.", Mail("info.desk@mail.example.org") + "."},
      {"first+last@example.com", "first+" + Mail("last@example.com")},
      {"user@example.com", Mail("user@example.com")},
      {"user@localhost", "user@localhost"},
      {"mailto:ann@example.org", "mailto:" + Mail("ann@example.org")},
      {"WWW.Mail_1-2@X-y.Z_9", Mail("WWW.Mail_1-2@X-y.Z_9")},
      {".@x.y", Mail(".@x.y")},
      {"a@x..y a@.x.y a@x. @x.y", "a@x..y a@.x.y a@x. @x.y"},
      // A failed "@" leaves the next one its own local part.
      {"a@b@c.d", "a@" + Mail("b@c.d")},
      // The search goes on behind a match, so the next local part starts there.
      {"a@b.c@d.e", Mail("a@b.c") + "@d.e"},
      {"a@b.c.d@e.f g@h.i", Mail("a@b.c.d") + "@e.f " + Mail("g@h.i")},
      {"\xE8\xE2"
       "a@b.c\xE8",
       "\xE8\xE2" + Mail("a@b.c") + "\xE8"},
      {"x@y.z\r\nu@v.w", Mail("x@y.z") + "\r\n" + Mail("u@v.w")},
      // After the "@" up to the next other byte, 16 and 17 bytes, after a local part longer than
      // that.
      {"a.rather.long.local-part@abcdefghijkl.com",
       Mail("a.rather.long.local-part@abcdefghijkl.com")},
      {"u@abcdefghijklm.com", Mail("u@abcdefghijklm.com")},
      {"u@abcdefghijkl.co. u@abcdefghijklm.c.",
       Mail("u@abcdefghijkl.co") + ". " + Mail("u@abcdefghijklm.c") + "."},
  };
  for (const auto& c : cases) EXPECT_EQ(MarkEmails(c.text), c.expected) << "text: " << c.text;
}

TEST(MarkBoth, InConversionOrder) {
  const std::vector<MailCase> cases = {
      {"", ""},
      {"nothing to mark\r\n\r\n", "nothing to mark\r\n\r\n"},
      {"info@www.example.com", "info@" + Web("http://www.example.com", "www.example.com")},
      {"http://example.com/form?to=ann@example.org",
       "<a href=\"http://example.com/form?to=<a "
       "href=\"mailto:ann@example.org\">ann@example.org</a>\">"
       "example.com/form</a>"},
      {"Mail ann@example.org or see www.example.org/ann.\r\n",
       "Mail " + Mail("ann@example.org") + " or see " +
           Web("http://www.example.org/ann.", "www.example.org/ann.") + "\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MarkEmails(MarkUrls(c.text, upHost | upPath)), c.expected) << "text: " << c.text;
    EXPECT_EQ(MarkLinks(c.text, upHost | upPath), c.expected) << "text: " << c.text;
  }
}

// The one-pass marking against the two passes where its buffers are stretched: anchors too
// long for the stack, e-mail addresses inside a long query, and an output many times its input.
TEST(MarkBoth, OnePassEqualsTwoPasses) {
  const std::string longPath = "/" + std::string(3000, 'p');
  const std::vector<std::string> texts = {
      "www.example.org" + longPath + "?to=ann@example.org&cc=bob@example.org#x end",
      "see http://a.b" + longPath + "?q=" + Repeat("x@y.z", 400) + "@ and x@y.z",
      Repeat("x@y.z www.q.r/s?t=u#v ", 60000),
      Repeat("a@b.c ", 50000) + "www.x.y/" + Repeat("z", 2000),
      Repeat("ftp://h.i/?a=b@c.d ", 20000),
  };
  for (const auto& t : texts) {
    for (const TUrlParts parts : {TUrlParts(upHost | upPath), TUrlParts(63)}) {
      const std::string two = MarkEmails(MarkUrls(t, parts));
      EXPECT_TRUE(MarkLinks(t, parts) == two) << "parts " << parts << ", text: " << t.substr(0, 80);
      // After what the buffer already holds, as a reused buffer does.
      std::string out = "kept";
      MarkLinks(t, parts, out);
      EXPECT_TRUE(out == "kept" + two) << "parts " << parts << ", text: " << t.substr(0, 80);
    }
  }
}

TEST(Patterns, KeepTheirOriginalText) {
  EXPECT_EQ(std::strlen(kUrlPattern), 150u);
  EXPECT_EQ(std::strlen(kEmailPattern), 50u);
}

// Inputs on which a careless search loop goes quadratic, with their results written out.
// The bound is far above a linear run even under sanitizers; the figures live in the benchmark.
TEST(MarkBoth, AdversarialInputsStayLinear) {
  const size_t kSize = 400 * 1024;
  struct Adversary {
    const char* name;
    std::string text;
    std::string expected;
  };
  std::vector<Adversary> inputs;
  {
    std::string t(kSize, 'q');
    t += " @x.y";
    inputs.push_back({"letters then @", t, t});
  }
  {
    const size_t n = kSize / 2;
    const std::string host = Repeat("a.", n - 1) + "a";
    inputs.push_back(
        {"www. then a.", "www." + host + ".", Web("http://www." + host, "www." + host) + "."});
  }
  {
    const std::string query = "?" + Repeat("a=b&", kSize / 4 - 1) + "a=b";
    inputs.push_back(
        {"long query", "http://x.y/" + query + "&", Web("http://x.y/" + query, "x.y/") + "&"});
  }
  {
    const std::string path = std::string(kSize / 2, '/');
    const std::string query = "?" + Repeat("a=b&", kSize / 8 - 1) + "a=b";
    inputs.push_back({"slashes then query", "http://x.y" + path + query,
                      Web("http://x.y" + path + query, "x.y" + path)});
  }
  {
    const std::string t = Repeat("a@", kSize / 2);
    inputs.push_back({"a@ repeated", t, t});
  }
  {
    const std::string t = Repeat("a.", kSize / 2);
    inputs.push_back({"a. repeated", t, t});
  }
  {
    // Each match is followed by a query start whose name runs to the end of the text.
    const size_t n = kSize / 8;
    inputs.push_back({"www.a.b? repeated", Repeat("www.a.b?", n),
                      Repeat(Web("http://www.a.b", "www.a.b") + "?", n)});
  }
  {
    const std::string t = Repeat("www.x http://y:1 ", kSize / 17);
    inputs.push_back({"failing starts", t, t});
  }
  {
    const size_t n = kSize / 8;
    inputs.push_back(
        {"x@a.b.c@ repeated", Repeat("x@a.b.c@", n), Repeat(Mail("x@a.b.c") + "@", n)});
  }
  for (const auto& in : inputs) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string out = MarkEmails(MarkUrls(in.text, upHost | upPath));
    const auto t1 = std::chrono::steady_clock::now();
    const std::string links = MarkLinks(in.text, upHost | upPath);
    const auto t2 = std::chrono::steady_clock::now();
    EXPECT_TRUE(out == in.expected) << in.name;
    EXPECT_TRUE(links == in.expected) << in.name;
    EXPECT_LT(std::chrono::duration<double>(t1 - t0).count(), 2.0) << in.name;
    EXPECT_LT(std::chrono::duration<double>(t2 - t1).count(), 2.0) << in.name;
  }
}

}  // namespace
}  // namespace lp
