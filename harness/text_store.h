// Putting a test's own text into the text memory, for the tests and the
// benchmark that scan text without a run to load it. The program itself
// fills the memory only from a file, through text_read; so does this, from
// a file of its own, and it needs no way in that the program lacks.
#pragma once

#include <string>

namespace pageidx::test {

// Sets up the text memory and puts `text`, at most TEXT_CAPACITY bytes, at
// its start. Returns whether every byte got there.
bool store_text(const std::string &text);

} // namespace pageidx::test
