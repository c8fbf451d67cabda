#pragma once
// How the engine gets and gives back memory for its large buffers.
//
// A conversion moves the whole text through a few large buffers. On the machines this runs on, a
// page that is new to the process costs more to fault in and zero than the copy that fills it, so
// the engine (1) asks for huge pages on large buffers, which cuts the faults by 512, (2) reuses
// buffers it has let go (the block stream keeps spare buffers; programs keep freed memory in the
// heap instead of handing it back at once), and (3) hands the free memory back just before the page
// is written, so that the page cache takes those pages instead of pages the system must clear anew.
#include <cstddef>
#include <string>

namespace lp {

// s.reserve(capacity), asking for huge pages when the buffer is large. Advice only.
void ReserveLarge(std::string& s, std::size_t capacity);

// For programs that convert: freed large buffers stay in the heap for the next one, and the
// heap's first megabytes get huge pages. Call once, at the start, before any thread is made.
void KeepFreedMemory();

// Hands the heap's free memory back to the system.
void ReturnFreeMemory();

}  // namespace lp
