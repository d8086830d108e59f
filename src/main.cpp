#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <system_error>

#include "Dialogue.h"
#include "InputReader.h"
#include "OutputBuffer.h"

namespace {

int reportError(const char* message) {
    // Nothing is left to tell if standard error cannot be written either.
    (void)std::fprintf(stderr, "string-stack: %s\n", message);
    return 1;
}

// A larger pipe buffer lets a fast reader take the output in fewer, larger pieces. Where
// standard output is not a pipe, or the system refuses, the default stays.
void enlargeOutputPipe() {
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
}

}  // namespace

int main() {
    enlargeOutputPipe();
    OutputBuffer output(STDOUT_FILENO);
    InputReader input(STDIN_FILENO, output);
    try {
        runDialogue(input, output);
        return 0;
    } catch (const std::system_error& error) {
        return reportError(error.what());
    } catch (const std::bad_alloc&) {
        try {
            output.flush();
        } catch (const std::system_error& error) {
            return reportError(error.what());
        }
        return reportError("out of memory");
    }
}
