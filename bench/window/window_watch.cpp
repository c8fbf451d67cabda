// Watches the window program on an X display during one conversion, from outside: when the
// overwrite question goes away (the run starts), when the next box comes up (the run ends), and
// how long the window took to answer the pings it is sent every few milliseconds meanwhile. A
// window that handles its events answers a ping at once; the longest answer is the longest the
// window went without handling events.
// Usage: window_watch WINDOW_ID [SECONDS]   (prints "run S", "box S" and ping figures, or fails)
#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_watch WINDOW_ID [SECONDS]\n");
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  const double limit = argc > 2 ? std::atof(argv[2]) : 600;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
  const xcb_atom_t ping = Atom(c, "_NET_WM_PING");
  // Maps and unmaps of top-level windows, and the pings' answers, which the window sends to the
  // root window for those who watch its structure.
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
  std::printf("ready\n");
  std::fflush(stdout);

  const Clock::time_point begin = Clock::now();
  Clock::time_point runStart{}, boxUp{};
  std::deque<std::pair<uint32_t, Clock::time_point>> sent;  // unanswered pings
  uint32_t serial = 1;
  double longest = 0, total = 0;
  long answered = 0;
  Clock::time_point nextPing = begin;
  constexpr auto kPingEvery = std::chrono::milliseconds(4);
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (Seconds(now - begin) > limit) {
      std::fprintf(stderr, "no end within %g s\n", limit);
      return 1;
    }
    if (runStart != Clock::time_point{} && now >= nextPing) {
      xcb_client_message_event_t ev{};
      ev.response_type = XCB_CLIENT_MESSAGE;
      ev.format = 32;
      ev.window = window;
      ev.type = protocols;
      ev.data.data32[0] = ping;
      ev.data.data32[1] = serial;  // the timestamp field carries our number
      ev.data.data32[2] = window;
      xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
      xcb_flush(c);
      sent.emplace_back(serial++, now);
      nextPing = now + kPingEvery;
    }
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&p, 1, 1);
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      const Clock::time_point at = Clock::now();
      const uint8_t type = e->response_type & 0x7f;
      if (type == XCB_UNMAP_NOTIFY && runStart == Clock::time_point{}) {
        runStart = at;  // the question has gone: the run is under way
        nextPing = at;
      } else if (type == XCB_MAP_NOTIFY && runStart != Clock::time_point{}) {
        const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
        if (!m->override_redirect) boxUp = at;  // tooltips and menus are not boxes
      } else if (type == XCB_CLIENT_MESSAGE) {
        const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (m->type == protocols && m->data.data32[0] == ping) {
          const uint32_t n = m->data.data32[1];
          while (!sent.empty() && sent.front().first <= n) {
            const double waited = Seconds(at - sent.front().second);
            longest = std::max(longest, waited);
            total += waited;
            ++answered;
            sent.pop_front();
          }
        }
      }
      std::free(e);
    }
    if (boxUp != Clock::time_point{}) break;
    if (xcb_connection_has_error(c)) {
      std::fprintf(stderr, "the X connection broke\n");
      return 1;
    }
  }
  // Pings still unanswered when the box came count as waiting until then.
  for (const auto& s : sent) longest = std::max(longest, Seconds(boxUp - s.second));
  std::printf("run %.3f\n", Seconds(boxUp - runStart));
  std::printf("pings %ld longest_ms %.1f mean_ms %.2f\n", answered, longest * 1000,
              answered ? total / answered * 1000 : 0.0);
  xcb_disconnect(c);
  return 0;
}
