// SPDX-FileCopyrightText: 2026 The string-stack developers
// SPDX-License-Identifier: MIT

#pragma once

// Where the line stands on the terminals that show the output and echo the input: left open,
// as on a prompt or after a word handed over by Ctrl-D, or ended, as after a line typed and
// ended with Enter. An error message then starts a line of its own with no empty line before
// it, wherever it is shown.
//
// A terminal shows, in the order they came, the output written to it and the echo of what is
// typed, which it echoes as the keys arrive, not as the program reads them. So a read that
// comes after output was delivered shows after it only if its bytes were not yet waiting when
// the output was delivered: pasted lines, or keys typed while the program was busy, were
// echoed before the prompt that the program wrote after them.
class TerminalLines {
  public:
    explicit TerminalLines(int _outputFd);

    // The descriptor whose reads are told by afterRead().
    void readFrom(int _inputFd);
    bool outputIsTerminal() const { return outputTerminal; }

    // Told by the output just before it writes, and again after each write with the byte the
    // write ended in.
    void beforeDelivery() {
        if (sharedTerminal) {
            typedAhead = inputIsWaiting();
        }
    }
    void afterDelivery(char lastByte) {
        if (outputTerminal) {
            outputLineOpen = lastByte != '\n';
        }
    }
    // Told by the reader after each read of at least one byte, with the byte the read ended in.
    void afterRead(char lastByte) {
        if (inputTerminal) {
            followEcho(lastByte);
        }
    }

    // Whether fd is a terminal whose line an error message written there would join.
    bool lineIsOpen(int fd) const;
    // Whether fd is the terminal that shows the output.
    bool showsTheOutput(int fd) const;

  private:
    bool inputIsWaiting() const;
    void followEcho(char lastByte);

    int outputFd;
    int inputFd = -1;
    bool outputTerminal;
    bool inputTerminal = false;
    // Whether the input's terminal is the output's, where the echo and the output share a line.
    bool sharedTerminal = false;
    bool outputLineOpen = false;
    // The input's terminal's line, where that terminal is not the output's.
    bool inputLineOpen = false;
    // Whether the bytes read next were already waiting when the output was last delivered, and
    // so were echoed before it.
    bool typedAhead = false;
};
