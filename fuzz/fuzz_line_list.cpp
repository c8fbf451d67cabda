// The line list against a plain model: cutting a text into lines, joining them again, editing by
// index, and a write/load round trip through an in-memory file.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "convert/line_list.h"
#include "reference_cut.h"

namespace {

using lp::fuzz::RefCut;
using lp::fuzz::RefJoin;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "line list differs from the model: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

void CheckAll(lp::LineList& list, const std::vector<std::string>& model) {
  Check(list.count() == model.size(), "count");
  // Backwards first, then forwards.
  for (size_t i = model.size(); i-- > 0;) Check(list.get(i) == model[i], "get (backwards)");
  for (size_t i = 0; i < model.size(); ++i) Check(list.get(i) == model[i], "get");
  Check(list.text() == RefJoin(model), "text");
}

bool HasBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

void RoundTrip(lp::LineList& list, const std::vector<std::string>& model) {
  const int fd = memfd_create("lp-fuzz", MFD_CLOEXEC);
  if (fd < 0) return;
  list.writeTo(fd);
  const std::string want = RefJoin(model);
  std::string got(want.size() + 1, '\0');
  const ssize_t n = pread(fd, got.data(), got.size(), 0);
  Check(n == static_cast<ssize_t>(want.size()) && got.compare(0, want.size(), want) == 0,
        "bytes written");
  lp::LineList back;
  back.loadFromFile("/proc/self/fd/" + std::to_string(fd));
  close(fd);
  // Lines never hold NUL after a cut, but put/insert may bring one in; loading cuts there.
  CheckAll(back, RefCut(want));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool adopt = in.ConsumeBool();
  std::string text = in.ConsumeRandomLengthString(4096);
  std::vector<std::string> model = RefCut(text);
  lp::LineList list;
  if (adopt)
    list.setText(std::move(text));
  else
    list.setText(std::string_view(text));
  CheckAll(list, model);

  for (int ops = 0; ops < 64 && in.remaining_bytes() > 0; ++ops) {
    const int op = in.ConsumeIntegralInRange(0, 6);
    const size_t limit = model.size() + 2;  // a little past the end, to reach the range checks
    const size_t i = in.ConsumeIntegralInRange<size_t>(0, limit);
    switch (op) {
      case 0:
      case 1: {  // put
        const std::string s = in.ConsumeRandomLengthString(80);
        bool threw = false;
        try {
          list.put(i, s);
        } catch (const std::out_of_range&) {
          threw = true;
          Check(i >= model.size(), "put: range error for a valid index");
        } catch (const std::invalid_argument&) {
          threw = true;
          Check(HasBreak(s) && i < model.size(), "put: unexpected invalid_argument");
        }
        if (!threw) {
          Check(i < model.size() && !HasBreak(s), "put accepted a bad call");
          model[i] = s;
        }
        break;
      }
      case 2:
      case 3: {  // insert, add
        const std::string s = in.ConsumeRandomLengthString(80);
        const size_t at = op == 3 ? model.size() : i;
        bool threw = false;
        try {
          if (op == 3)
            list.add(s);
          else
            list.insert(at, s);
        } catch (const std::out_of_range&) {
          threw = true;
          Check(at > model.size(), "insert: range error for a valid index");
        } catch (const std::invalid_argument&) {
          threw = true;
          Check(HasBreak(s), "insert: unexpected invalid_argument");
        }
        if (!threw) {
          Check(at <= model.size() && !HasBreak(s), "insert accepted a bad call");
          model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), s);
        }
        break;
      }
      case 4:
        if (i < model.size()) {
          Check(list.get(i) == model[i], "get");
        } else {
          bool threw = false;
          try {
            (void)list.get(i);
          } catch (const std::out_of_range&) {
            threw = true;
          }
          Check(threw, "get past the end did not throw");
        }
        break;
      case 5:
        CheckAll(list, model);
        break;
      case 6: {  // set the whole text anew, sometimes from the list's own text
        if (in.ConsumeBool()) {
          const std::string again(list.text());
          list.setText(list.text());  // a view into the list's own buffer
          model = RefCut(again);
        } else {
          std::string t = in.ConsumeRandomLengthString(512);
          model = RefCut(t);
          list.setText(std::move(t));
        }
        break;
      }
    }
  }
  CheckAll(list, model);
  RoundTrip(list, model);
  return 0;
}
